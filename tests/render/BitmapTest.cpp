// Bitmaps on the recording device: tiling, pixel order across tile borders, locks of
// areas, decoding rules, masks and their file names, rescale, rotation and render targets.
#include "render/Bitmap.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "render/Graphics.h"
#include "tests/gfx/TestPictures.h"
#include "tests/render/RenderFixtures.h"

#include <cmath>
#include <cstring>

using qv::gfx::Image;

namespace
{
// Packs a coordinate into an opaque pixel, with x shifted 12 bits up and y in the low 12 bits. Any
// two points with both x and y below 4096 get different values, so a pixel read back shows where
// it came from. For example, (3, 5) gives 0xFF003005.
uint32_t Code(int x, int y)
{
    return 0xFF000000u | (static_cast<uint32_t>(x) << 12) | static_cast<uint32_t>(y);
}

// Builds a picture in which every pixel holds Code of its own position. The tests read pixels back
// and compare them with Code to find any pixel that moved.
Image Coded(int width, int height)
{
    return qvtest::MakePicture(width, height, Code);
}

// Reads one pixel with its alpha and returns its four bytes as one number in host order. On a
// little-endian host the first byte (blue) becomes the low byte and alpha the top byte, as
// ColourAndAlphaByteOrder shows with 0x44332211.
uint32_t Read(CBitmap& bitmap, int x, int y)
{
    uint8_t p[4];
    bitmap.GetPixel(p, x, y, true);
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

using BitmapTest = RecordingCoreTest;

// A mask's tiles made away from the device (on another thread, say) hold the picture's red as
// their alpha across tile borders, and the bitmap takes them as they are; tiles that are not
// those of the size are refused.
TEST_F(BitmapTest, AMaskTakesTilePixelsMadeElsewhere)
{
    // 1100 splits into tiles 512, 512 and 76 wide, and 530 splits into 512 and 18 high. That gives
    // 3 by 2 tiles, and the sampled points sit on each side of both borders.
    const int width = 1100, height = 530;
    Image picture = Coded(width, height);
    // Overwrites byte 2 (red) with a pattern that changes with position, so that the mask's alpha
    // can be checked pixel by pixel.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.Row(y)[x * 4 + 2] = static_cast<uint8_t>((x * 7 + y * 3) % 251);
    CBitmap mask;
    ASSERT_EQ(mask.CreateFromTilePixels(width, height, CBitmap::MaskTilePixels(width, height, &picture)), 1);
    EXPECT_EQ(mask.TilesAcross(), 3);
    EXPECT_EQ(mask.TilesDown(), 2);
    ASSERT_TRUE(mask.Lock(nullptr));
    // Only alpha is expected, with the three colour bytes zero. At (600, 520) the alpha is (4200 +
    // 1560) % 251 = 238, read from the bottom-middle tile.
    for (auto [x, y] : {std::pair{0, 0}, {511, 511}, {512, 511}, {1099, 529}, {600, 520}})
        EXPECT_EQ(Read(mask, x, y), static_cast<uint32_t>((x * 7 + y * 3) % 251) << 24) << x << "," << y;
    mask.Unlock();

    CBitmap blank;
    // With no picture the tile pixels are all zero, so any pixel of the mask reads as 0.
    ASSERT_EQ(blank.CreateFromTilePixels(width, height, CBitmap::MaskTilePixels(width, height, nullptr)), 1);
    EXPECT_EQ(Read(blank, 700, 300), 0u);
    // Asking for tiles of a picture whose size does not match the one given yields no tiles at
    // all.
    EXPECT_TRUE(CBitmap::MaskTilePixels(width, height + 1, &picture).empty());
    // Tiles cut for 1100 wide are refused for a bitmap 1101 wide, and the create call returns 0.
    EXPECT_EQ(blank.CreateFromTilePixels(width + 1, height, CBitmap::MaskTilePixels(width, height, nullptr)),
              0);
}

TEST_F(BitmapTest, TilesCoverOddSizesWithTheRemainderLast)
{
    struct Case
    {
        int width, height;
        int across, down;
        int lastWidth, lastHeight;
    } cases[] = {
        {1300, 600, 3, 2, 276, 88}, {2049, 1000, 5, 2, 1, 488}, {512, 512, 1, 1, 512, 512},
        {513, 1, 2, 1, 1, 1},       {1, 1025, 1, 3, 1, 1},      {1024, 1023, 2, 2, 512, 511},
    };
    // Each case checks the tile grid and the size of the last tile. For 1300 by 600, 1300 - 2 *
    // 512 = 276 and 600 - 512 = 88. For 2049 by 1000, four full tiles leave 1 column and 1000 -
    // 512 = 488. A side of exactly 512 or 1024 leaves no short tile.
    for (const Case& c : cases)
    {
        CBitmap bitmap;
        ASSERT_EQ(bitmap.Create(c.width, c.height, false, true), 1) << c.width << "x" << c.height;
        EXPECT_EQ(bitmap.TilesAcross(), c.across);
        EXPECT_EQ(bitmap.TilesDown(), c.down);
        // Tiles are numbered row by row, so across * down - 1 is the bottom-right tile, the one
        // holding both remainders.
        const qv::gfx::Texture* last = bitmap.Tile(c.across * c.down - 1);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->Width(), c.lastWidth);
        EXPECT_EQ(last->Height(), c.lastHeight);
        // The first tile is full width unless the whole bitmap is narrower than 512.
        EXPECT_EQ(bitmap.Tile(0)->Width(), std::min(512, c.width));
        EXPECT_EQ(bitmap.GetKind(), CBitmap::KindManaged);
    }
}

TEST_F(BitmapTest, PixelsKeepTheirPlaceAcrossTileBorders)
{
    // 1030 by 520 gives 3 by 2 tiles, and the last column is only 6 pixels wide.
    Image image = Coded(1030, 520);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromImage(image, true));
    EXPECT_EQ(bitmap.TilesAcross(), 3);
    EXPECT_EQ(bitmap.TilesDown(), 2);
    EXPECT_EQ(bitmap.GetKind(), CBitmap::KindLoaded);
    ASSERT_TRUE(bitmap.Lock(nullptr));
    // The sampled columns and rows each fall on the last pixel of one tile and the first pixel of
    // the next.
    for (int y : {0, 1, 510, 511, 512, 513, 519})
        for (int x : {0, 511, 512, 1023, 1024, 1029})
            EXPECT_EQ(Read(bitmap, x, y), Code(x, y)) << x << "," << y;
    bitmap.Unlock();
    // The tile holds the same pixel at its own coordinates.
    uint32_t v;
    // Tile 1 * 3 + 2 is row 1, column 2, starting at (1024, 512). Its rows are 6 pixels wide, so
    // row 3, column 5 lies (3 * 6 + 5) * 4 bytes in, which is picture pixel (1029, 515).
    std::memcpy(&v, bitmap.Tile(1 * 3 + 2)->Pixels() + (3 * 6 + 5) * 4, 4);
    EXPECT_EQ(v, Code(1024 + 5, 512 + 3));
}

