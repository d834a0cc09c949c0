// Static text, white, left-aligned or right-aligned; lines break at "\n" and where a line
// would reach past the label's width.
#pragma once

#include "platform/ui/UiControl.h"

#include <vector>

namespace qv::ui
{
class CUiLabel : public CUiControl
{
public:
    CUiLabel(int id, gfx::Rect rect, std::string text, bool rightAligned = false, unsigned colour = 0xFFFFFFFF)
        : CUiControl(id, rect, std::move(text)), m_right(rightAligned), m_colour(colour)
    {
    }
    void Draw(IUiPainter& painter, bool focused) const override;
    // The lines as drawn into a width, given the painter's measure.
    static std::vector<std::string> Lines(const std::string& text, int width, IUiPainter& painter);
    // Only the lines the label's height holds are drawn, the last ending in "..." when text is
    // left out; the whole text then shows beside the pointer over the label.
    void SetCutToHeight(bool on) { m_cutToHeight = on; }
    std::string TooltipAt(int x, int y) const override;

private:
    bool m_right;
    unsigned m_colour;
    bool m_cutToHeight = false;
    mutable bool m_cut = false; // text was left out at the last drawing
};
} // namespace qv::ui
