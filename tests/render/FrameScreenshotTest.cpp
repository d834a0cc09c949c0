// Real frames under a virtual display with Mesa's software OpenGL: the desktop frame, tinted
// bitmaps, lines, rectangles and text in fonts from the glyph font tool, compared with a
// reference picture; dirty rectangles and device recovery on the real device.
#include "database/DataNode.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/Graphics.h"
#include "render/PictureAtlas.h"
#include "render/RenderFrame.h"
#include "render/TextState.h"
#include "tests/render/RenderFixtures.h"
#include "tests/support/PictureDifference.h"

#include <cmath>
#include <cstring>

using qv::gfx::Image;

namespace
{
// The window frame is drawn at {40,40,360,260}, inside this target.
constexpr int kShotWidth = 400, kShotHeight = 300;

// Writes one pixel in B, G, R, A byte order at byte x*4 of row y, and alpha defaults to opaque.
void Put(Image& image, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    uint8_t* p = image.Row(y) + x * 4;
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
}

Image BlankImage(int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    // Every byte is zero, so each pixel starts as transparent black. The width is widened to
    // size_t before the multiply.
    image.bgra.assign(static_cast<size_t>(width) * height * 4, 0);
    return image;
}

// A 48x48 frame picture: bevelled 12-pixel border pieces around a 24x24 woven middle.
Image FramePicture()
{
    Image image = BlankImage(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
        {
            // edge is the distance to the nearest side, so the border is the 12 pixels where it is
            // below 12, matching the 12-pixel pieces in the framedef.
            int edge = std::min(std::min(x, y), std::min(47 - x, 47 - y));
            if (edge < 12)
            {
                // The outer two rings get 200 and rings 10 and 11 get 70. The rings between cycle
                // through 140, 128 and 116: edge 2 gives 116, edge 3 gives 140 and edge 4 gives
                // 128.
                int light = edge < 2 ? 200 : edge > 9 ? 70 : 140 - (edge % 3) * 12;
                // The corner pixel (0,0) has light 200, which gives red 160, green 110 and blue
                // 60. The spot checks against the desktop tint rely on these values.
                Put(image, x, y, static_cast<uint8_t>(light * 0.8), static_cast<uint8_t>(light * 0.55),
                    static_cast<uint8_t>(light * 0.3));
            }
            else
            {
                bool weave = ((x / 4) + (y / 4)) % 2 == 0;
                Put(image, x, y, weave ? 226 : 214, weave ? 212 : 198, weave ? 170 : 160);
            }
        }
    return image;
}

// A round token: white, with a soft edge and a transparent outside.
Image Token(int size)
{
    Image image = BlankImage(size, size);
    float r = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            float d = std::hypot(x + 0.5f - r, y + 0.5f - r);
            // Alpha is 1 for pixels at least a pixel inside the radius, falls to 0 across the last
            // pixel and stays 0 outside.
            float a = std::clamp(r - d, 0.0f, 1.0f);
            // The shade falls from 255 at the centre to 165 once d reaches 15.
            uint8_t shade = static_cast<uint8_t>(255 - std::min(90.0f, d * 6));
            Put(image, x, y, shade, shade, shade, static_cast<uint8_t>(a * 255));
        }
    return image;
}

RulesetFiles FilesFrom(std::map<std::string, std::string>& files)
{
    // The lookup holds the map by reference, so the map must outlive the returned files; Scene
    // keeps both together. The second callback is null, so no file use is recorded.
    return RulesetFiles{[&files](const std::string& name) -> std::optional<std::string>
                        {
                            auto it = files.find(name);
                            return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
                        },
                        nullptr};
}

class Scene
{
public:
    Scene()
    {
        // The frame picture is encoded to PNG in memory and served under the name that the
        // framedef uses.
        files["frames/desktop.png"] = *qv::gfx::EncodeImagePng(FramePicture());
        files["fonts/sans13.qvf"] = qvtest::ReadFile(qv::InstallFolder() + "fonts/sans13.qvf");
        files["fonts/serifbold20.qvf"] = qvtest::ReadFile(qv::InstallFolder() + "fonts/serifbold20.qvf");
        RulesetFiles access = FilesFrom(files);
        // The rect values read as x, y, width, height: topright 36,0,12,12 covers the picture's
        // last 12 columns.
        std::unique_ptr<CDataNode> frameXml(ParseXmlText(
            "<framedef name=\"desktop\"><bitmap file=\"frames/desktop.png\"/>"
            "<topleft rect=\"0,0,12,12\"/><top rect=\"12,0,24,12\"/><topright rect=\"36,0,12,12\"/>"
            "<left rect=\"0,12,12,24\"/><middle rect=\"12,12,24,24\"/><right rect=\"36,12,12,24\"/>"
            "<bottomleft rect=\"0,36,12,12\"/><bottom rect=\"12,36,24,12\"/><bottomright "
            "rect=\"36,36,12,12\"/>"
            "</framedef>",
            "base.xml", nullptr));
        // EXPECT rather than ASSERT is used because a constructor cannot return early; a failed
        // load still lets the test run on.
        EXPECT_EQ(frame.Load(frameXml.get(), access), 0);
        std::unique_ptr<CDataNode> sansXml(ParseXmlText(
            "<font name=\"sans\"><qvffile name=\"fonts/sans13.qvf\"/><color>#202020</color></font>",
            "base.xml", nullptr));
        EXPECT_EQ(sans.Load(sansXml.get(), access), 0);
        std::unique_ptr<CDataNode> serifXml(ParseXmlText(
            "<font name=\"title\"><file>fonts/serifbold20.qvf</file><color>7A1E12</color></font>", "base.xml",
            nullptr));
        EXPECT_EQ(serif.Load(serifXml.get(), access), 0);
        Image picture = Token(32);
        // The token has no file: it is loaded from the image made in memory.
        EXPECT_TRUE(token.LoadFromImage(picture, false));
    }