TEST_F(BitmapTest, LockingAnAreaTouchesOnlyTheTilesItMeets)
{
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromImage(Coded(1300, 600), true));
    // The area covers x 500 to 519 in the top row of tiles. It crosses the border at 512, so tiles
    // 0 and 1 are locked and the second row and third column are not.
    RECT area{500, 10, 520, 20};
    ASSERT_TRUE(bitmap.Lock(&area));
    EXPECT_TRUE(bitmap.Tile(0)->IsLocked());
    EXPECT_TRUE(bitmap.Tile(1)->IsLocked());
    EXPECT_FALSE(bitmap.Tile(2)->IsLocked());
    EXPECT_FALSE(bitmap.Tile(3)->IsLocked());
    EXPECT_EQ(Read(bitmap, 505, 15), Code(505, 15));
    EXPECT_EQ(Read(bitmap, 515, 12), Code(515, 12));
    EXPECT_EQ(Read(bitmap, 1100, 15), 0u); // a tile that is not locked reads nothing
    EXPECT_EQ(Read(bitmap, 1000, 15), 0u); // nor does a locked tile beyond the area
    EXPECT_EQ(Read(bitmap, 499, 15), 0u);  // before the locked area of a locked tile
    bitmap.SetAlpha(1000, 15, 7);          // and writes there are dropped
    // The colour is written as 0x00BBGGRR, so 0x11 becomes red. Alpha is not touched.
    bitmap.SetColor(515, 12, 0x00332211);
    bitmap.Unlock();
    ASSERT_TRUE(bitmap.Lock(nullptr));
    // Read shows bytes as A R G B from high to low: the colour written as 0x00332211 comes back as
    // 0xFF112233, keeping the FF alpha that Code gave.
    EXPECT_EQ(Read(bitmap, 515, 12), 0xFF112233u);
    // The alpha stays at Code's 0xFF, which shows that the SetAlpha outside the locked area
    // changed nothing.
    EXPECT_EQ(bitmap.GetAlpha(1000, 15), 0xFF);
    // Coordinates left of or past the bitmap read as zero rather than reaching another pixel.
    EXPECT_EQ(Read(bitmap, -1, 0), 0u);
    EXPECT_EQ(Read(bitmap, 1300, 0), 0u);
    bitmap.Unlock();
}

