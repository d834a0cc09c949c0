// A person hatching on a map, for the drawing benchmarks: short strokes of 12 to 30 points a few
// pixels apart, from points here and there in an area of the picture (a pseudo-random walk, the
// same every run).
#pragma once

#include "table/ImageStroke.h"

#include <cstdint>
#include <vector>

namespace benchhost
{
// count strokes starting in [left, left + width) x [top, top + height).
inline std::vector<ImageStroke> Hatching(int count, int left, int top, int width, int height)
{
    std::vector<ImageStroke> strokes;
    uint32_t seed = 12345;
    auto next = [&seed](int below)
    {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(below));
    };
    for (int i = 0; i < count; ++i)
    {
        ImageStroke s;
        s.layer = ImageLayerDrawing;
        s.kind = StrokeFreehand;
        s.mode = StrokeAdd;
        const int points = 12 + next(19);
        const int x = left + next(width), y = top + next(height);
        const int dx = 2 + next(4), dy = next(5) - 2;
        for (int p = 0; p < points; ++p)
            s.points.push_back({int16_t(x + p * dx), int16_t(y + p * dy + (p % 2))});
        s.values.assign(s.points.size(), 255);
        strokes.push_back(std::move(s));
    }
    return strokes;
}
} // namespace benchhost
