// Turned pictures and ring pictures of token prototypes, shared while tokens show them.
#include "table/TokenPictures.h"

#include "render/Bitmap.h"
#include "ruleset/TokenPrototype.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

namespace
{
// Sets a pixel's alpha unless it has some already (the edges of a circle never eat its inside).
void Plot(CBitmap& bitmap, int x, int y, double alpha)
{
    if (bitmap.GetAlpha(x, y) == 0)
        bitmap.SetAlpha(x, y, static_cast<uint8_t>(std::clamp(alpha, 0.0, 255.0)));
}

// The edge of a circle of radius r around (c, c), anti-aliased (Wu): for each column offset
// the edge lies at the square root of r² minus the offset², split over two pixels, and every
// point is mirrored into the eight octants.
void PlotCircleEdge(CBitmap& bitmap, int c, int r)
{
    const int end = static_cast<int>(std::ceil(r / std::sqrt(2.0)));
    for (int x = 0; x <= end; ++x)
    {
        double h = std::sqrt(std::max(0.0, double(r) * r - double(x) * x));
        int y = static_cast<int>(std::floor(h));
        double f = h - y;
        double inner = (1.0 - f) * 255.0, outer = f * 255.0;
        for (int sx : {-1, 1})
            for (int sy : {-1, 1})
            {
                Plot(bitmap, c + sx * x, c + sy * y, inner);
                Plot(bitmap, c + sx * x, c + sy * (y + 1), outer);
                Plot(bitmap, c + sx * y, c + sy * x, inner);
                Plot(bitmap, c + sx * (y + 1), c + sy * x, outer);
            }
    }
}

// Height of a circle's edge above its centre at a column offset (floor), -1 outside it.
int EdgeHeight(int r, int x)
{
    if (std::abs(x) > r)
        return -1;
    return static_cast<int>(std::floor(std::sqrt(double(r) * r - double(x) * x)));
}

// Pixels strictly between the edge of the outer circle and (when inner >= 0) the edge of the
// inner one; the edges themselves are plotted anti-aliased afterwards.
void FillBetween(CBitmap& bitmap, int c, int outer, int inner)
{
    for (int x = -outer; x <= outer; ++x)
    {
        int top = EdgeHeight(outer, x);
        int bottom = inner >= 0 ? EdgeHeight(inner, x) : -1;
        for (int y = bottom + 1; y < top; ++y)
        {
            bitmap.SetAlpha(c + x, c + y, 255);
            bitmap.SetAlpha(c + x, c - y, 255);
        }
    }
}

std::unique_ptr<CBitmap> MakeRingPicture(int side)
{
    auto bitmap = std::make_unique<CBitmap>();
    if (!bitmap->Create(side, side, false, true) || !bitmap->Lock(nullptr))
        return nullptr;
    bitmap->ClearPixels();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            bitmap->SetColor(x, y, 0xFFFFFF);
    return bitmap;
}

// What a picture is made from: the prototype (its address and name, so that a prototype made
// anew after a reload does not find the old one's pictures) and the variant.
template <class Variant> using Key = std::tuple<const CTokenPrototype*, std::string, Variant>;

template <class Variant, class Value> class CShared
{
public:
    template <class Make>
    std::shared_ptr<const Value> Get(const CTokenPrototype& prototype, const Variant& variant, Make make)
    {
        Key<Variant> key{&prototype, prototype.Name(), variant};
        if (auto it = m_entries.find(key); it != m_entries.end())
            if (auto alive = it->second.lock())
                return alive;
        std::erase_if(m_entries, [](const auto& entry) { return entry.second.expired(); });
        std::shared_ptr<const Value> made = make();
        if (made)
            m_entries[key] = made;
        return made;
    }
    size_t Live() const
    {
        return std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return !e.second.expired(); });
    }

private:
    std::map<Key<Variant>, std::weak_ptr<const Value>> m_entries;
};

CShared<int, CBitmap>& TurnedPictures()
{
    static CShared<int, CBitmap> pictures;
    return pictures;
}