TEST_F(BitmapTest, ColourAndAlphaByteOrder)
{
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(4, 4, false, false), 1);
    ASSERT_TRUE(bitmap.Lock(nullptr));
    bitmap.SetColor(1, 2, 0xAA112233); // 0x00BBGGRR, the top byte ignored
    bitmap.SetAlpha(1, 2, 0x44);
    uint8_t p[4];
    bitmap.GetPixel(p, 1, 2, false);
    EXPECT_EQ(p[0], 0x11); // blue
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x33); // red
    EXPECT_EQ(p[3], 0);    // no alpha unless asked
    // Colour and alpha written separately combine into one pixel: alpha 0x44 on top, then red
    // 0x33, green 0x22 and blue 0x11.
    EXPECT_EQ(Read(bitmap, 1, 2), 0x44332211u);
    bitmap.FillAlpha(9);
    EXPECT_EQ(bitmap.GetAlpha(3, 3), 9);
    // Clearing zeroes alpha as well as colour, so the whole pixel reads as 0.
    bitmap.ClearPixels();
    EXPECT_EQ(Read(bitmap, 1, 2), 0u);
    bitmap.Unlock();
}

TEST_F(BitmapTest, LargePicturesAreBroughtDownUnlessFullSize)
{
    struct Case
    {
        int width, height;
        bool fullSize;
        int expectWidth, expectHeight;
        bool tiled;
    } cases[] = {
        {2049, 1000, false, 2048, 999, false}, {1000, 2049, false, 999, 2048, false},
        {2048, 700, false, 2048, 700, false},  {2049, 1000, true, 2049, 1000, true},
        {4100, 1, false, 2048, 1, false}, // never a side of 0
    };
    // Without full size, the longer side is brought down to 2048 and the other side is scaled with
    // it. 1000 * 2048 / 2049 is about 999.5, and it becomes 999. For 4100 by 1 the scaled height
    // would be 0.5, which is kept at 1. A picture that fits is not tiled.
    for (const Case& c : cases)
    {
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadFromImage(Coded(c.width, c.height), c.fullSize));
        EXPECT_EQ(bitmap.GetWidth(), c.expectWidth);
        EXPECT_EQ(bitmap.GetHeight(), c.expectHeight);
        // More than one tile only happens when a picture over 2048 is kept at full size.
        EXPECT_EQ(bitmap.TilesAcross() * bitmap.TilesDown() > 1, c.tiled);
    }
    // A picture exactly 2048 wide is taken as it is, pixel for pixel.
    CBitmap exact;
    ASSERT_TRUE(exact.LoadFromImage(Coded(2048, 3), false));
    ASSERT_TRUE(exact.Lock(nullptr));
    EXPECT_EQ(Read(exact, 2047, 2), Code(2047, 2));
    exact.Unlock();
}

