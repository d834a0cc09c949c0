// What maps, tokens and pointers draw with, on the real device and on the recording one: wide
// antialiased lines, ellipses and arcs, scaled and rotated bitmaps, sampling filters chosen per
// draw, and clips that cut lines, text and bitmaps at the pixel.
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "tests/gfx/TestPictures.h"
#include "tests/render/RenderFixtures.h"

#include <cmath>

using qv::gfx::Filter;

namespace
{
constexpr int kMapWidth = 160, kMapHeight = 120;
constexpr uint32_t kBackground = 0xFF000000;

uint8_t Red(uint32_t argb)
{
    return static_cast<uint8_t>(argb >> 16);
}
uint8_t Blue(uint32_t argb)
{
    return static_cast<uint8_t>(argb);
}

std::unique_ptr<CBitmap> Picture(int width, int height, const std::function<uint32_t(int, int)>& argb)
{
    auto bitmap = std::make_unique<CBitmap>();
    EXPECT_TRUE(bitmap->LoadFromImage(qvtest::MakePicture(width, height, argb), true));
    return bitmap;
}

class MapDrawingGlTest : public GlCoreTest
{
protected:
    void SetUp() override
    {
        Open(kMapWidth, kMapHeight);
        if (!device)
            return;
        device->SetDepthState(false, false);
        graphics = std::make_unique<CGraphics>(kMapWidth, kMapHeight);
        graphics->BeginDraw();
        graphics->Clear(kBackground);
    }
    void TearDown() override
    {
        if (graphics)
            graphics->EndDraw();
        graphics.reset();
        GlCoreTest::TearDown();
    }
    // Ends the batch so that the pixels are in the back buffer.
    uint32_t At(int x, int y)
    {
        graphics->EndSprites();
        graphics->BeginSprites();
        return Pixel(x, y) | 0xFF000000u;
    }
    std::unique_ptr<CGraphics> graphics;
};

using MapDrawingRecordingTest = RecordingCoreTest;
} // namespace

TEST_F(MapDrawingGlTest, MagnifiedPicturesAreSharpWithPointSamplingAndBlendedOtherwise)
{
    // Two texels, black and white, shown eight times as large.
    auto bitmap = Picture(2, 1, [](int x, int) { return x ? 0xFFFFFFFFu : 0xFF000000u; });
    auto before = graphics->SetSampling({Filter::Point, Filter::Point});
    graphics->DrawBitmapScaled(bitmap.get(), 0, 0, 8.0f, 0xFFFFFFFF, nullptr);
    graphics->SetSampling(before);
    graphics->DrawBitmapScaled(bitmap.get(), 0, 20, 8.0f, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(At(7, 4), 0xFF000000u);
    EXPECT_EQ(At(8, 4), 0xFFFFFFFFu);
    // The texture's own filter is back: the middle is a blend.
    uint8_t middle = Red(At(8, 24));
    EXPECT_GT(middle, 0x20);
    EXPECT_LT(middle, 0xE0);
    EXPECT_EQ(device->GetSampling(), CGraphics::Sampling{});
}

TEST_F(MapDrawingGlTest, PushedClipsCutEveryKindOfDrawingAtThePixelAndNest)
{
    auto white = Picture(40, 40, [](int, int) { return 0xFFFFFFFFu; });
    graphics->PushClip(RECT{20, 20, 100, 80});
    graphics->PushClip(RECT{0, 0, 60, 200}); // within the first: 20..60 across
    // A line 9 pixels wide across the whole target, in red (0xAABBGGRR).
    graphics->DrawLine(0, 50, kMapWidth, 50, 0x000000FF, 9.0f, nullptr);
    graphics->PopClip();
    // A rotated picture, whose own clip must not lift the pushed one.
    graphics->DrawBitmapRotated(white.get(), 70, 0, 1.0f, 0.3f, 0xFFFFFFFF, nullptr);
    graphics->PopClip();
    graphics->DrawLine(0, 100, kMapWidth, 100, 0x00FF0000, 3.0f, nullptr); // blue, unclipped

    EXPECT_EQ(At(19, 50), kBackground);
    EXPECT_EQ(At(20, 50), 0xFFFF0000u);
    EXPECT_EQ(At(59, 54), 0xFFFF0000u); // the whole width of the line, not its geometry cut
    EXPECT_EQ(At(60, 50), kBackground);
    EXPECT_EQ(At(80, 25), 0xFFFFFFFFu); // the picture inside the outer clip
    EXPECT_EQ(At(80, 15), kBackground); // and cut at its top
    EXPECT_EQ(At(5, 100), 0xFF0000FFu);
    EXPECT_EQ(graphics->CurrentClip(), (RECT{0, 0, kMapWidth, kMapHeight}));
}

TEST_F(MapDrawingGlTest, WideSlantedLinesHaveASolidCoreAndSoftEdges)
{
    graphics->DrawLine(10, 10, 110, 110, 0x00FFFFFF, 7.0f, nullptr);
    EXPECT_EQ(At(60, 60), 0xFFFFFFFFu);
    EXPECT_EQ(At(62, 58), 0xFFFFFFFFu); // 1.4 pixels off the middle: in the core
    // About 3.5 pixels off the middle: the fringe, neither line nor background.
    uint8_t edge = Red(At(63, 58));
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 0xFF);
    EXPECT_EQ(At(66, 54), kBackground);
}

