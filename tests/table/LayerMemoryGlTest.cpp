// What a shown map keeps on the real OpenGL device (Xvfb, Mesa): the composite is held by the
// device alone once drawn, and its pixels come back whole when read; the drawing keeps its
// pixels where strokes are painted, and the device shows what they change.
#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/Window.h"
#include "render/Graphics.h"
#include "table/PictureLayer.h"
#include "tests/support/PinLibraries.h"
#include "tests/table/ImageFixtures.h"
#include "table/LayerFileReader.h"

#include <cstdlib>

using namespace imagetest;
using qvtest::Argb;

namespace
{
class LayerMemoryGl : public ImageTest
{
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        CDXCore::Instance().ReleaseDevice();
        std::string error;
        ASSERT_TRUE(m_window.Create("layer memory test", 320, 240, true, &error)) << error;
        qvtest::PinLoadedLibraries();
        ASSERT_EQ(CDXCore::Instance().Initialize([&](const CDXCore::PresentParameters&)
                                                 { return qv::gfx::CreateGlDevice(m_window); },
                                                 320, 240),
                  0);
    }

    // One frame drawing the layers whole, scaled down as a map shown at its smallest.
    static void DrawLayers(CImageValue& image)
    {
        CGraphics graphics(320, 240);
        graphics.BeginDraw();
        graphics.DrawBitmapScaled(image.GetComposite(), 0, 0, 0.25f, 0xFFFFFFFF, nullptr);
        if (image.GetDrawing())
            graphics.DrawBitmapScaled(image.GetDrawing(), 0, 0, 0.25f, 0xFFFFFFFF, nullptr);
        graphics.EndDraw();
        // What the device gathered is drawn before the frame is read.
        std::vector<uint8_t> frame;
        CDXCore::Instance().Device()->ReadBackBuffer(qv::gfx::Rect{0, 0, 1, 1}, frame);
    }

    static int TilesWithCopies(const CBitmap* layer)
    {
        int count = 0;
        for (int i = 0; i < layer->TilesAcross() * layer->TilesDown(); ++i)
            count += layer->Tile(i)->Pixels() != nullptr;
        return count;
    }

    qv::Window m_window;
};
} // namespace

TEST_F(LayerMemoryGl, TheCompositeIsHeldByTheDeviceAloneAndTheDrawingWhereItIsPainted)
{
    // Three tiles across and two down, each pixel coded by its place.
    const int width = 1100, height = 700;
    auto colour = [](int x, int y) { return Argb(255, x & 0xFF, y & 0xFF, (x ^ y) >> 3 & 0xFF); };
    WritePicture("images/big.png", width, height, colour);
    WriteLayer("maskedimages/big.png", width, height, [](int x, int) { return x < 600 ? 255 : 0; });
    auto ink = [](int x, int y) { return (x + y) % 7 == 0 ? 200 : 0; };
    WriteLayer("drawings/big.png", width, height, ink);
    CImageValue& image = Image();
    image.SetFileNames("images/big.png", "maskedimages/big.png", "drawings/big.png");
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    // The map shows once its picture is read.
    CLayerFileReader::Instance().Finish();
    ASSERT_TRUE(image.GetComposite() && image.GetDrawing());
    DrawLayers(image);
    EXPECT_EQ(TilesWithCopies(image.GetComposite()), 0);
    const int drawingTiles = image.GetDrawing()->TilesAcross() * image.GetDrawing()->TilesDown();
    EXPECT_EQ(TilesWithCopies(image.GetDrawing()), drawingTiles);

    struct Case
    {
        int x, y;
        uint32_t composite;
    } cases[] = {
        {0, 0, colour(0, 0)}, {599, 3, colour(599, 3)}, {513, 600, colour(513, 600)},
        {514, 600, colour(514, 600)},
        // Hidden by the mask: the game master sees it at a quarter.
        {600, 3, colour(600, 3) & 0x40FFFFFF}, {1099, 699, colour(1099, 699) & 0x40FFFFFF},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(PixelAt(image.GetComposite(), c.x, c.y), c.composite) << c.x << "," << c.y;
        EXPECT_EQ(AlphaAt(image.GetDrawing(), c.x, c.y), ink(c.x, c.y)) << c.x << "," << c.y;
    }
    // A snapshot's slice of rows across two rows of tiles is read whole.
    const int top = 500, rows = 100;
    std::vector<uint8_t> slice(size_t(width) * rows);
    ASSERT_TRUE(image.CopyLayerRows(ImageLayerDrawing, top, rows, width, height, slice.data()));
    int wrong = 0;
    for (int y = top; y < top + rows; ++y)
        for (int x = 0; x < width; ++x)
            wrong += slice[size_t(y - top) * width + x] != ink(x, y);
    EXPECT_EQ(wrong, 0);
    // The saved file keeps new ink and the old.
    image.DrawInkLine(1000, 100, 1050, 100, 255);
    DrawLayers(image);
    EXPECT_EQ(TilesWithCopies(image.GetDrawing()), drawingTiles);
    image.DetachControl(&view);
    CLayerFileWriter::Instance().Finish();
    CBitmap saved;
    ASSERT_TRUE(saved.LoadMask(campaign, "drawings/big.png", 0, true));
    EXPECT_EQ(AlphaAt(&saved, 1020, 100), 255);
    for (const Case& c : cases)
        EXPECT_EQ(AlphaAt(&saved, c.x, c.y), ink(c.x, c.y)) << c.x << "," << c.y;
}

TEST_F(LayerMemoryGl, APictureAloneIsHeldByTheDeviceAloneAndComesBackWholeForAMask)
{
    const int width = 1100, height = 700;
    auto colour = [](int x, int y) { return Argb(255, x & 0xFF, y & 0xFF, (x ^ y) >> 3 & 0xFF); };
    WritePicture24("images/big.png", width, height, colour);
    CImageValue& image = Image();
    image.SetFileNames("images/big.png", nullptr, nullptr);
    image.SetGrid(100, 0, 0);
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    // The map shows once its picture is read.
    CLayerFileReader::Instance().Finish();
    DrawLayers(image);
    EXPECT_EQ(TilesWithCopies(image.GetComposite()), 0);
    EXPECT_FALSE(image.GetPicture()->HoldsPixels());
    // The mask hides everything: the game master sees the picture's own colours at a quarter,
    // under the grid's lines too, now drawn elsewhere.
    image.SetGrid(100, 50, 50);
    image.CreateMask();
    DrawLayers(image);
    EXPECT_TRUE(image.GetPicture()->HoldsPixels());
    const POINT points[] = {{0, 0}, {100, 100}, {100, 7}, {513, 600}, {1099, 699}, {600, 200}};
    for (POINT p : points)
        EXPECT_EQ(PixelAt(image.GetComposite(), p.x, p.y), colour(p.x, p.y) & 0x40FFFFFF) << p.x << "," << p.y;
    image.DetachControl(&view);
}