    void Draw(CGraphics& g)
    {
        // A window: the same frame, tinted, over the desktop.
        frame.Draw(g, RECT{40, 40, 360, 260}, 0xFFB0C8FF, nullptr);
        // The title is drawn in serif. PushFont saves serif while sans draws the body lines, and
        // PopFont restores serif.
        g.SetFont(&serif);
        const char* title = "Quorvik";
        g.DrawText(60, 52, title, int(std::strlen(title)));
        g.PushFont();
        g.SetFont(&sans);
        const char* lines[] = {"Frames, bitmaps, lines and text.", "Caf\xe9 au lait: 3 \x80, 12 gp \xd7 2."};
        g.DrawText(60, 84, lines[0], int(std::strlen(lines[0])));
        g.DrawTextColor(60, 102, lines[1], int(std::strlen(lines[1])), 0xFF1D5A1D);
        // The 80x20 clip cuts the repeated first line short on the right.
        RECT clip{60, 120, 140, 140};
        g.DrawTextClipped(60, 122, &clip, lines[0], int(std::strlen(lines[0])));
        g.PopFont();

        uint32_t tints[] = {0xFFFFFFFF, 0xFFFF6040, 0xFF40A0FF, 0xC060FF60};
        // Tokens go at x 200, 236, 272 and 308 on y 120. The red-tinted second token's centre is
        // (252,136), which the first test checks.
        for (int i = 0; i < 4; ++i)
            g.DrawBitmap(&token, 200 + i * 36, 120, tints[i], nullptr);
        g.DrawBitmapScaled(&token, 200, 160, 1.5f, 0xFFFFD040, nullptr);
        g.DrawBitmapRotated(&token, 260, 160, 1.0f, 0.6f, 0xFFFF80FF, nullptr);

        g.DrawRect(60, 150, 180, 200, 0x60FF8000, true); // 0xAABBGGRR: translucent blue
        g.DrawRect(60, 150, 180, 200, 0x00000000, false);
        g.DrawLine(60, 210, 180, 240, 0x000000C0, 1.0f, nullptr);
        g.DrawLine(60, 240, 180, 210, 0x00008000, 3.0f, nullptr);
        POINT zigzag[] = {{200, 240}, {220, 215}, {240, 240}, {260, 215}, {280, 240}};
        g.DrawPolyline(zigzag, 5, 0x00A02060, 2.0f, nullptr);
        g.DrawEllipse(300, 205, 350, 245, 0x00206020, 1.0f, nullptr);
        g.DrawArc(325, 225, 12, 0.0f, 3.14159f, 0x000000FF, 2.0f, nullptr);
    }

    std::map<std::string, std::string> files;
    CBitmapFrame frame;
    CTextState sans, serif;
    CBitmap token;
};

Image Screenshot(qv::gfx::Device& device)
{
    // The image is sized from the device, and its pixels are then replaced by the readback.
    Image shot = BlankImage(device.BackBufferWidth(), device.BackBufferHeight());
    std::vector<uint8_t> bgra;
    EXPECT_TRUE(device.ReadBackBuffer(RECT{0, 0, shot.width, shot.height}, bgra));
    shot.bgra = bgra;
    // Alpha is forced to 255 so that neither the saved file nor the comparison depends on the back
    // buffer's alpha.
    for (size_t i = 3; i < shot.bgra.size(); i += 4)
        shot.bgra[i] = 255; // the picture as the window shows it
    return shot;
}

class FrameScreenshotTest : public GlCoreTest
{
protected:
    void SetUp() override
    {
        Open(kShotWidth, kShotHeight);
        // Open can skip the test or fail it; in that case no scene is built and no layers are set.
        if (IsSkipped() || HasFatalFailure())
            return;
        scene = std::make_unique<Scene>();
        // These settings go into process-wide singletons that every RenderFrame call below uses.
        CFrameLayers& layers = CFrameLayers::Instance();
        layers.SetDesktopFrame(&scene->frame);
        layers.SetDesktopTint([] { return 0xFFE8E0D0u; });
        layers.Set(FrameLayer::Windows, [this](CGraphics& g) { scene->Draw(g); });
    }
    void TearDown() override
    {
        // The base tear-down runs while the scene's pictures still exist, and the scene is
        // released only after it.
        GlCoreTest::TearDown();
        scene.reset();
    }
    std::unique_ptr<Scene> scene;
};
} // namespace

