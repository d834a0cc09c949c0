// Placing a picture in a control.
#include "windows/ControlPicture.h"

#include "desktop/RadialMenu.h"
#include "render/Bitmap.h"
#include "render/ParseColor.h"
#include "ruleset/AssetManager.h"
#include "windows/WindowControl.h"

CBitmap* FindRulesetIcon(const std::string& name)
{
    // An empty name is never looked up.
    if (name.empty())
        return nullptr;
    return TheAssetManager().Icons().FindObject<CBitmap>(name);
}

POINT CentredInControl(const CWindowControl& control, int width, int height)
{
    POINT origin = control.GetScreenPosition();
    const int w = control.rect.right - control.rect.left, h = control.rect.bottom - control.rect.top;
    // Halving rounds down, also for negative differences. Example: a control 10 wide with a
    // picture 15 wide gives floorHalf(−5) = −3, so the picture starts 3 pixels left of the
    // control.
    auto floorHalf = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    return POINT{origin.x + floorHalf(w - width), origin.y + floorHalf(h - height)};
}

POINT UnpackPoint(intptr_t point)
{
    // Low 16 bits give x and high 16 bits give y, each sign-extended: 0xFFFF0005 gives (5, −1).
    auto bits = static_cast<uint32_t>(point);
    return POINT{static_cast<int16_t>(bits & 0xFFFF), static_cast<int16_t>((bits >> 16) & 0xFFFF)};
}

uint32_t ParseTintColour(const char* text)
{
    return ParseOpaqueColor(text);
}

bool PointInControl(const CWindowControl& control, intptr_t point)
{
    // Half-open test against the control's screen position and size: the right and bottom edges
    // fall outside.
    POINT at = UnpackPoint(point), origin = control.GetScreenPosition();
    return at.x >= origin.x && at.y >= origin.y && at.x < origin.x + (control.rect.right - control.rect.left) &&
           at.y < origin.y + (control.rect.bottom - control.rect.top);
}
