// Hidden parts of queued draws.
#include "platform/gfx/DrawOcclusion.h"

#include <algorithm>
#include <cmath>

namespace qv::gfx
{
namespace
{
// Pieces a draw is split into at most, and covers kept at most: past them culling costs more
// than it saves.
constexpr size_t kMaxPieces = 8;
constexpr size_t kMaxCovers = 16;

using Area = DrawOcclusion::Area;

bool Contains(const Area& outer, const Area& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

Area Clipped(const Area& area, const Rect& clip)
{
    return Area{std::max(area.left, float(clip.left)), std::max(area.top, float(clip.top)),
                std::min(area.right, float(clip.right)), std::min(area.bottom, float(clip.bottom))};
}

bool Empty(const Area& area)
{
    return !(area.left < area.right) || !(area.top < area.bottom);
}

// A rasterizer fills a pixel whose centre lies inside a triangle; positions carry rounding
// errors far below this margin.
constexpr float kEdgeMargin = 1.0f / 64;

// The first and past-the-last pixel whose centre lies within [low, high] moved in by margin at
// either end: moved in, the pixels filled for certain; moved out, all that may be filled.
std::pair<int, int> PixelSpan(float low, float high, float margin)
{
    constexpr float kFar = 1e7f;
    low = std::clamp(low, -kFar, kFar);
    high = std::clamp(high, -kFar, kFar);
    return {static_cast<int>(std::ceil(low - 0.5f + margin)),
            static_cast<int>(std::floor(high - 0.5f - margin)) + 1};
}

// The pixels the vertices may fill.
Rect Bounds(const Vertex* vertices, size_t count)
{
    if (count == 0)
        return Rect{};
    float minX = vertices[0].x, maxX = vertices[0].x, minY = vertices[0].y, maxY = vertices[0].y;
    for (size_t i = 1; i < count; ++i)
    {
        minX = std::min(minX, vertices[i].x), maxX = std::max(maxX, vertices[i].x);
        minY = std::min(minY, vertices[i].y), maxY = std::max(maxY, vertices[i].y);
    }
    constexpr float kFar = 1e7f;
    // Not finite: anywhere.
    if (!(minX >= -kFar && maxX <= kFar && minY >= -kFar && maxY <= kFar))
        return Rect{-int(kFar), -int(kFar), int(kFar), int(kFar)};
    // Not a whole pixel more: a draw whose edge meets a later cover's is not left with a
    // sliver along it (each piece costs a draw).
    const auto [left, right] = PixelSpan(minX, maxX, -kEdgeMargin);
    const auto [top, bottom] = PixelSpan(minY, maxY, -kEdgeMargin);
    return Rect{left, top, right, bottom};
}
} // namespace

std::optional<DrawOcclusion::Area> DrawOcclusion::CoveredArea(const Vertex* six)
{
    float minX = six[0].x, maxX = six[0].x, minY = six[0].y, maxY = six[0].y;
    for (int i = 0; i < 6; ++i)
    {
        if ((six[i].colour >> 24) != 0xFF || !std::isfinite(six[i].x) || !std::isfinite(six[i].y))
            return std::nullopt;
        minX = std::min(minX, six[i].x), maxX = std::max(maxX, six[i].x);
        minY = std::min(minY, six[i].y), maxY = std::max(maxY, six[i].y);
    }
    if (!(minX < maxX) || !(minY < maxY))
        return std::nullopt;
    // Corners numbered 0 top left, 1 top right, 2 bottom left, 3 bottom right. Two
    // triangles fill the rectangle when each has three corners and the one left out by the
    // first is opposite the one left out by the second.
    int omitted[2] = {};
    for (int t = 0; t < 2; ++t)
    {
        int corners = 0;
        for (int i = 3 * t; i < 3 * t + 3; ++i)
        {
            const bool left = six[i].x == minX, right = six[i].x == maxX, top = six[i].y == minY,
                       bottom = six[i].y == maxY;
            if (!(left || right) || !(top || bottom))
                return std::nullopt;
            corners |= 1 << ((right ? 1 : 0) | (bottom ? 2 : 0));
        }
        if (corners == 0b0111)
            omitted[t] = 3;
        else if (corners == 0b1011)
            omitted[t] = 2;
        else if (corners == 0b1101)
            omitted[t] = 1;
        else if (corners == 0b1110)
            omitted[t] = 0;
        else
            return std::nullopt;
    }
    if ((omitted[0] ^ omitted[1]) != 3)
        return std::nullopt;
    return Area{minX, minY, maxX, maxY};
}

Rect DrawOcclusion::InnerPixels(const Area& area)
{
    const auto [left, right] = PixelSpan(area.left, area.right, kEdgeMargin);
    const auto [top, bottom] = PixelSpan(area.top, area.bottom, kEdgeMargin);
    const Rect pixels{left, top, right, bottom};
    return pixels.IsEmpty() ? Rect{} : pixels;
}

std::vector<Rect> DrawOcclusion::Subtract(const Rect& from, const std::vector<Rect>& holes, size_t limit)
{
    if (from.IsEmpty())
        return {};
    std::vector<Rect> pieces{from}, next;
    for (const Rect& hole : holes)
    {
        next.clear();
        for (const Rect& piece : pieces)
        {
            const Rect in = Intersect(piece, hole);
            if (in.IsEmpty())
            {
                next.push_back(piece);
                continue;
            }
            if (piece.top < in.top)
                next.push_back(Rect{piece.left, piece.top, piece.right, in.top});
            if (in.bottom < piece.bottom)
                next.push_back(Rect{piece.left, in.bottom, piece.right, piece.bottom});
            if (piece.left < in.left)
                next.push_back(Rect{piece.left, in.top, in.left, in.bottom});
            if (in.right < piece.right)
                next.push_back(Rect{in.right, in.top, piece.right, in.bottom});
        }
        if (next.size() > limit)
            return {from};
        pieces.swap(next);
    }
    return pieces;
}

void DrawOcclusion::AddCover(std::vector<Area>& covers, Area added, size_t limit)
{
    if (Empty(added))
        return;
    for (bool joined = true; joined;)
    {
        joined = false;
        for (size_t i = 0; i < covers.size(); ++i)
        {
            const Area& cover = covers[i];
            if (Contains(cover, added))
                return;
            const bool sameRows = cover.top == added.top && cover.bottom == added.bottom &&
                                  cover.left <= added.right && added.left <= cover.right;
            const bool sameColumns = cover.left == added.left && cover.right == added.right &&
                                     cover.top <= added.bottom && added.top <= cover.bottom;
            if (sameRows || sameColumns || Contains(added, cover))
            {
                added = Area{std::min(added.left, cover.left), std::min(added.top, cover.top),
                             std::max(added.right, cover.right), std::max(added.bottom, cover.bottom)};
                covers.erase(covers.begin() + static_cast<std::ptrdiff_t>(i));
                joined = true;
                break;
            }
        }
    }
    covers.push_back(added);
    if (covers.size() > limit)
    {
        auto size = [](const Area& a) { return double(a.right - a.left) * double(a.bottom - a.top); };
        covers.erase(std::min_element(covers.begin(), covers.end(),
                                      [&](const Area& a, const Area& b) { return size(a) < size(b); }));
    }
}

std::vector<std::vector<Rect>> DrawOcclusion::VisibleParts(const std::vector<Draw>& draws)
{
    std::vector<std::vector<Rect>> parts(draws.size());
    std::vector<Area> covers;
    std::vector<Rect> holes; // the pixels of the covers
    for (size_t i = draws.size(); i-- > 0;)
    {
        const Draw& draw = draws[i];
        // Only where its triangles lie: a small draw under a large cover is not split into
        // pieces that hold nothing of it (each piece costs a draw).
        parts[i] = Subtract(Intersect(draw.scissor, Bounds(draw.vertices, draw.count)), holes, kMaxPieces);
        if (!draw.opaque || parts[i].empty())
            continue;
        const size_t before = covers.size();
        bool added = false;
        for (size_t q = 0; q + 6 <= draw.count; q += 6)
            if (std::optional<Area> covered = CoveredArea(draw.vertices + q))
            {
                AddCover(covers, Clipped(*covered, draw.scissor), kMaxCovers);
                added = true;
            }
        if (!added && covers.size() == before)
            continue;
        holes.clear();
        for (const Area& cover : covers)
            if (const Rect pixels = InnerPixels(cover); !pixels.IsEmpty())
                holes.push_back(pixels);
    }
    return parts;
}
} // namespace qv::gfx
