// Which parts of a frame's queued draws still show once the opaque rectangles drawn after them
// are drawn: a software rasterizer pays for every pixel, also for those painted over later
// (the desktop and a window's frame under a map).
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace qv::gfx
{
class DrawOcclusion
{
public:
    // A draw of triangles in order, blended over what lies below, through its scissor. An
    // opaque draw's texels have full alpha: its vertices' alpha decides what it hides.
    struct Draw
    {
        Rect scissor;
        const Vertex* vertices = nullptr;
        size_t count = 0;
        bool opaque = false;
    };

    // An area in pixel coordinates, edges anywhere.
    struct Area
    {
        float left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Area&) const = default;
    };

    // For each draw, the scissor rectangles to draw it through (none: it is hidden). Drawn
    // through them, in order, the draws leave every pixel as drawn through their scissors.
    static std::vector<std::vector<Rect>> VisibleParts(const std::vector<Draw>& draws);

    // The area two triangles (six vertices) fill when they make an axis-aligned rectangle with
    // opaque vertex colours; none otherwise.
    static std::optional<Area> CoveredArea(const Vertex* six);

    // The pixels whose centres lie inside the area for certain (a rasterizer fills those).
    static Rect InnerPixels(const Area& area);

    // The rectangle less the holes, in at most limit pieces; more: the rectangle whole.
    static std::vector<Rect> Subtract(const Rect& from, const std::vector<Rect>& holes, size_t limit);

    // Adds an area to a set of covered areas, joining it with those it makes one rectangle with
    // (the tiles of a picture meet at shared edges: the pixels on an edge belong to one of the
    // two); the set keeps at most limit of them (the largest).
    static void AddCover(std::vector<Area>& covers, Area added, size_t limit);
};
} // namespace qv::gfx