TEST_F(BitmapTest, DecodingGoesByContent)
{
    qvtest::TempDir dir;
    // A PNG is written under a name ending in .jpg, so loading works only if the format is judged
    // from the bytes.
    ASSERT_TRUE(qv::gfx::SaveImagePng(Coded(6, 5), dir / "portrait.jpg"));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromFile(dir / "portrait.jpg", false));
    EXPECT_EQ(bitmap.GetWidth(), 6);
    std::string bytes = qvtest::ReadFile(dir / "portrait.jpg");
    CBitmap fromMemory;
    EXPECT_TRUE(fromMemory.LoadFromMemory(bytes.data(), bytes.size(), false));
    // Bytes that are not a picture make the load fail rather than give an empty bitmap.
    EXPECT_FALSE(fromMemory.LoadFromMemory("not a picture", 13, false));
}

TEST_F(BitmapTest, MasksTakeAlphaFromRedAndStayInsideTheCampaign)
{
    qvtest::TempDir campaign;
    // Red is set to x * 50 + y, for example 152 at (3, 2), to become the mask's alpha.
    Image source = Coded(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            source.Row(y)[x * 4 + 2] = static_cast<uint8_t>(x * 50 + y);
    ASSERT_TRUE(qv::CreateFolders(campaign / "masks"));
    ASSERT_TRUE(qv::gfx::SaveImagePng(source, campaign / "masks/m.png"));
    CBitmap mask;
    // The colour argument is 0x00BBGGRR, so 0x000000FF paints every mask pixel red, the byte that
    // reads as 0x00FF0000.
    ASSERT_TRUE(mask.LoadMask(campaign.Path(), "masks/m.png", 0x000000FF, true));
    ASSERT_TRUE(mask.Lock(nullptr));
    EXPECT_EQ(Read(mask, 3, 2), (static_cast<uint32_t>(3 * 50 + 2) << 24) | 0x00FF0000u);
    mask.Unlock();

    // The "saved" folder was never made by the test, so saving creates the folders under the
    // campaign that the name needs.
    ASSERT_TRUE(mask.SaveMask(campaign.Path(), "saved/again.png"));
    CBitmap again;
    ASSERT_TRUE(again.LoadMask(campaign.Path(), "saved/again.png", 0x00FFFFFF, false));
    ASSERT_TRUE(again.Lock(nullptr));
    EXPECT_EQ(again.GetAlpha(3, 2), 3 * 50 + 2);
    again.Unlock();

    // A name that climbs out of the campaign, an absolute path and an empty name are each refused
    // by both save and load.
    for (const char* hostile : {"../outside.png", "/etc/passwd", "a/../../b.png", ""})
    {
        EXPECT_FALSE(mask.SaveMask(campaign.Path(), hostile)) << hostile;
        EXPECT_FALSE(again.LoadMask(campaign.Path(), hostile, 0, false)) << hostile;
    }
    std::string bytes = qvtest::ReadFile(campaign / "masks/m.png");
    CBitmap fromMemory;
    // With colour 0x00010203 the pixels get blue 01, green 02 and red 03, which read as
    // 0x00030201. Alpha at (1, 0) is the source red, 1 * 50 + 0 = 50.
    ASSERT_TRUE(fromMemory.CreateMaskFromMemory(bytes.data(), bytes.size(), 0x00010203));
    ASSERT_TRUE(fromMemory.Lock(nullptr));
    EXPECT_EQ(Read(fromMemory, 1, 0), (50u << 24) | 0x00030201u);
    fromMemory.Unlock();
}

TEST_F(BitmapTest, ResizeBlendsColourAndRefusesNothingSizes)
{
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(2, 1, false, false), 1);
    ASSERT_TRUE(bitmap.Lock(nullptr));
    bitmap.SetColor(0, 0, 0x00000000);
    // 0xC8 is 200 in each channel, so blending with the black pixel should give 100.
    bitmap.SetColor(1, 0, 0x00C8C8C8);
    bitmap.Unlock();
    // A zero or negative side is refused before anything is changed.
    EXPECT_FALSE(bitmap.Resize(0, 4));
    EXPECT_FALSE(bitmap.Resize(4, -2));
    ASSERT_TRUE(bitmap.Resize(4, 1));
    EXPECT_EQ(bitmap.GetWidth(), 4);
    ASSERT_TRUE(bitmap.Lock(nullptr));
    uint8_t p[4];
    EXPECT_EQ(bitmap.GetPixel(p, 0, 0, true)[2], 0);
    EXPECT_EQ(bitmap.GetPixel(p, 1, 0, true)[2], 100); // half way between 0 and 200
    EXPECT_EQ(bitmap.GetPixel(p, 1, 0, true)[3], 0);   // alpha is left to the caller
    bitmap.Unlock();

    CBitmap tiled;
    ASSERT_EQ(tiled.Create(600, 10, false, true), 1);
    // A tiled bitmap cannot be resized, even to a smaller single-tile size.
    EXPECT_FALSE(tiled.Resize(10, 10));
}

