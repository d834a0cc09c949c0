// Pictures gathered into shared pages as they are drawn: many small pictures from one texture
// in one draw, every pixel as from their own textures, a picture changed later from its own,
// and the pages bounded.
#include "render/DrawnPictureAtlas.h"

#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "tests/render/RenderFixtures.h"

#include <memory>
#include <vector>

namespace
{
// A picture of its own colours: each pixel tells where it lies, the alpha varies.
std::unique_ptr<CBitmap> Picture(int width, int height, uint8_t seed)
{
    // Blue, green and red change with the seed and position, and alpha runs from 64 to 255.
    // Neighbouring pixels differ, so any pixel taken from the wrong place shows.
    auto bitmap = std::make_unique<CBitmap>();
    bitmap->Create(width, height, false, false);
    bitmap->Lock(nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* p = bitmap->LockedPixel(x, y);
            p[0] = uint8_t(seed + x * 7), p[1] = uint8_t(seed * 3 + y * 5), p[2] = uint8_t(x ^ y),
            p[3] = uint8_t(64 + (x + y) % 192);
        }
    bitmap->Unlock();
    return bitmap;
}

// Counts only the draw calls, not the state or clear calls around them.
size_t Draws(const qv::gfx::RecordingDevice& recorder)
{
    size_t draws = 0;
    for (const auto& call : recorder.Calls())
        draws += call.op == qv::gfx::RecordingDevice::Op::Draw;
    return draws;
}
} // namespace

using DrawnPictureAtlasTest = RecordingCoreTest;

TEST_F(DrawnPictureAtlasTest, PicturesPlacedOnceAreDrawnFromOnePageInOneDraw)
{
    std::vector<std::unique_ptr<CBitmap>> pictures;
    // The four pictures are 30, 40, 50 and 60 wide and 40 high, so all four fit on one page.
    for (int i = 0; i < 4; ++i)
        pictures.push_back(Picture(30 + 10 * i, 40, uint8_t(i * 50)));
    CDrawnPictureAtlas atlas;
    CGraphics g(kWidth, kHeight);
    g.BeginSprites();
    // Alternating pictures that overlap, as the tokens of a crowded map.
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < pictures.size(); ++i)
        {
            // Placing a picture that is already on a page adds nothing, as the single page below
            // shows.
            atlas.Place(*pictures[i]);
            g.DrawBitmap(pictures[i].get(), int(i) * 20 + round * 5, round * 30, 0xFFFFFFFF, nullptr);
        }
    g.EndSprites();
    EXPECT_EQ(atlas.PageCount(), 1u);
    // Twelve quads drawn in sprite mode from one shared texture become one draw call.
    EXPECT_EQ(Draws(*recorder), 1u);
    const auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 12u);
    for (const auto& quad : quads)
        EXPECT_EQ(quad.texture, quads[0].texture);
    // The shared texture is the page, not the first picture's own tile.
    EXPECT_NE(quads[0].texture, pictures[0]->Tile(0));
}

TEST_F(DrawnPictureAtlasTest, AChangedPictureIsDrawnFromItsOwnTextureUntilPlacedAgain)
{
    auto picture = Picture(20, 20, 9);
    CDrawnPictureAtlas atlas;
    atlas.Place(*picture);
    picture->Lock(nullptr);
    // Changing the picture after placing it leaves the copy on the page out of date, so drawing
    // uses the picture's own texture.
    picture->SetAlpha(3, 3, 17);
    picture->Unlock();
    CGraphics g(kWidth, kHeight);
    g.DrawBitmap(picture.get(), 0, 0, 0xFFFFFFFF, nullptr);
    g.EndSprites();
    ASSERT_EQ(recorder->Quads().size(), 1u);
    EXPECT_EQ(recorder->Quads()[0].texture, picture->Tile(0));
    recorder->ClearCalls();
    // Placing it again puts its current pixels on the page, and drawing uses the page once more.
    atlas.Place(*picture);
    g.DrawBitmap(picture.get(), 0, 0, 0xFFFFFFFF, nullptr);
    g.EndSprites();
    ASSERT_EQ(recorder->Quads().size(), 1u);
    EXPECT_NE(recorder->Quads()[0].texture, picture->Tile(0));
}

