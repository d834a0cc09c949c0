// What later opaque draws hide of earlier ones: the pixels a quad fills for certain, rectangles
// less holes, covers joined, and which parts of a frame's draws still show.
#include "platform/gfx/DrawOcclusion.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace qv::gfx;

namespace
{
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;

// Two triangles as the sprite drawer makes them: (a, b, c) and (c, b, d).
std::vector<Vertex> SpriteQuad(float left, float top, float right, float bottom,
                               uint32_t colour = kOpaqueWhite)
{
    const Vertex a{left, top, 0, 0, colour}, b{right, top, 1, 0, colour}, c{left, bottom, 0, 1, colour},
        d{right, bottom, 1, 1, colour};
    return {a, b, c, c, b, d};
}

int64_t TotalArea(const std::vector<Rect>& rects)
{
    int64_t area = 0;
    for (const Rect& r : rects)
        area += int64_t(r.Width()) * r.Height();
    return area;
}

bool AnyOverlap(const std::vector<Rect>& rects)
{
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j)
            if (!Intersect(rects[i], rects[j]).IsEmpty())
                return true;
    return false;
}
} // namespace

TEST(DrawOcclusion, AQuadCoversThePixelsWhoseCentresItFillsForCertain)
{
    struct Case
    {
        const char* what;
        std::vector<Vertex> six;
        std::optional<Rect> covered;
    };
    std::vector<Case> cases = {
        {"whole pixels", SpriteQuad(10, 20, 30, 25), Rect{10, 20, 30, 25}},
        {"half pixels: the centres on the edges are left out", SpriteQuad(10.5f, 20.5f, 30.5f, 25.5f),
         Rect{11, 21, 30, 25}},
        {"a little past the centres", SpriteQuad(10.4f, 20, 30.6f, 25), Rect{10, 20, 31, 25}},
        {"narrower than a pixel's centre", SpriteQuad(10.6f, 20, 11.4f, 25), Rect{}},
        {"a colour that is not opaque", SpriteQuad(10, 20, 30, 25, 0xFEFFFFFF), std::nullopt},
    };
    std::vector<Vertex> turned = SpriteQuad(10, 20, 30, 25);
    turned[1].y = 21; // no longer a rectangle
    cases.push_back({"not axis-aligned", turned, std::nullopt});
    std::vector<Vertex> halfTwice = SpriteQuad(10, 20, 30, 25);
    std::copy(halfTwice.begin(), halfTwice.begin() + 3, halfTwice.begin() + 3);
    cases.push_back({"one half drawn twice", halfTwice, std::nullopt});
    std::vector<Vertex> overlapping = SpriteQuad(10, 20, 30, 25);
    overlapping[3] = overlapping[0]; // (c, b, d) becomes (a, b, d): overlaps the first
    cases.push_back({"two halves that overlap", overlapping, std::nullopt});
    for (const Case& c : cases)
    {
        const std::optional<DrawOcclusion::Area> area = DrawOcclusion::CoveredArea(c.six.data());
        EXPECT_EQ(area.has_value(), c.covered.has_value()) << c.what;
        if (area && c.covered)
            EXPECT_EQ(DrawOcclusion::InnerPixels(*area), *c.covered) << c.what;
    }
}

TEST(DrawOcclusion, SubtractLeavesTheRestInPiecesThatDoNotOverlap)
{
    struct Case
    {
        Rect from;
        std::vector<Rect> holes;
        size_t pieces; // expected count
        int64_t area;
    };
    const Case cases[] = {
        {{0, 0, 100, 100}, {}, 1, 10000},
        {{0, 0, 100, 100}, {{200, 200, 300, 300}}, 1, 10000},
        {{0, 0, 100, 100}, {{-10, -10, 110, 110}}, 0, 0},
        {{0, 0, 100, 100}, {{20, 30, 60, 70}}, 4, 10000 - 1600},
        {{0, 0, 100, 100}, {{0, 0, 100, 40}}, 1, 6000},
        {{0, 0, 100, 100}, {{0, 0, 100, 40}, {0, 40, 50, 100}}, 1, 3000},
        {{0, 0, 100, 100}, {{20, 30, 60, 70}, {-5, 80, 105, 90}}, 5, 10000 - 1600 - 1000},
    };
    for (const Case& c : cases)
    {
        const std::vector<Rect> pieces = DrawOcclusion::Subtract(c.from, c.holes, 8);
        EXPECT_EQ(pieces.size(), c.pieces);
        EXPECT_EQ(TotalArea(pieces), c.area);
        EXPECT_FALSE(AnyOverlap(pieces));
        for (const Rect& piece : pieces)
        {
            EXPECT_EQ(Intersect(piece, c.from), piece);
            for (const Rect& hole : c.holes)
                EXPECT_TRUE(Intersect(piece, hole).IsEmpty());
        }
    }
    // Past the limit the rectangle stays whole: drawing it all is never wrong.
    const std::vector<Rect> holes = {{10, 10, 20, 20}, {40, 40, 50, 50}, {70, 70, 80, 80}};
    EXPECT_EQ(DrawOcclusion::Subtract(Rect{0, 0, 100, 100}, holes, 4),
              (std::vector<Rect>{Rect{0, 0, 100, 100}}));
}