TEST_F(BitmapTest, RotationGrowsTheBitmapAndRefusesNonFiniteAngles)
{
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromImage(Coded(3, 2), false));
    // Angles that are not finite are refused.
    EXPECT_FALSE(bitmap.Rotate(NAN));
    EXPECT_FALSE(bitmap.Rotate(INFINITY));
    // A quarter turn of 3 by 2 would fit in 2 by 3, but the result is 4 by 5, so the rotated
    // picture gets a larger frame.
    ASSERT_TRUE(bitmap.Rotate(90));
    EXPECT_EQ(bitmap.GetWidth(), 4);
    EXPECT_EQ(bitmap.GetHeight(), 5);
    ASSERT_TRUE(bitmap.Lock(nullptr));
    int opaque = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x)
            opaque += bitmap.GetAlpha(x, y) == 0xFF;
    EXPECT_GE(opaque, 6); // every source pixel lands somewhere
    bitmap.Unlock();
}

TEST_F(BitmapTest, RenderTargetsAreBoundedAndDrawnThroughTheirContext)
{
    CBitmap big;
    // A render target wider than 2048 is refused with 0 instead of being tiled.
    EXPECT_EQ(big.CreateRenderTarget(2049, 16), 0);
    CBitmap plain;
    ASSERT_EQ(plain.Create(4, 4, false, false), 1);
    // Only a render target hands out a drawing context.
    EXPECT_EQ(plain.GetGraphics(), nullptr);

    CBitmap target;
    ASSERT_EQ(target.CreateRenderTarget(8, 8), 1);
    EXPECT_EQ(target.GetKind(), CBitmap::KindRenderTarget);
    ASSERT_NE(target.GetGraphics(), nullptr);
    // Taking the context binds the target's single tile as the device's render target, and
    // ReleaseGraphics unbinds it.
    EXPECT_EQ(recorder->RenderTarget(), target.Tile(0));
    target.GetGraphics()->Clear(0xFF123456);
    target.ReleaseGraphics();
    EXPECT_EQ(recorder->RenderTarget(), nullptr);
    ASSERT_TRUE(target.Lock(nullptr));
    EXPECT_EQ(Read(target, 7, 7), 0xFF123456u);
    target.Unlock();

    CBitmap copy;
    // Copying a render target copies its pixels into a managed bitmap, so the copy is not itself a
    // render target.
    ASSERT_TRUE(copy.CopyFrom(target));
    ASSERT_TRUE(copy.Lock(nullptr));
    EXPECT_EQ(Read(copy, 3, 3), 0xFF123456u);
    copy.Unlock();
    EXPECT_EQ(copy.GetKind(), CBitmap::KindManaged);

    // A lost device drops the textures and frees the device's render target. The reset rebuilds
    // them at the bitmap's recorded size.
    target.OnDeviceLost();
    EXPECT_FALSE(target.HasTextures());
    EXPECT_EQ(recorder->LiveRenderTargets(), 0);
    target.OnDeviceReset();
    EXPECT_TRUE(target.HasTextures());
    EXPECT_EQ(target.GetWidth(), 8);
}

