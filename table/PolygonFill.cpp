// The even-odd polygon fill with its outline.
#include "table/PolygonFill.h"

#include <algorithm>
#include <cstdint>

namespace
{
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

// Where an edge crosses the middle of a pixel row: numerator / denominator, denominator > 0.
struct Crossing
{
    int64_t num, den;
    bool operator<(const Crossing& o) const { return num * o.den < o.num * den; }
};

// The first pixel whose middle lies at or right of the crossing: 2x + 1 >= 2 num / den.
int64_t FirstPixelFrom(const Crossing& c)
{
    return CeilDiv(2 * c.num - c.den, 2 * c.den);
}

// Bresenham's line from a to b, one span per pixel.
void Outline(ImagePoint a, ImagePoint b, const std::function<void(int, int)>& plot)
{
    int x = a.x, y = a.y;
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int error = dx + dy;
    for (;;)
    {
        plot(x, y);
        if (x == b.x && y == b.y)
            break;
        int twice = 2 * error;
        if (twice >= dy)
        {
            error += dy;
            x += sx;
        }
        if (twice <= dx)
        {
            error += dx;
            y += sy;
        }
    }
}
} // namespace

void FillPolygon(const std::vector<ImagePoint>& points, int width, int height,
                 const std::function<void(int y, int left, int right)>& span)
{
    if (points.size() < 3)
        return;
    int minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const ImagePoint& p : points)
    {
        minX = std::min<int>(minX, p.x);
        maxX = std::max<int>(maxX, p.x);
        minY = std::min<int>(minY, p.y);
        maxY = std::max<int>(maxY, p.y);
    }
    // The bounding box (right and bottom one past the greatest point) within the layer.
    const int left = std::max(minX, 0), right = std::min(maxX + 1, width);
    const int top = std::max(minY, 0), bottom = std::min(maxY + 1, height);
    if (left >= right || top >= bottom)
        return;
    auto emit = [&](int y, int64_t from, int64_t to)
    {
        from = std::max<int64_t>(from, left);
        to = std::min<int64_t>(to, right);
        if (y >= top && y < bottom && from < to)
            span(y, static_cast<int>(from), static_cast<int>(to));
    };

    const size_t n = points.size();
    std::vector<Crossing> crossings;
    for (int y = top; y < bottom; ++y)
    {
        crossings.clear();
        // Row middle at y + 1/2; an edge counts when it spans it, its lower end included.
        const int64_t middle2 = 2 * int64_t(y) + 1;
        for (size_t i = 0; i < n; ++i)
        {
            ImagePoint a = points[i], b = points[(i + 1) % n];
            if (a.y == b.y)
                continue;
            if (a.y > b.y)
                std::swap(a, b);
            if (middle2 < 2 * int64_t(a.y) || middle2 >= 2 * int64_t(b.y))
                continue;
            // x = a.x + (middle - a.y) * (b.x - a.x) / (b.y - a.y), with everything doubled.
            int64_t den = 2 * (int64_t(b.y) - a.y);
            int64_t num = 2 * int64_t(a.x) * (int64_t(b.y) - a.y) + (middle2 - 2 * int64_t(a.y)) * (int64_t(b.x) - a.x);
            crossings.push_back({num, den});
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t k = 0; k + 1 < crossings.size(); k += 2)
            emit(y, FirstPixelFrom(crossings[k]), FirstPixelFrom(crossings[k + 1]));
    }
    for (size_t i = 0; i < n; ++i)
    {
        ImagePoint a = points[i], b = points[(i + 1) % n];
        // An edge that passes wholly beside the clip area has nothing to outline there.
        if (std::max(a.x, b.x) < left || std::min(a.x, b.x) >= right || std::max(a.y, b.y) < top ||
            std::min(a.y, b.y) >= bottom)
            continue;
        Outline(a, b, [&](int x, int y) { emit(y, x, int64_t(x) + 1); });
    }
}
