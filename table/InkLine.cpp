// The anti-aliased ink line.
#include "table/InkLine.h"

#include "render/Bitmap.h"

#include <algorithm>
#include <utility>

int AddInkTo(int alpha, int coverage, int strength)
{
    return std::min(255, alpha + ((255 - coverage) * strength) / 256);
}

void DrawInkSegment(CBitmap& layer, int x0, int y0, int x1, int y1, int strength)
{
    // Pixels outside the segment's rectangle get no ink, as the original lock of that
    // rectangle allowed; pixels outside the layer are not touched at all.
    RECT bounds{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    RECT area = qv::gfx::Intersect(bounds, RECT{0, 0, layer.GetWidth(), layer.GetHeight()});
    if (area.IsEmpty() || !layer.Lock(&area))
        return;
    auto addInk = [&](int x, int y, int coverage)
    {
        if (x < area.left || y < area.top || x >= area.right || y >= area.bottom)
            return;
        layer.SetAlpha(x, y, static_cast<uint8_t>(AddInkTo(layer.GetAlpha(x, y), coverage, strength)));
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
    int dy = y1 - y0;
    if (dy == 0)
    {
        while (dx--)
            addInk(x0 += step, y0, 0);
    }
    else if (dx == 0)
    {
        while (dy--)
            addInk(x0, ++y0, 0);
    }
    else if (dx == dy)
    {
        while (dy--)
        {
            x0 += step;
            addInk(x0, ++y0, 0);
        }
    }
    else
    {
        unsigned accumulator = 0;
        if (dy > dx)
        {
            unsigned adjust = (unsigned(dx) << 16) / unsigned(dy);
            while (--dy)
            {
                unsigned old = accumulator;
                // The modulus is 65535, not 65536: every side wraps alike.
                accumulator = (accumulator + adjust) % 65535u;
                if (accumulator <= old)
                    x0 += step;
                ++y0;
                int weight = static_cast<int>(accumulator >> 8);
                addInk(x0, y0, weight);
                addInk(x0 + step, y0, weight ^ 255);
            }
        }
        else
        {
            unsigned adjust = (unsigned(dy) << 16) / unsigned(dx);
            while (--dx)
            {
                unsigned old = accumulator;
                accumulator = (accumulator + adjust) % 65535u;
                if (accumulator <= old)
                    ++y0;
                x0 += step;
                int weight = static_cast<int>(accumulator >> 8);
                addInk(x0, y0, weight);
                addInk(x0, y0 + 1, weight ^ 255);
            }
        }
    }
    layer.Unlock();
}