// A picture drawn while the frame draws under a clip (a window's, as the chat draws its
// picture): the clip lies in the frame's pixels, not the picture's, and comes back after it.
TEST_F(BitmapTest, ARenderTargetIsDrawnWholeWhileTheFrameDrawsUnderAClip)
{
    CGraphics frame(kWidth, kHeight);
    // The frame's clip is set in frame pixels, well outside an 8 by 8 target. If it were applied
    // to the target, nothing would be drawn there.
    frame.PushClip(RECT{100, 100, 110, 110});
    CBitmap target;
    ASSERT_EQ(target.CreateRenderTarget(8, 8), 1);
    ASSERT_NE(target.GetGraphics(), nullptr);
    // While the target's context is held, the scissor is the whole target rather than the frame's
    // clip.
    EXPECT_EQ(recorder->EffectiveScissor(), (RECT{0, 0, 8, 8}));
    target.GetGraphics()->Clear(0xFF123456);
    target.ReleaseGraphics();
    ASSERT_TRUE(target.Lock(nullptr));
    EXPECT_EQ(Read(target, 0, 0), 0xFF123456u);
    EXPECT_EQ(Read(target, 7, 7), 0xFF123456u);
    target.Unlock();
    // Once the target is released, the scissor is the frame's clip again.
    EXPECT_EQ(recorder->EffectiveScissor(), (RECT{100, 100, 110, 110}));
    frame.PopClip();
}

TEST_F(BitmapTest, CopyFromTakesTheSourceSizeAndMakesTheTilesItLacks)
{
    struct Case
    {
        const char* what;
        int width, height;
        bool tiled;       // this picture before the copy
        int fromW, fromH; // the source, tiled when over 512
    } cases[] = {
        {"single to tiled", 10, 10, false, 1300, 600},
        {"tiled to single", 1300, 600, true, 30, 20},
        {"fewer tiles to more", 600, 100, true, 1100, 700},
        {"a turned token back to its picture", 40, 30, false, 30, 20},
    };
    // Each case starts the copy at a size and tiling different from the source's, and expects the
    // copy to take on the source's size and tile grid.
    for (const Case& c : cases)
    {
        CBitmap source;
        ASSERT_TRUE(source.LoadFromImage(Coded(c.fromW, c.fromH), true)) << c.what;
        CBitmap copy;
        ASSERT_EQ(copy.Create(c.width, c.height, false, c.tiled), 1) << c.what;
        ASSERT_TRUE(copy.CopyFrom(source)) << c.what;
        EXPECT_EQ(copy.GetWidth(), c.fromW) << c.what;
        EXPECT_EQ(copy.GetHeight(), c.fromH) << c.what;
        EXPECT_EQ(copy.TilesAcross(), source.TilesAcross()) << c.what;
        EXPECT_EQ(copy.TilesDown(), source.TilesDown()) << c.what;
        ASSERT_TRUE(copy.Lock(nullptr)) << c.what;
        // The corners and the middle of the bottom row are checked, so each case reaches pixels in
        // more than one tile when the source is tiled.
        for (auto [x, y] :
             {std::pair{0, 0}, {c.fromW - 1, c.fromH - 1}, {c.fromW / 2, c.fromH - 1}, {c.fromW - 1, 0}})
            EXPECT_EQ(Read(copy, x, y), Code(x, y)) << c.what << " at " << x << "," << y;
        copy.Unlock();
    }
}

