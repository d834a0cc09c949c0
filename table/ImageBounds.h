// The ranges an image value's numbers are held to wherever they come in (another user's
// message, a script, a campaign or module file): every honest value fits, and what is worked
// out from them when the map is composed and drawn stays far inside an int.
#pragma once

#include "platform/gfx/Image.h"

#include <algorithm>
#include <cstdint>

namespace imagebounds
{
// A grid cell is at most as large as the largest side a picture may have.
constexpr int kMaxGridSize = qv::gfx::kMaxImageSide;
// The zoom percent a view is given: a hundred times at most (a picture smaller than its
// control is still zoomed until it covers it).
constexpr int kMaxZoomPercent = 10000;
// The picture's origin in its control: ten times what the largest picture at the largest zoom
// needs.
constexpr int kMaxViewpoint = 1 << 24;
// A shortcut's place in picture pixels: the largest picture, and a long way off it.
constexpr int kMaxShortcutPosition = 1 << 20;

// 0 (no grid) for sizes below 1, the largest cell above it.
inline int GridSize(int64_t size)
{
    return static_cast<int>(std::clamp<int64_t>(size, 0, kMaxGridSize));
}
// An offset taken into one cell, 0 .. size - 1 (worked out in 64 bits).
inline int GridOffset(int64_t offset, int size)
{
    return size > 0 ? static_cast<int>((offset % size + size) % size) : 0;
}
inline int ZoomPercent(int64_t percent)
{
    return static_cast<int>(std::clamp<int64_t>(percent, 1, kMaxZoomPercent));
}
inline int Viewpoint(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, -kMaxViewpoint, kMaxViewpoint));
}
inline int ShortcutPosition(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, -kMaxShortcutPosition, kMaxShortcutPosition));
}
} // namespace imagebounds
