// Helpers of the controls: pictures centred in a control, icon lookup, packed points, tints.
#pragma once

#include "render/RenderTypes.h"

#include <cstdint>
#include <string>

class CBitmap;
class CWindowControl;

// A registered icon of the ruleset, or null.
CBitmap* FindRulesetIcon(const std::string& name);
// The top-left corner on screen that centres a picture of that size in the control.
POINT CentredInControl(const CWindowControl& control, int width, int height);

// A packed main-window point (signed 16-bit halves).
POINT UnpackPoint(intptr_t point);
// Whether a packed main-window point lies in the control.
bool PointInControl(const CWindowControl& control, intptr_t point);
// A colour text as a control's tint (0xAARRGGBB): alpha as written in eight digits, opaque
// in six.
uint32_t ParseTintColour(const char* text);
