// One frame of a control (its base frame or a state frame): the frame's name, the frame
// found under it, how far it reaches outside the control, and whether it hides the base frame.
#pragma once

#include "render/RenderTypes.h"

#include <string>

class CBitmapFrame;
class CDataNode;
class CGraphics;

struct SControlFrame
{
    static constexpr size_t kMaxName = 255;

    std::string name;
    RECT growth{0, 0, 0, 0};
    bool noBaseFrame = false;

    // Child or attribute `name` and `offset` ("%d,%d,%d,%d"); for state frames also the
    // `nobaseframe` child.
    void Read(CDataNode* element, bool stateFrame);
    // A new name with its growth; the frame is looked up again on next draw.
    void Set(const std::string& frameName, const RECT& frameGrowth);
    // Draws untinted around the rectangle grown by the growth, within the clip. A name the
    // registry lacks draws nothing and is looked up again next time.
    void Draw(CGraphics& graphics, const RECT& control, const RECT* clip);

private:
    const CBitmapFrame* m_frame = nullptr;
};