// A picture made from others is filled tile by tile: only the tiles drawn or read are made,
// each once, and again after it was marked stale; what is read is what the source gave.
TEST_F(BitmapTest, AComposedPictureMakesOnlyTheTilesItNeedsWhenItNeedsThem)
{
    // Every tile request is recorded, and generation is added to every pixel the source gives,
    // which shows whether a read came from an old or a new fill.
    std::vector<RECT> asked;
    int generation = 0;
    CBitmap composed;
    // The source fills only the area it is asked for. Row y goes at (y - top) * pitch bytes and
    // column x at (x - left) * 4 bytes, in the tile's own coordinates.
    ASSERT_TRUE(composed.CreateComposed(1100, 700,
                                        [&](const RECT& area, uint8_t* to, size_t pitch)
                                        {
                                            asked.push_back(area);
                                            for (int y = area.top; y < area.bottom; ++y)
                                                for (int x = area.left; x < area.right; ++x)
                                                {
                                                    const uint32_t v = Code(x, y) + uint32_t(generation);
                                                    std::memcpy(to + size_t(y - area.top) * pitch +
                                                                    size_t(x - area.left) * 4,
                                                                &v, 4);
                                                }
                                        }));
    ASSERT_EQ(composed.TilesAcross(), 3);
    ASSERT_EQ(composed.TilesDown(), 2);
    // Creating the picture asks for no tiles.
    EXPECT_TRUE(asked.empty());

    // Locking a one-pixel area makes only the tile holding that pixel. If the lock fails, 0 is
    // returned.
    auto readOne = [&](int x, int y)
    {
        RECT one{x, y, x + 1, y + 1};
        uint32_t v = 0;
        if (composed.Lock(&one))
        {
            v = Read(composed, x, y);
            composed.Unlock();
        }
        return v;
    };
    // Draws the whole picture through a clip, so only the tiles that meet the clip should be asked
    // for.
    auto draw = [&](const RECT& clip)
    {
        CGraphics graphics(1100, 700);
        graphics.BeginDraw();
        graphics.DrawBitmap(&composed, 0, 0, 0xFFFFFFFF, &clip);
        graphics.EndDraw();
    };
    draw(RECT{10, 10, 500, 500});
    ASSERT_EQ(asked.size(), 1u);
    // The clip lies inside tile 0, so only that tile is filled, and it is filled whole.
    EXPECT_TRUE(asked[0] == (RECT{0, 0, 512, 512}));
    draw(RECT{10, 10, 500, 500});
    // A tile already made is not asked for again.
    EXPECT_EQ(asked.size(), 1u);

    // Read in the last tile: made then, and what the source gave.
    EXPECT_EQ(readOne(1099, 699), Code(1099, 699));
    ASSERT_EQ(asked.size(), 2u);
    // The last tile is asked for only up to the picture's edge, 76 by 188.
    EXPECT_TRUE(asked[1] == (RECT{1024, 512, 1100, 700}));

    // Marked stale across two tiles: each is made anew when next needed, from the source as it
    // is then.
    generation = 1;
    // Marking tiles stale asks for nothing at once. Tiles are remade only when next drawn or read.
    composed.MarkStale(RECT{500, 100, 520, 110});
    EXPECT_EQ(asked.size(), 2u);
    draw(RECT{0, 0, 1100, 700});
    // A full draw needs all 6 tiles. Tile 5 is still fresh, so five requests are added: stale tile
    // 0, stale tile 1, and tiles 2, 3 and 4, which were never made. That takes the count from 2 to
    // 7.
    ASSERT_EQ(asked.size(), 7u);
    EXPECT_EQ(readOne(505, 105), Code(505, 105) + 1);
    EXPECT_EQ(readOne(515, 105), Code(515, 105) + 1);
    // Tile 5 was not stale, so it still holds generation 0, and reading it asks for nothing.
    EXPECT_EQ(readOne(1099, 699), Code(1099, 699));
    EXPECT_EQ(asked.size(), 7u);
}
