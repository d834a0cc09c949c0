// A line of static text, white, left-aligned or right-aligned.
#pragma once

#include "platform/ui/UiControl.h"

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

private:
    bool m_right;
    unsigned m_colour;
};
} // namespace qv::ui
