// Value types of the drawing code: rectangles (right and bottom exclusive), points, sizes.
#pragma once

#include "platform/gfx/GfxTypes.h"

using RECT = qv::gfx::Rect;

struct POINT
{
    int x = 0, y = 0;
};

struct SIZE
{
    int cx = 0, cy = 0;
};
