// The anti-aliased ink line.
#include "table/InkLine.h"

#include "render/Bitmap.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace
{
// The steps i of [first, last] whose position start + sign * i lies in [low, high): a walk's
// steps clipped along one axis. Empty (first > last) when none.
void ClipSteps(int64_t start, int sign, int64_t low, int64_t high, int64_t& first, int64_t& last)
{
    const int64_t from = sign > 0 ? low - start : start - (high - 1);
    const int64_t to = sign > 0 ? high - 1 - start : start - low;
    first = std::max(first, from);
    last = std::min(last, to);
}

// The steps i of [first, last] whose minor offset floor(i * adjust / 65535) (i itself for an
// adjust of 0) lies in [low, high]: the minor offset never falls as i grows.
void ClipMinor(int64_t adjust, int64_t low, int64_t high, int64_t& first, int64_t& last)
{
    if (adjust == 0)
    {
        first = std::max(first, low);
        last = std::min(last, high);
        return;
    }
    if (low > 0)
        first = std::max(first, (low * 65535 + adjust - 1) / adjust);
    last = high < 0 ? first - 1 : std::min(last, ((high + 1) * 65535 - 1) / adjust);
}
} // namespace

int AddInkTo(int alpha, int coverage, int strength)
{
    return std::min(255, alpha + ((255 - coverage) * strength) / 256);
}

bool DrawInkSegment(CBitmap& layer, int x0, int y0, int x1, int y1, int strength)
{
    // Pixels outside the segment's rectangle get no ink, as the original lock of that
    // rectangle allowed; pixels outside the layer are not touched at all. Only the steps that
    // can reach the layer are walked: a segment costs what it can draw, however long it is.
    RECT bounds{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    RECT area = qv::gfx::Intersect(bounds, RECT{0, 0, layer.GetWidth(), layer.GetHeight()});
    if (area.IsEmpty() || !layer.Lock(&area))
        return false;
    bool changed = false;
    auto addInk = [&](int64_t x, int64_t y, int coverage)
    {
        if (x < area.left || y < area.top || x >= area.right || y >= area.bottom)
            return;
        const int px = static_cast<int>(x), py = static_cast<int>(y);
        const uint8_t alpha = layer.GetAlpha(px, py);
        const uint8_t inked = static_cast<uint8_t>(AddInkTo(alpha, coverage, strength));
        if (inked == alpha)
            return;
        layer.SetAlpha(px, py, inked);
        changed = true;
    };

    if (y0 > y1)
    {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    addInk(x0, y0, 0);
    int dx = x1 - x0;
    int step = 1;
    if (dx < 0)
    {
        step = -1;
        dx = -dx;
    }
    const int dy = y1 - y0;
    int64_t first = 1, last = 0;
    if (dy == 0 || dx == 0 || dx == dy)
    {
        // Straight and diagonal lines: step i is at (x0 + i * sx, y0 + i * sy).
        const int sx = dx == 0 ? 0 : step, sy = dy == 0 ? 0 : 1;
        last = std::max(dx, dy);
        if (sx != 0)
            ClipSteps(x0, sx, area.left, area.right, first, last);
        if (sy != 0)
            ClipSteps(y0, sy, area.top, area.bottom, first, last);
        for (int64_t i = first; i <= last; ++i)
            addInk(x0 + sx * i, y0 + sy * i, 0);
    }
    else
    {
        // Step i of the major axis moves the minor one floor(i * adjust / 65535) times: the
        // 16-bit accumulator wraps at 65535, and each wrap (an accumulator that does not grow)
        // is a minor step. So any step's state is known without walking there.
        const bool steep = dy > dx;
        const unsigned major = steep ? unsigned(dy) : unsigned(dx);
        const unsigned minor = steep ? unsigned(dx) : unsigned(dy);
        const unsigned adjust = (minor << 16) / major;
        const int64_t wrapped = adjust % 65535u;
        last = int64_t(major) - 1;
        if (steep)
        {
            // Rows go down; the ink is split between x and its neighbour x + step.
            ClipSteps(y0, 1, area.top, area.bottom, first, last);
            if (step > 0)
                ClipMinor(wrapped, int64_t(area.left) - 1 - x0, int64_t(area.right) - 1 - x0, first, last);
            else
                ClipMinor(wrapped, x0 - int64_t(area.right), x0 - int64_t(area.left), first, last);
        }
        else
        {
            // Columns go along step; the ink is split between y and the row below.
            ClipSteps(x0, step, area.left, area.right, first, last);
            ClipMinor(wrapped, int64_t(area.top) - 1 - y0, int64_t(area.bottom) - 1 - y0, first, last);
        }
        for (int64_t i = first; i <= last; ++i)
        {
            const int64_t accumulator = (i * wrapped) % 65535;
            const int64_t offset = wrapped == 0 ? i : (i * wrapped) / 65535;
            const int weight = static_cast<int>(accumulator >> 8);
            if (steep)
            {
                const int64_t x = x0 + step * offset, y = y0 + i;
                addInk(x, y, weight);
                addInk(x + step, y, weight ^ 255);
            }
            else
            {
                const int64_t x = x0 + step * i, y = y0 + offset;
                addInk(x, y, weight);
                addInk(x, y + 1, weight ^ 255);
            }
        }
    }
    layer.Unlock();
    return changed;
}
