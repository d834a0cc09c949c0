// What painting a stroke costs the host.
#include "table/StrokeWork.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// A segment's or edge's own cost, and a row crossing's (found, sorted), as pixel writes.
constexpr int64_t kPointWork = 256;
constexpr int64_t kCrossingWork = 16;

// The extent along one axis of the span from a to b (inclusive) that lies in [0, size).
int64_t Inside(int a, int b, int size)
{
    const int64_t low = std::max<int64_t>(std::min(a, b), 0);
    const int64_t high = std::min<int64_t>(std::max(a, b), int64_t(size) - 1);
    return high >= low ? high - low + 1 : 0;
}

// A segment walked along its longer axis, clipped to the layer: at most the steps whose
// rows and columns lie in it.
int64_t SegmentWork(ImagePoint a, ImagePoint b, int width, int height)
{
    return kPointWork +
           (std::abs(a.x - b.x) >= std::abs(a.y - b.y) ? Inside(a.x, b.x, width) : Inside(a.y, b.y, height));
}
} // namespace

int64_t StrokeWork(const ImageStroke& stroke, int width, int height, bool fills)
{
    const std::vector<ImagePoint>& points = stroke.points;
    int64_t work = 1;
    if (stroke.kind == StrokeFreehand)
        for (size_t i = 0; i + 1 < points.size(); ++i)
            work += SegmentWork(points[i], points[i + 1], width, height);
    if (!fills || points.size() < 3 || width <= 0 || height <= 0)
        return work;
    int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const ImagePoint a = points[i], b = points[(i + 1) % points.size()];
        minX = std::min<int>(minX, a.x);
        maxX = std::max<int>(maxX, a.x);
        minY = std::min<int>(minY, a.y);
        maxY = std::max<int>(maxY, a.y);
        // The edge's crossings with the rows, and its outline.
        work += kCrossingWork * Inside(a.y, b.y, height) + SegmentWork(a, b, width, height);
    }
    // The pixels the fill can cover.
    return work + Inside(minX, maxX, width) * Inside(minY, maxY, height);
}
