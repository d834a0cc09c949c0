// Single-line edits.
#include "platform/ui/UiEdit.h"

#include "platform/input/WindowMessages.h"
#include "platform/ui/UiSkin.h"

namespace qv::ui
{
std::string CUiEdit::Shown() const
{
    return m_password ? std::string(Text().size(), '*') : Text();
}

void CUiEdit::SetText(const std::string& text)
{
    CUiControl::SetText(text.substr(0, m_limit));
}

void CUiEdit::Draw(IUiPainter& painter, bool focused) const
{
    const gfx::Rect& r = Rect();
    painter.FillRect(r, Enabled() ? 0xFFF4ECDC : 0xFFB8AE9C);
    painter.FrameRect(r, focused ? 0xFF2A1A0E : 0xFF705643);
    std::string shown = Shown();
    // The end of a long text stays in sight.
    while (!shown.empty() && painter.TextWidth(shown) > r.Width() - 8)
        shown.erase(0, 1);
    int y = r.top + (r.Height() - painter.LineHeight()) / 2;
    painter.DrawText(r.left + 4, y, shown, kUiBlack);
    if (focused && !m_readOnly)
    {
        int x = r.left + 4 + painter.TextWidth(shown);
        painter.FillRect(gfx::Rect{x, y, x + 1, y + painter.LineHeight()}, kUiBlack);
    }
}

bool CUiEdit::OnKey(unsigned key)
{
    if (key != kVkBack || m_readOnly)
        return false;
    if (!Text().empty())
    {
        CUiControl::SetText(Text().substr(0, Text().size() - 1));
        Fire();
    }
    return true;
}

bool CUiEdit::OnChar(unsigned char c)
{
    if (c < 32 || c == 127 || m_readOnly)
        return false;
    if (Text().size() < m_limit)
    {
        CUiControl::SetText(Text() + static_cast<char>(c));
        Fire();
    }
    return true;
}
} // namespace qv::ui