TEST(DrawOcclusion, CoversOfTilesJoinIntoOneRectangle)
{
    using Area = DrawOcclusion::Area;
    std::vector<Area> covers;
    // A map's tiles at a fraction of a pixel, last row first, each row right to left, as they
    // are met backwards: the pixels on the edges between them are filled by one tile or the other.
    for (int row = 2; row >= 0; --row)
        for (int column = 3; column >= 0; --column)
            DrawOcclusion::AddCover(
                covers, Area{9.5f + column * 12, 7.25f + row * 12, 21.5f + column * 12, 19.25f + row * 12},
                16);
    ASSERT_EQ(covers, std::vector<Area>{(Area{9.5f, 7.25f, 57.5f, 43.25f})});
    EXPECT_EQ(DrawOcclusion::InnerPixels(covers[0]), (Rect{10, 7, 57, 43}));
    DrawOcclusion::AddCover(covers, Area{10, 10, 20, 20}, 16); // inside: adds nothing
    EXPECT_EQ(covers.size(), 1u);
    // Apart from the rest, each is kept, up to the limit: the smallest go first.
    for (int i = 0; i < 4; ++i)
        DrawOcclusion::AddCover(covers, Area{1000.0f + i * 100, 0, 1010.0f + i * 101, 10}, 3);
    ASSERT_EQ(covers.size(), 3u);
    EXPECT_EQ(covers[0].right, 57.5f);
    EXPECT_EQ(covers[1].left, 1200.0f);
    EXPECT_EQ(covers[2].left, 1300.0f);
}

TEST(DrawOcclusion, OnlyLaterOpaqueDrawsHideEarlierOnes)
{
    const std::vector<Vertex> desktop = SpriteQuad(0, 0, 200, 100), map = SpriteQuad(50, 20, 150, 80),
                              see = SpriteQuad(50, 20, 150, 80, 0x80FFFFFF),
                              small = SpriteQuad(60, 30, 70, 40), aside = SpriteQuad(160, 10, 190, 20);
    auto draw = [&](const std::vector<Vertex>& v, bool opaque, Rect scissor = Rect{0, 0, 200, 100}) {
        return DrawOcclusion::Draw{scissor, v.data(), v.size(), opaque};
    };

    // The desktop under the map shows around it only; what lies wholly under it not at all.
    auto parts = DrawOcclusion::VisibleParts(
        {draw(desktop, false), draw(small, false), draw(aside, false), draw(map, true), draw(small, false)});
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(TotalArea(parts[0]), 200 * 100 - 100 * 60);
    EXPECT_TRUE(parts[1].empty());
    EXPECT_EQ(parts[2].size(), 1u);
    EXPECT_EQ(TotalArea(parts[3]) >= 100 * 60, true);
    EXPECT_FALSE(parts[4].empty()); // drawn after the map: shows

    // Under a map that is not opaque, or opaque texels under a colour that lets through, all shows.
    parts = DrawOcclusion::VisibleParts({draw(desktop, false), draw(map, false)});
    EXPECT_EQ(TotalArea(parts[0]), 200 * 100);
    parts = DrawOcclusion::VisibleParts({draw(desktop, false), draw(see, true)});
    EXPECT_EQ(TotalArea(parts[0]), 200 * 100);

    // The map covers only what its scissor lets it draw.
    parts = DrawOcclusion::VisibleParts({draw(desktop, false), draw(map, true, Rect{50, 20, 100, 80})});
    EXPECT_EQ(TotalArea(parts[0]), 200 * 100 - 50 * 60);
}

TEST(DrawOcclusion, TilesOfAMapAreEachDrawnInOnePieceWithoutOverlap)
{
    // A map's 4 x 3 tiles drawn in rows, their edges on pixel edges or a quarter past them: each
    // tile shows whole but for the edges the later tiles fill, in one draw; every pixel of the
    // map is drawn once.
    for (const float offset : {0.0f, 0.25f})
    {
        std::vector<std::vector<Vertex>> tiles;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                tiles.push_back(SpriteQuad(10 + offset + column * 16.0f, 20 + offset + row * 16.0f,
                                           26 + offset + column * 16.0f, 36 + offset + row * 16.0f));
        std::vector<DrawOcclusion::Draw> draws;
        for (const std::vector<Vertex>& tile : tiles)
            draws.push_back(DrawOcclusion::Draw{Rect{0, 0, 200, 200}, tile.data(), tile.size(), true});
        const auto parts = DrawOcclusion::VisibleParts(draws);
        std::vector<Rect> all;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", tile " << i);
            ASSERT_EQ(parts[i].size(), 1u);
            EXPECT_EQ(parts[i][0].Width(), 16);
            EXPECT_EQ(parts[i][0].Height(), 16);
            all.push_back(parts[i][0]);
        }
        EXPECT_FALSE(AnyOverlap(all));
        EXPECT_EQ(TotalArea(all), 64 * 48);
    }
}

TEST(DrawOcclusion, ATextureIsOpaqueOnlyWhileAllItsPixelsAreKnownOpaque)
{
    RecordingDevice device(64, 48);
    auto texture = device.CreateTexture(4, 2, Pool::Managed);
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->IsOpaque()); // zeros
    std::vector<uint32_t> pixels(8, 0xFF102030);
    texture->Write(reinterpret_cast<const uint8_t*>(pixels.data()), 16);
    EXPECT_TRUE(texture->IsOpaque());
    pixels[7] = 0xFE102030;
    texture->Write(reinterpret_cast<const uint8_t*>(pixels.data()), 16);
    EXPECT_FALSE(texture->IsOpaque());
    pixels[7] = 0xFF102030;
    texture->Write(reinterpret_cast<const uint8_t*>(pixels.data()), 16);
    EXPECT_TRUE(texture->IsOpaque());
    int pitch = 0;
    ASSERT_TRUE(texture->Lock(nullptr, &pitch));
    texture->Unlock();
    EXPECT_FALSE(texture->IsOpaque()); // whatever the lock wrote
    auto target = device.CreateTexture(4, 2, Pool::RenderTarget);
    ASSERT_TRUE(target);
    target->Write(reinterpret_cast<const uint8_t*>(pixels.data()), 16);
    EXPECT_FALSE(target->IsOpaque()); // drawn into later
}
