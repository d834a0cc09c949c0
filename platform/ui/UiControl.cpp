// The control base.
#include "platform/ui/UiControl.h"

namespace qv::ui
{
void CUiControl::OnRelease(int, int, bool) {}

void CUiControl::DrawCentredText(IUiPainter& painter, const std::string& text, uint32_t colour, int dy) const
{
    int x = m_rect.left + (m_rect.Width() - painter.TextWidth(text)) / 2;
    int y = m_rect.top + (m_rect.Height() - painter.LineHeight()) / 2 + dy;
    // A dark shadow under white text, as the skin wants.
    painter.DrawText(x + 1, y + 2, text, 0xFF120F0D);
    painter.DrawText(x, y, text, colour);
}
} // namespace qv::ui
