// Small value types shared by the drawing device: rectangles, points, 2D transforms, vertices.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qv::gfx
{
// A rectangle in pixels, right and bottom exclusive (the Windows RECT rule).
struct Rect
{
    int left = 0, top = 0, right = 0, bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

inline Rect Intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.IsEmpty())
        return Rect{};
    return r;
}

// The Windows UnionRect rule: an empty rectangle adds nothing.
inline Rect Union(const Rect& a, const Rect& b)
{
    if (a.IsEmpty())
        return b.IsEmpty() ? Rect{} : b;
    if (b.IsEmpty())
        return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

struct PointF
{
    float x = 0, y = 0;
};

// x' = a*x + c*y + tx ; y' = b*x + d*y + ty
struct Affine2D
{
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    PointF Apply(float x, float y) const { return PointF{a * x + c * y + tx, b * x + d * y + ty}; }
    bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};

// Scale by s about (cx, cy), then rotate by angle radians about (rx, ry): the transform
// the sprite drawer of the original design built for scaled and rotated bitmaps.
Affine2D ScaleRotate(float cx, float cy, float scale, float rx, float ry, float angle);

// One vertex of the 2D pipeline: position in target pixels, texture coordinates, a
// 0xAARRGGBB colour (multiplied with the texel, or the colour itself without a texture).
struct Vertex
{
    float x, y, u, v;
    uint32_t colour;
};

enum class DeviceResult
{
    Ok,
    Lost,
    InvalidCall,
    OutOfVideoMemory,
    OutOfMemory,
    NotAvailable,
};
const char* DeviceResultName(DeviceResult result);

enum class Pool
{
    Managed,      // CPU master copy, uploaded before it is drawn
    SystemMemory, // CPU only, never drawn
    RenderTarget, // lives on the device; lost on reset
};

enum class Filter
{
    Point,
    Linear,
};

// What texture coordinates outside the texture give: its edge, or the texture again.
enum class Wrap
{
    Clamp,
    Repeat,
};

// Biggest side of one texture the program asks for; larger pictures are tiled.
constexpr int kTileSide = 512;
// Biggest side of any texture the device creates.
constexpr int kMaxTextureSide = 8192;
} // namespace qv::gfx
