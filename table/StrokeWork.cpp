// What painting a stroke costs the host.
#include "table/StrokeWork.h"

#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/Texture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
// Measured against a fill's pixel (about a nanosecond) on a 4096x4096 layer: a stroke's own
// cost; an ink segment's setup (its area locked and let go, its layer's version); an ink step
// along a row (two pixels, each found in its tile) and one down a row (each a new line of
// memory); a polygon edge's own cost and a row crossing's (found, sorted).
constexpr int64_t kStrokeWork = 4096;
constexpr int64_t kInkSegmentWork = 1024;
constexpr int64_t kInkStepAlong = 32;
constexpr int64_t kInkStepDown = 128;
constexpr int64_t kEdgeWork = 256;
constexpr int64_t kCrossingWork = 16;

// The extent along one axis of the span from a to b (inclusive) that lies in [0, size).
int64_t Inside(int a, int b, int size)
{
    const int64_t low = std::max<int64_t>(std::min(a, b), 0);
    const int64_t high = std::min<int64_t>(std::max(a, b), int64_t(size) - 1);
    return high >= low ? high - low + 1 : 0;
}

// An ink segment walked along its longer axis, clipped to the layer: at most the steps whose
// rows and columns lie in it.
int64_t InkWork(ImagePoint a, ImagePoint b, int width, int height)
{
    if (std::abs(a.x - b.x) >= std::abs(a.y - b.y))
        return kInkSegmentWork + kInkStepAlong * Inside(a.x, b.x, width);
    return kInkSegmentWork + kInkStepDown * Inside(a.y, b.y, height);
}

// A polygon's outline edge, walked the same way.
int64_t EdgeWork(ImagePoint a, ImagePoint b, int width, int height)
{
    return kEdgeWork + (std::abs(a.x - b.x) >= std::abs(a.y - b.y) ? Inside(a.x, b.x, width) : Inside(a.y, b.y, height));
}

static_assert(kShownBlockSide * qv::gfx::Texture::kChangeGrid == qv::gfx::kTileSide,
              "a shown layer's tiles are given to the device in blocks of this side");

// The blocks of the layer that the stroke's rectangles (each ink segment's, the polygon's)
// meet, counted once each until `enough` are found.
class CBlocksMet
{
public:
    CBlocksMet(int width, int height)
        : m_across((width + kShownBlockSide - 1) / kShownBlockSide),
          m_down((height + kShownBlockSide - 1) / kShownBlockSide), m_met(size_t(m_across) * m_down, false)
    {
    }
    // Counts the blocks of the rectangle from a to b (inclusive); false once `enough` are met.
    bool Meet(ImagePoint a, ImagePoint b, int64_t enough)
    {
        const int left = std::clamp(std::min<int>(a.x, b.x) / kShownBlockSide, 0, m_across - 1);
        const int right = std::clamp(std::max<int>(a.x, b.x) / kShownBlockSide, 0, m_across - 1);
        const int top = std::clamp(std::min<int>(a.y, b.y) / kShownBlockSide, 0, m_down - 1);
        const int bottom = std::clamp(std::max<int>(a.y, b.y) / kShownBlockSide, 0, m_down - 1);
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
            {
                const size_t block = size_t(row) * m_across + column;
                if (m_met[block])
                    continue;
                m_met[block] = true;
                if (++m_count >= enough)
                    return false;
            }
        return true;
    }
    int64_t Count() const { return m_count; }

private:
    int m_across, m_down;
    std::vector<bool> m_met;
    int64_t m_count = 0;
};

bool MeetsLayer(ImagePoint a, ImagePoint b, int width, int height)
{
    return std::max<int>(a.x, b.x) >= 0 && std::max<int>(a.y, b.y) >= 0 && std::min<int>(a.x, b.x) < width &&
           std::min<int>(a.y, b.y) < height;
}
} // namespace

int64_t StrokeWork(const ImageStroke& stroke, int width, int height, bool fills, int64_t blockWork,
                   int64_t largest)
{
    const std::vector<ImagePoint>& points = stroke.points;
    int64_t work = kStrokeWork;
    const bool ink = stroke.kind == StrokeFreehand;
    if (ink)
        for (size_t i = 0; i + 1 < points.size(); ++i)
            work += InkWork(points[i], points[i + 1], width, height);
    const bool filled = fills && points.size() >= 3 && width > 0 && height > 0;
    ImagePoint low{}, high{};
    if (filled)
    {
        int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
        for (size_t i = 0; i < points.size(); ++i)
        {
            const ImagePoint a = points[i], b = points[(i + 1) % points.size()];
            minX = std::min<int>(minX, a.x);
            maxX = std::max<int>(maxX, a.x);
            minY = std::min<int>(minY, a.y);
            maxY = std::max<int>(maxY, a.y);
            // The edge's crossings with the rows, and its outline.
            work += kCrossingWork * Inside(a.y, b.y, height) + EdgeWork(a, b, width, height);
        }
        // The pixels the fill can cover.
        work += Inside(minX, maxX, width) * Inside(minY, maxY, height);
        low = ImagePoint{int16_t(minX), int16_t(minY)};
        high = ImagePoint{int16_t(maxX), int16_t(maxY)};
    }
    if (blockWork <= 0 || work >= largest || width <= 0 || height <= 0)
        return work;
    // The blocks changed, until they would bring the stroke to the largest stroke's cost.
    const int64_t enough = (largest - work + blockWork - 1) / blockWork;
    CBlocksMet blocks(width, height);
    bool counting = true;
    if (ink)
        for (size_t i = 0; counting && i + 1 < points.size(); ++i)
            if (MeetsLayer(points[i], points[i + 1], width, height))
                counting = blocks.Meet(points[i], points[i + 1], enough);
    if (counting && filled && MeetsLayer(low, high, width, height))
        counting = blocks.Meet(low, high, enough);
    return std::min(largest, work + blocks.Count() * blockWork);
}

int64_t FrameWork(int64_t pixels)
{
    return pixels > 0 ? kStrokeFrameWork + kScreenPixelWork * pixels : 0;
}
