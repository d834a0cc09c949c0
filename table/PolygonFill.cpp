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

// The pixels of Bresenham's line from a to b that lie in the clip area [left, right) x [top,
// bottom). Step k of the longer axis moves the shorter one round-half-up(k * short / long)
// times, so only the steps inside the area are walked.
void Outline(ImagePoint a, ImagePoint b, int left, int right, int top, int bottom,
             const std::function<void(int, int)>& plot)
{
    const int64_t dx = std::abs(int64_t(b.x) - a.x), dy = std::abs(int64_t(b.y) - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const bool wide = dx >= dy;
    const int64_t length = wide ? dx : dy, across = wide ? dy : dx;
    // Steps whose major coordinate lies in the area.
    const int64_t major0 = wide ? a.x : a.y, sign = wide ? sx : sy;
    const int64_t low = wide ? left : top, high = wide ? right : bottom;
    int64_t first = sign > 0 ? low - major0 : major0 - (high - 1);
    int64_t last = sign > 0 ? high - 1 - major0 : major0 - low;
    first = std::max<int64_t>(first, 0);
    last = std::min(last, length);
    const int64_t minor0 = wide ? a.y : a.x, minorSign = wide ? sy : sx;
    const int64_t minorLow = wide ? top : left, minorHigh = wide ? bottom : right;
    for (int64_t k = first; k <= last; ++k)
    {
        const int64_t offset = length == 0 ? 0 : (2 * k * across + length) / (2 * length);
        const int64_t minor = minor0 + minorSign * offset;
        if (minor < minorLow || minor >= minorHigh)
            continue;
        const int64_t major = major0 + sign * k;
        if (wide)
            plot(static_cast<int>(major), static_cast<int>(minor));
        else
            plot(static_cast<int>(minor), static_cast<int>(major));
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

    // The edges that are not level, top end first, in the order their rows begin: each row
    // looks only at the edges that span it, so a polygon costs the crossings it has in the
    // area, not its edges times the rows.
    struct Edge
    {
        ImagePoint a, b;
    };
    const size_t n = points.size();
    std::vector<Edge> edges;
    edges.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        ImagePoint a = points[i], b = points[(i + 1) % n];
        if (a.y == b.y)
            continue;
        if (a.y > b.y)
            std::swap(a, b);
        // An edge spans the rows a.y to b.y - 1 (the row middle y + 1/2 lies between its ends).
        if (b.y - 1 < top || a.y >= bottom)
            continue;
        edges.push_back({a, b});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.a.y < r.a.y; });
    std::vector<const Edge*> active;
    std::vector<Crossing> crossings;
    size_t next = 0;
    for (int y = top; y < bottom; ++y)
    {
        while (next < edges.size() && edges[next].a.y <= y)
            active.push_back(&edges[next++]);
        std::erase_if(active, [y](const Edge* e) { return e->b.y - 1 < y; });
        crossings.clear();
        const int64_t middle2 = 2 * int64_t(y) + 1;
        for (const Edge* e : active)
        {
            const ImagePoint a = e->a, b = e->b;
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
        Outline(a, b, left, right, top, bottom, [&](int x, int y) { emit(y, x, int64_t(x) + 1); });
    }
}