TEST_F(FrameScreenshotTest, WholeFrameMatchesTheReferencePicture)
{
    // Invalidating with null marks the whole window, so RenderFrame draws everything and returns
    // 1.
    CDXCore::Instance().Invalidate(nullptr);
    ASSERT_EQ(RenderFrame(), 1);
    Image shot = Screenshot(*device);
    std::string actualPath = qv::InstallFolder() + "frame-actual.png";
    ASSERT_TRUE(qv::gfx::SaveImagePng(shot, actualPath));

    std::string referencePath = qvtest::SourceDir() + "tests/render/reference/frame.png";
    // With this variable set, the shot overwrites the reference before the reference is read, so
    // the comparison then matches.
    if (std::getenv("QV_UPDATE_REFERENCE"))
    {
        ASSERT_TRUE(qv::gfx::SaveImagePng(shot, referencePath));
    }
    std::optional<Image> reference = qv::gfx::DecodeImageFile(referencePath);
    ASSERT_TRUE(reference) << referencePath;
    ASSERT_EQ(reference->width, shot.width);
    ASSERT_EQ(reference->height, shot.height);
    // 24 is passed as ComparePictures' tolerance. The check below then allows at most 600
    // differing pixels, one in 200 of the 120000.
    const qvtest::PictureDifference difference = qvtest::ComparePictures(shot, *reference, 24);
    const int pixels = shot.width * shot.height;
    EXPECT_LE(difference.differing, pixels / 200) << "see " << actualPath;
    EXPECT_LE(difference.meanWorst, 1.5) << "see " << actualPath;

    // Spot checks that do not depend on the reference: the desktop frame's tinted corner,
    // the translucent blue rectangle over the window's middle, a tinted token's centre.
    auto at = [&](int x, int y) { return shot.Pixel(x, y) & 0xFFFFFF; };
    // This is the desktop frame's corner, light 200, multiplied by the desktop tint's channels
    // 0xE8, 0xE0 and 0xD0. Red, for example, is 160*232/255, about 145.6.
    uint32_t corner = at(0, 0);
    EXPECT_NEAR(int(corner >> 16), 200 * 0.8 * 0xE8 / 255, 1.0);
    EXPECT_NEAR(int((corner >> 8) & 0xFF), 200 * 0.55 * 0xE0 / 255, 1.0);
    EXPECT_NEAR(int(corner & 0xFF), 200 * 0.3 * 0xD0 / 255, 1.0);
    // (120,175) lies inside the filled rectangle 60..180 by 150..200, over the window.
    uint32_t blue = at(120, 175);
    EXPECT_GT(blue & 0xFF, (blue >> 16) & 0xFF);
    uint32_t red = at(36 + 200 + 16, 136);
    EXPECT_GT((red >> 16) & 0xFF, red & 0xFF);
}

// The frame's pieces and the token from an atlas, as the ruleset's frames and icons are drawn:
// every pixel as from their own textures, in fewer draws; without the atlas again, the same.
TEST_F(FrameScreenshotTest, TheAtlasDrawsEveryPixelAsThePicturesOwnTextures)
{
    auto shoot = [&](long& draws)
    {
        // Only the draw calls of this one full frame are counted.
        const long before = device->DrawCalls();
        CDXCore::Instance().Invalidate(nullptr);
        EXPECT_EQ(RenderFrame(), 1);
        draws = device->DrawCalls() - before;
        return Screenshot(*device);
    };
    long ownDraws = 0, atlasDraws = 0, againDraws = 0;
    const Image own = shoot(ownDraws);
    CPictureAtlas atlas;
    // The atlas holds the frame and the token, and all of it must fit on a single page.
    atlas.Build({&scene->frame}, {&scene->token});
    ASSERT_EQ(atlas.PageCount(), 1u);
    const Image fromAtlas = shoot(atlasDraws);
    atlas.Clear();
    const Image again = shoot(againDraws);
    int differing = 0;
    for (int y = 0; y < kShotHeight; ++y)
        for (int x = 0; x < kShotWidth; ++x)
            differing += fromAtlas.Pixel(x, y) != own.Pixel(x, y);
    EXPECT_EQ(differing, 0);
    if (differing)
        qv::gfx::SaveImagePng(fromAtlas, qv::InstallFolder() + "frame-atlas.png");
    EXPECT_LT(atlasDraws, ownDraws);
    // After Clear, the pictures draw from their own textures again, with both the same pixels and
    // the same draw count as before the atlas.
    EXPECT_TRUE(again.bgra == own.bgra);
    EXPECT_EQ(againDraws, ownDraws);
}

