// Static text.
#include "platform/ui/UiLabel.h"

namespace qv::ui
{
void CUiLabel::Draw(IUiPainter& painter, bool) const
{
    int x = Rect().left;
    if (m_right)
        x = Rect().right - painter.TextWidth(Text());
    // Several lines are laid out one under the other.
    int y = Rect().top;
    size_t start = 0;
    while (start <= Text().size())
    {
        size_t end = Text().find('\n', start);
        if (end == std::string::npos)
            end = Text().size();
        painter.DrawText(x, y, Text().substr(start, end - start), m_colour);
        y += painter.LineHeight();
        start = end + 1;
    }
}
} // namespace qv::ui