TEST_F(MapDrawingGlTest, EllipsesAndArcsFollowTheirCircle)
{
    graphics->DrawEllipse(20, 20, 80, 80, 0x000000FF, 3.0f, nullptr);
    // A quarter arc from the top clockwise to the right (angles from straight up).
    graphics->DrawArc(120, 60, 30, 0.0f, 1.5707963f, 0x00FF0000, 3.0f, nullptr);
    struct Case
    {
        int x, y;
        uint32_t colour;
    } cases[] = {
        {50, 20, 0xFFFF0000u},  {80, 50, 0xFFFF0000u}, {50, 80, 0xFFFF0000u}, {20, 50, 0xFFFF0000u},
        {50, 50, kBackground},  {120, 30, 0xFF0000FFu}, {150, 58, 0xFF0000FFu}, // just short of its end
        {120, 90, kBackground}, // the arc does not reach the bottom
        {90, 60, kBackground},  // nor the left
        {79, 50, 0xFFFF0000u},  {81, 50, 0xFFFF0000u}, // three pixels wide where segments meet
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(c.x, c.y), c.colour) << c.x << "," << c.y;

}

TEST_F(MapDrawingGlTest, ScaledAndRotatedPicturesTurnAboutTheirScaledCentre)
{
    // Left half red, right half blue; four times as large and a quarter turn clockwise about
    // the centre of the 16x8 result: red on top, blue below.
    auto bitmap = Picture(4, 2, [](int x, int) { return x < 2 ? 0xFFFF0000u : 0xFF0000FFu; });
    graphics->SetSampling({Filter::Point, Filter::Point});
    graphics->DrawBitmapRotated(bitmap.get(), 40, 40, 4.0f, 1.5707963f, 0xFFFFFFFF, nullptr);
    graphics->SetSampling({});
    // The centre is (48, 44); the turned picture spans 44..52 across and 36..52 down.
    EXPECT_EQ(At(48, 39), 0xFFFF0000u);
    EXPECT_EQ(At(48, 49), 0xFF0000FFu);
    EXPECT_EQ(At(42, 44), kBackground);
    EXPECT_EQ(At(54, 44), kBackground);
}

TEST_F(MapDrawingRecordingTest, SamplingIsRecordedPerDrawAndClipsNestAndRestore)
{
    auto bitmap = std::make_unique<CBitmap>();
    bitmap->Create(8, 8, false, false);
    CGraphics g(kWidth, kHeight);
    g.BeginDraw();
    g.DrawBitmap(bitmap.get(), 0, 0, 0xFFFFFFFF, nullptr);
    auto before = g.SetSampling({Filter::Point, std::nullopt}); // the flush draws the first
    g.DrawBitmap(bitmap.get(), 10, 0, 0xFFFFFFFF, nullptr);
    g.SetSampling({std::nullopt, Filter::Point});
    g.DrawBitmap(bitmap.get(), 20, 0, 0xFFFFFFFF, nullptr);
    g.SetSampling(before);
    g.PushClip(RECT{5, 5, 50, 50});
    g.PushClip(RECT{-100, 10, 30, 300});
    g.DrawBitmap(bitmap.get(), 30, 0, 0xFFFFFFFF, nullptr);
    g.PopClip();
    g.DrawBitmapRotated(bitmap.get(), 40, 0, 1.0f, 0.5f, 0xFFFFFFFF, nullptr);
    g.PopClip();
    g.DrawLine(0, 0, 10, 10, 0, 1.0f, nullptr);
    g.PushClip(RECT{100, 100, 90, 90}); // empty: nothing shows
    g.DrawLine(0, 0, 10, 10, 0, 1.0f, nullptr);
    g.PopClip();
    g.EndDraw();

    auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 4u); // the quad at x 30 lies outside the nested clip (5..30)
    struct Case
    {
        Filter minify, magnify;
        RECT scissor;
    } cases[] = {
        {Filter::Linear, Filter::Linear, RECT{0, 0, kWidth, kHeight}},
        {Filter::Point, Filter::Linear, RECT{0, 0, kWidth, kHeight}},
        {Filter::Linear, Filter::Point, RECT{0, 0, kWidth, kHeight}},
        {Filter::Linear, Filter::Linear, RECT{5, 5, 50, 50}}, // the rotated quad, within the outer clip
    };
    for (size_t i = 0; i < quads.size(); ++i)
    {
        EXPECT_EQ(quads[i].minify, cases[i].minify) << i;
        EXPECT_EQ(quads[i].magnify, cases[i].magnify) << i;
        EXPECT_EQ(quads[i].scissor, cases[i].scissor) << i;
    }
    auto lines = recorder->ColourDraws();
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(recorder->EffectiveScissor(), (RECT{0, 0, kWidth, kHeight}));
}

TEST_F(MapDrawingGlTest, AMapChangedAfterItWasDrawnShowsTheChangeInEveryTile)
{
    // A map's composite: 768x576, so tiles of 512 and 256 across. It is drawn, then a grid
    // line is written into both tile columns, then it is drawn again: the new pixels show.
    const uint32_t meadow = 0xFF729A54;
    auto map = Picture(768, 576, [&](int, int) { return meadow; });
    auto drawAt = [&](int x) { graphics->DrawBitmap(map.get(), x, 0, 0xFFFFFFFF, nullptr); };
    drawAt(0);
    ASSERT_EQ(At(48, 10), meadow);
    struct Case
    {
        int mapX, drawnAt, screenX;
    } cases[] = {{48, 0, 48}, {528, -480, 48}, {720, -680, 40}};
    const RECT column{48, 0, 721, 576};
    ASSERT_TRUE(map->Lock(&column));
    for (const Case& c : cases)
        for (int y = 0; y < 576; ++y)
            map->SetColor(c.mapX, y, 0x000000FF); // red
    map->Unlock();
    for (const Case& c : cases)
    {
        graphics->Clear(kBackground);
        drawAt(c.drawnAt);
        EXPECT_EQ(At(c.screenX, 10), 0xFFFF0000u) << c.mapX;
        EXPECT_EQ(At(c.screenX + 1, 10), meadow) << c.mapX;
    }
}