CShared<int, tokenpictures::Rings>& RingPictures()
{
    static CShared<int, tokenpictures::Rings> pictures;
    return pictures;
}

CShared<std::vector<uint32_t>, CBitmap>& ColouredRings()
{
    static CShared<std::vector<uint32_t>, CBitmap> pictures;
    return pictures;
}
} // namespace

namespace tokenpictures
{
std::shared_ptr<const CBitmap> Rotated(CTokenPrototype& prototype, int orientation)
{
    return TurnedPictures().Get(prototype, orientation,
                                [&]() -> std::shared_ptr<const CBitmap>
                                {
                                    const CBitmap* picture = prototype.GetBitmap();
                                    auto rotated = std::make_shared<CBitmap>();
                                    if (!picture || !rotated->CopyFrom(*picture) ||
                                        !rotated->Rotate(-45.0f * float(orientation)))
                                        return nullptr;
                                    return rotated;
                                });
}

std::shared_ptr<const Rings> RingsOf(CTokenPrototype& prototype)
{
    return RingPictures().Get(
        prototype, 0,
        [&]() -> std::shared_ptr<const Rings>
        {
            CBitmap* picture = prototype.GetBitmap();
            if (!picture)
                return nullptr;
            const bool wasLocked = picture->IsLocked();
            if (!wasLocked && !picture->Lock(nullptr))
                return nullptr;
            const int w = picture->GetWidth(), h = picture->GetHeight();
            int64_t farthest = 0;
            for (int row = 0; row < h; ++row)
                for (int column = 0; column < w; ++column)
                    if (picture->GetAlpha(column, row) != 0)
                    {
                        int64_t dx = column - w / 2, dy = h / 2 - row;
                        farthest = std::max(farthest, dx * dx + dy * dy);
                    }
            if (!wasLocked)
                picture->Unlock();
            const int r = static_cast<int>(std::sqrt(double(farthest)));
            const int side = 2 * r + 9;
            std::unique_ptr<CBitmap> ring = MakeRingPicture(side);
            std::unique_ptr<CBitmap> disc = MakeRingPicture(side);
            if (!ring || !disc)
                return nullptr;
            const int c = r + 4;
            FillBetween(*ring, c, r + 4, r + 2);
            PlotCircleEdge(*ring, c, r + 4);
            PlotCircleEdge(*ring, c, r + 2);
            FillBetween(*disc, c, r + 3, -1);
            PlotCircleEdge(*disc, c, r + 3);
            ring->Unlock();
            disc->Unlock();
            auto rings = std::make_shared<Rings>();
            rings->ring = std::move(ring);
            rings->disc = std::move(disc);
            rings->centre = c;
            return rings;
        });
}

std::shared_ptr<const CBitmap> ColouredRing(CTokenPrototype& prototype, const std::vector<uint32_t>& colours)
{
    std::shared_ptr<const Rings> rings = RingsOf(prototype);
    if (!rings || colours.empty())
        return rings ? rings->ring : nullptr;
    return ColouredRings().Get(
        prototype, colours,
        [&]() -> std::shared_ptr<const CBitmap>
        {
            auto ring = std::make_shared<CBitmap>();
            if (!ring->CopyFrom(*rings->ring) || !ring->Lock(nullptr))
                return nullptr;
            const int n = static_cast<int>(colours.size());
            const int side = ring->GetWidth();
            for (int row = 0; row < side; ++row)
                for (int column = 0; column < side; ++column)
                {
                    double angle = std::atan2(double(column - side / 2), double(row - side / 2)) + 3.14159;
                    int e = std::clamp(static_cast<int>(angle * n / 6.28318), 0, n - 1);
                    ring->SetColor(column, row, colours[static_cast<size_t>(n - 1 - e)]);
                }
            ring->Unlock();
            return ring;
        });
}

size_t LiveCount()
{
    return TurnedPictures().Live() + RingPictures().Live() + ColouredRings().Live();
}
} // namespace tokenpictures
