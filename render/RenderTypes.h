// Value types of the drawing code: rectangles (right and bottom exclusive), points, sizes.
#pragma once

#include "platform/gfx/GfxTypes.h"

using RECT = qv::gfx::Rect;

// The colour a picture is drawn with to show its own colours.
inline constexpr uint32_t kUntinted = 0xFFFFFFFF;

struct POINT
{
    int x = 0, y = 0;
};

struct SIZE
{
    int cx = 0, cy = 0;
};
