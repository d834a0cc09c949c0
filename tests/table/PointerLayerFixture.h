// A pointer layer on a control without a window, for the tests: the picture's origin and zoom
// are set by the test.
#pragma once

#include "desktop/RadialMenu.h"
#include "platform/input/WindowMessages.h"
#include "table/PointerInterface.h"
#include "windows/WindowControl.h"

#include <vector>

namespace pointertest
{
class CTestPointerLayer : public CWindowControl, public CPointerInterface
{
public:
    CTestPointerLayer() : CWindowControl(nullptr, "imagecontrol") { rect = RECT{5, 6, 45, 50}; }
    double GetScale() const override { return zoom; }
    CWindowControl& LayerControl() override { return *this; }
    POINT PictureOrigin() const override { return origin; }
    const std::vector<PointerTypeEntry>& PointerTypes() const override { return types; }

    // A picture point on the screen, packed.
    intptr_t At(double x, double y) const
    {
        return qv::PackPoint(static_cast<int>(origin.x + x * zoom), static_cast<int>(origin.y + y * zoom));
    }

    double zoom = 1.0;
    POINT origin{10, 20};
    std::vector<PointerTypeEntry> types;
};
} // namespace pointertest
