// Toggles.
#include "platform/ui/UiToggle.h"

#include "platform/input/WindowMessages.h"
#include "platform/ui/UiSkin.h"

namespace qv::ui
{
// Draws the background pattern, or a flat fill when that skin picture is missing, then a 12-pixel
// indicator centred vertically, then the caption 17 pixels in. For a 30-pixel-tall rect the
// indicator starts at top + 9.
void CUiToggle::Draw(IUiPainter& painter, bool focused) const
{
    const gfx::Rect& r = Rect();
    if (!painter.DrawTiled(kSkinTogglePattern, r, r.left, r.top))
        painter.FillRect(r, 0xFFD6C4A0);
    int y = r.top + (r.Height() - 12) / 2;
    // The source rectangle picks the lower 12-pixel band when on and the upper one when off.
    if (!painter.DrawPicture(kSkinToggle, gfx::Rect{0, m_on ? 12 : 0, 12, m_on ? 24 : 12}, r.left, y))
    {
        painter.FillRect(gfx::Rect{r.left, y, r.left + 12, y + 12}, 0xFFE8DCC8);
        if (m_on)
            painter.FillRect(gfx::Rect{r.left + 3, y + 3, r.left + 9, y + 9}, kUiBlack);
    }
    painter.DrawText(r.left + 17, r.top + (r.Height() - painter.LineHeight()) / 2, Text(),
                     m_on ? kUiBlack : 0xFF705643);
    if (focused)
        painter.FrameRect(r, 0x80000000);
}

// Key and pointer both come here, so each change of state makes exactly one Fire call.
void CUiToggle::Flip()
{
    m_on = !m_on;
    Fire();
}

bool CUiToggle::OnKey(unsigned key, bool)
{
    if (key != kVkSpace)
        return false;
    Flip();
    return true;
}

void CUiToggle::OnRelease(int, int, bool inside)
{
    if (inside)
        Flip();
}
} // namespace qv::ui
