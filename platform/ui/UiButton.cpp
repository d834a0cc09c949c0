// Push buttons.
#include "platform/ui/UiButton.h"

#include "platform/input/WindowMessages.h"
#include "platform/ui/UiSkin.h"

namespace qv::ui
{
// A tab shows as pressed while latched, as well as while it is held.
void CUiButton::Draw(IUiPainter& painter, bool focused) const
{
    const gfx::Rect& r = Rect();
    bool down = m_pressed || (m_kind == Tab && m_latched);
    if (m_kind == Close)
    {
        // The close picture holds two 24x24 states stacked vertically: the rows from 0 to 24 are
        // normal and the rows from 24 to 48 are pressed. Without the picture, a filled box with
        // the text is drawn instead.
        if (!painter.DrawPicture(kSkinClose, gfx::Rect{0, down ? 24 : 0, 24, down ? 48 : 24}, r.left, r.top))
        {
            painter.FillRect(r, 0xFF6A4A32);
            DrawCentredText(painter, Text(), kUiWhite, 0);
        }
        return;
    }
    // Skin frame 1 of 2 is the pressed look; a flat colour stands in when the skin is missing.
    if (!painter.DrawSkin(kSkinButton, down ? 1 : 0, 2, r))
        painter.FillRect(r, down ? 0xFF4A3020 : 0xFF7A5838);
    uint32_t colour = Enabled() ? kUiWhite : 0xFF9A9A9A;
    DrawCentredText(painter, Text(), colour, down ? 1 : 0);
    if (focused)
        painter.FrameRect(gfx::Rect{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}, 0x80FFFFFF);
}

// Only Space presses the button here. Enter on a focused button is handled by the dialog.
bool CUiButton::OnKey(unsigned key, bool)
{
    if (key != kVkSpace)
        return false;
    Fire();
    return true;
}

void CUiButton::OnPress(int, int)
{
    m_pressed = true;
}

// Fires only when the press began on this button and the release lands inside it, so dragging off
// the button and letting go cancels.
void CUiButton::OnRelease(int, int, bool inside)
{
    bool was = m_pressed;
    m_pressed = false;
    if (was && inside)
        Fire();
}
} // namespace qv::ui