TEST_F(FrameScreenshotTest, InvalidationsBetweenFramesRedrawOnlyTheirUnion)
{
    CDXCore& core = CDXCore::Instance();
    core.Invalidate(nullptr);
    ASSERT_EQ(RenderFrame(), 1);
    Image before = Screenshot(*device);

    // The scene changes everywhere, but only two small areas are invalidated.
    CFrameLayers::Instance().Set(FrameLayer::Windows,
                                 [](CGraphics& g) { g.DrawRect(0, 0, kShotWidth, kShotHeight, 0x000000FF, true); });
    // a and b do not touch. The redraw covers their bounding rectangle {20,30,130,90}, including
    // the gap between them.
    RECT a{20, 30, 50, 60}, b{100, 40, 130, 90};
    core.Invalidate(&a);
    core.Invalidate(&b);
    ASSERT_EQ(RenderFrame(), 1);
    // With nothing left invalid, the next frame draws nothing and returns 0.
    EXPECT_EQ(RenderFrame(), 0);
    Image after = Screenshot(*device);
    RECT united{20, 30, 130, 90};
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < kShotHeight; ++y)
        for (int x = 0; x < kShotWidth; ++x)
        {
            bool inside = x >= united.left && x < united.right && y >= united.top && y < united.bottom;
            if (inside)
                changedInside += after.Pixel(x, y) == 0xFFFF0000u;
            else
                changedOutside += after.Pixel(x, y) != before.Pixel(x, y);
        }
    // The united area is 110 by 60, so all 6600 pixels in it must be red.
    EXPECT_EQ(changedInside, united.Width() * united.Height());
    EXPECT_EQ(changedOutside, 0);
}

TEST_F(FrameScreenshotTest, DeviceLossOnTheRealDeviceBringsRenderTargetsBack)
{
    CBitmap target;
    // This creates a 20x10 render target; the call returns 1 on success.
    ASSERT_EQ(target.CreateRenderTarget(20, 10), 1);
    // paint clears the target to the given colour, then fills its left five columns with green.
    auto paint = [&](uint32_t colour)
    {
        CGraphics* g = target.GetGraphics();
        ASSERT_NE(g, nullptr);
        g->BeginDraw();
        g->Clear(colour);
        g->DrawRect(0, 0, 5, 10, 0x0000FF00, true);
        g->EndDraw();
        target.ReleaseGraphics();
    };
    auto read = [&](int x, int y)
    {
        uint8_t p[4] = {};
        EXPECT_TRUE(target.Lock(nullptr));
        target.GetPixel(p, x, y, true);
        target.Unlock();
        uint32_t v;
        // The four bytes that GetPixel wrote are copied into the value in memory order.
        std::memcpy(&v, p, 4);
        return v;
    };
    paint(0xFF0000FF);
    EXPECT_EQ(read(10, 5), 0xFF0000FFu);
    EXPECT_EQ(read(2, 5), 0xFF00FF00u);

    // Loss is forced at the next present, and the poison colour is what a recovered target holds.
    device->SetPoisonColour(0xFFFF00FFu);
    device->ForceLostAtNextPresent();
    CDXCore::Instance().Invalidate(nullptr);
    ASSERT_EQ(RenderFrame(), 1);
    EXPECT_FALSE(CDXCore::Instance().IsResetting());
    // The target survives the loss as the one live render target, but its pixels are lost: it
    // reads as the poison colour until it is painted again.
    EXPECT_EQ(device->LiveRenderTargets(), 1);
    EXPECT_EQ(read(10, 5), 0xFFFF00FFu);
    paint(0xFF0000FF);
    EXPECT_EQ(read(10, 5), 0xFF0000FFu);
    // The frame after the recovery draws the whole window again, the desktop included.
    ASSERT_EQ(RenderFrame(), 1);
    // Row 5 belongs to the desktop frame. A non-zero pixel there shows that the whole window was
    // redrawn, not only the invalid areas.
    EXPECT_NE(Pixel(200, 5), 0u);
}