TEST_F(DrawnPictureAtlasTest, LargeTiledAndTooManyPicturesKeepTheirOwnTextures)
{
    CDrawnPictureAtlas atlas;
    // A picture one pixel over the largest side is not placed, and AtlasPage returns null.
    auto large = Picture(CDrawnPictureAtlas::kMaxSide + 1, 8, 1);
    atlas.Place(*large);
    POINT at{};
    EXPECT_FALSE(large->AtlasPage(at));
    auto tiled = std::make_unique<CBitmap>();
    // A tiled picture is not placed either, whatever its size.
    ASSERT_TRUE(tiled->Create(600, 100, false, true));
    atlas.Place(*tiled);
    EXPECT_FALSE(tiled->AtlasPage(at));
    EXPECT_EQ(atlas.PageCount(), 0u);
    // Pictures of the largest side: a page holds a square of them; the pages are bounded.
    const size_t perPage = size_t(CDrawnPictureAtlas::kPageSide / CDrawnPictureAtlas::kMaxSide) *
                           size_t(CDrawnPictureAtlas::kPageSide / CDrawnPictureAtlas::kMaxSide);
    std::vector<std::unique_ptr<CBitmap>> many;
    size_t placed = 0;
    // Three pictures more than all pages can hold are offered. They stay on their own textures
    // rather than adding a page past the limit.
    for (size_t i = 0; i < perPage * CDrawnPictureAtlas::kMaxPages + 3; ++i)
    {
        many.push_back(Picture(CDrawnPictureAtlas::kMaxSide, CDrawnPictureAtlas::kMaxSide, uint8_t(i)));
        atlas.Place(*many.back());
        placed += many.back()->AtlasPage(at) != nullptr;
    }
    EXPECT_EQ(atlas.PageCount(), CDrawnPictureAtlas::kMaxPages);
    EXPECT_EQ(placed, perPage * CDrawnPictureAtlas::kMaxPages);
    // Clearing the atlas returns every picture to its own texture.
    atlas.Clear();
    EXPECT_FALSE(many[0]->AtlasPage(at));
}

class DrawnPictureAtlasGlTest : public GlCoreTest
{
};

// On the OpenGL device every pixel is as drawn from the pictures' own textures.
TEST_F(DrawnPictureAtlasGlTest, PicturesFromThePageLeaveEveryPixelAsFromTheirOwnTextures)
{
    // Opens a real OpenGL device with a 160 by 120 back buffer to read pixels from.
    Open(160, 120);
    std::vector<std::unique_ptr<CBitmap>> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.push_back(Picture(17 + 9 * i, 23 + 4 * i, uint8_t(i * 40)));
    auto shoot = [&]
    {
        CGraphics g(160, 120);
        g.BeginDraw();
        g.Clear(0xFF203040);
        for (int round = 0; round < 2; ++round)
            for (size_t i = 0; i < pictures.size(); ++i)
                g.DrawBitmap(pictures[i].get(), int(i) * 25 + round * 11, round * 40 + int(i) * 3,
                             round ? 0x80FFC0A0u : 0xFFFFFFFFu, nullptr);
        g.EndDraw();
        std::vector<uint8_t> bgra;
        EXPECT_TRUE(device->ReadBackBuffer(qv::gfx::Rect{0, 0, 160, 120}, bgra));
        return bgra;
    };
    // The first shot is taken before anything is placed, so every picture comes from its own
    // texture, and the result is the reference.
    const std::vector<uint8_t> own = shoot();
    CDrawnPictureAtlas atlas;
    for (const auto& picture : pictures)
        atlas.Place(*picture);
    EXPECT_EQ(atlas.PageCount(), 1u);
    const std::vector<uint8_t> shared = shoot();
    // The comparison is byte for byte over the whole back buffer, including the second round drawn
    // overlapping with another colour.
    EXPECT_TRUE(shared == own);
}
