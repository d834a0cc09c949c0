// The OpenGL backend under a real (virtual) display: clears, sprites with tints and alpha,
// the scissor, render targets and read-back, with exact pixel values.
#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/LineDrawer.h"
#include "platform/gfx/SpriteBatch.h"
#include "platform/gfx/gl/GlSwapHistory.h"
#include "platform/sdl/Window.h"
#include "tests/support/PinLibraries.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

using namespace qv::gfx;

namespace
{
class GlDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        std::string error;
        ASSERT_TRUE(window.Create("gfx test", 64, 48, true, &error)) << error;
        qvtest::PinLoadedLibraries();
        DeviceCreation made = CreateGlDevice(window);
        ASSERT_EQ(made.failure, kCreateOk);
        device = std::move(made.device);
        ASSERT_EQ(device->BackBufferWidth(), 64);
        device->SetDepthState(false, false);
    }

    uint32_t Pixel(int x, int y)
    {
        std::vector<uint8_t> bgra;
        EXPECT_TRUE(device->ReadBackBuffer(Rect{x, y, x + 1, y + 1}, bgra));
        uint32_t v = 0;
        std::memcpy(&v, bgra.data(), 4);
        return v;
    }

    std::unique_ptr<Texture> Solid(int w, int h, uint32_t argb, Pool pool = Pool::Managed)
    {
        auto texture = device->CreateTexture(w, h, pool);
        int pitch;
        uint8_t* p = texture->Lock(nullptr, &pitch);
        for (int i = 0; i < w * h; ++i)
            std::memcpy(p + i * 4, &argb, 4);
        texture->Unlock();
        return texture;
    }

    qv::Window window;
    std::unique_ptr<Device> device;
};
} // namespace

TEST_F(GlDeviceTest, SpritesTintBlendAndDiscardTransparentTexels)
{
    device->Clear(nullptr, 0xFF000080, true, true);
    auto texture = Solid(4, 4, 0xFFFFFFFF);
    int pitch;
    uint8_t* p = texture->Lock(nullptr, &pitch);
    std::memset(p, 0, 4); // top-left texel fully transparent
    uint32_t half = 0x80FF0000;
    std::memcpy(p + 4, &half, 4); // its right neighbour half-transparent red
    texture->Unlock();

    SpriteBatch sprites(*device);
    sprites.Begin();
    sprites.Draw(*texture, nullptr, 10, 20, 0xFF00FF00); // green tint
    sprites.Draw(*texture, nullptr, 30, 20, 0xFFFFFFFF);
    sprites.End();

    EXPECT_EQ(Pixel(10, 20), 0xFF000080u); // discarded: background stays
    EXPECT_EQ(Pixel(11, 21), 0xFF00FF00u); // white tinted green
    EXPECT_EQ(Pixel(13, 23), 0xFF00FF00u);
    EXPECT_EQ(Pixel(14, 23), 0xFF000080u); // right and bottom edges exclusive
    EXPECT_EQ(Pixel(13, 24), 0xFF000080u);
    uint32_t blended = Pixel(31, 20); // half red over navy
    EXPECT_NEAR(static_cast<int>((blended >> 16) & 0xFF), 128, 2);
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), 64, 2);
}

// Quads of three textures, half of them translucent, overlapping here and there: batched by
// texture they leave every pixel as when each is drawn on its own, in fewer draws.
TEST_F(GlDeviceTest, SpritesBatchedByTextureLeaveEveryPixelAsDrawnOneByOne)
{
    std::unique_ptr<Texture> textures[] = {Solid(6, 6, 0xFFC02020), Solid(5, 7, 0x80208020),
                                           Solid(9, 4, 0xC02040E0)};
    struct Sprite
    {
        int texture, x, y;
        uint32_t tint;
    };
    std::vector<Sprite> sprites;
    for (int i = 0; i < 60; ++i)
        sprites.push_back(
            Sprite{(i * 7) % 3, (i * 13) % 58, (i * 11 + i / 5) % 44, i % 2 ? 0xFFFFFFFFu : 0x90FFC080u});
    auto paint = [&](bool oneByOne)
    {
        device->Clear(nullptr, 0xFF101010, true, true);
        const long before = device->DrawCalls();
        SpriteBatch batch(*device);
        batch.Begin();
        for (const Sprite& sprite : sprites)
        {
            batch.Draw(*textures[sprite.texture], nullptr, float(sprite.x), float(sprite.y), sprite.tint);
            if (oneByOne)
                batch.Flush();
        }
        batch.End();
        std::vector<uint8_t> bgra;
        EXPECT_TRUE(device->ReadBackBuffer(Rect{0, 0, 64, 48}, bgra));
        return std::make_pair(bgra, device->DrawCalls() - before);
    };
    auto [separate, separateDraws] = paint(true);
    auto [batched, batchedDraws] = paint(false);
    EXPECT_TRUE(batched == separate);
    EXPECT_EQ(separateDraws, 60);
    EXPECT_LT(batchedDraws, 30);
}

TEST_F(GlDeviceTest, FrameScissorKeepsTheRestOfTheBackBuffer)
{
    device->Clear(nullptr, 0xFF0000FF, true, true);
    Rect dirty{10, 5, 20, 15};
    device->SetFrameScissor(&dirty);
    device->Clear(nullptr, 0xFFFF0000, true, false);
    auto texture = Solid(64, 48, 0xFF00FF00);
    SpriteBatch sprites(*device);
    Rect source{0, 0, 5, 48};
    sprites.Draw(*texture, &source, 0, 0, 0xFFFFFFFF);
    sprites.Flush();
    device->SetFrameScissor(nullptr);
    EXPECT_EQ(Pixel(9, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(10, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(19, 14), 0xFFFF0000u);
    EXPECT_EQ(Pixel(20, 14), 0xFF0000FFu);
    EXPECT_EQ(Pixel(2, 2), 0xFF0000FFu); // the sprite lay outside the scissor
    EXPECT_EQ(device->Present(&dirty), DeviceResult::Ok);
    EXPECT_EQ(Pixel(12, 7), 0xFFFF0000u); // present leaves the back buffer as it was
}

TEST_F(GlDeviceTest, RenderTargetsDrawReadBackAndKeepRowOrder)
{
    auto target = device->CreateTexture(8, 6, Pool::RenderTarget);
    ASSERT_TRUE(target);
    ASSERT_TRUE(device->SetRenderTarget(target.get()));
    device->Clear(nullptr, 0xFF102030, true, false);
    auto red = Solid(8, 2, 0xFFFF0000);
    SpriteBatch sprites(*device);
    sprites.Draw(*red, nullptr, 0, 0, 0xFFFFFFFF); // the top two rows
    sprites.Flush();
    ASSERT_TRUE(device->SetRenderTarget(nullptr));

    int pitch;
    const uint8_t* p = target->Lock(nullptr, &pitch);
    ASSERT_NE(p, nullptr);
    uint32_t top, bottom;
    std::memcpy(&top, p, 4);
    std::memcpy(&bottom, p + 5 * pitch, 4);
    target->Unlock();
    EXPECT_EQ(top, 0xFFFF0000u);
    EXPECT_EQ(bottom, 0xFF102030u);

    device->Clear(nullptr, 0xFF000000, true, true);
    sprites.Draw(*target, nullptr, 4, 4, 0xFFFFFFFF);
    sprites.Flush();
    EXPECT_EQ(Pixel(4, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(4, 9), 0xFF102030u);
}

// A render target is drawn on the device: it holds no copy of its pixels until it is locked,
// and it starts transparent black all the same.
TEST_F(GlDeviceTest, ARenderTargetStartsTransparentWithoutACopyOfItsOwn)
{
    auto target = device->CreateTexture(8, 6, Pool::RenderTarget);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Pixels(), nullptr);
    device->Clear(nullptr, 0xFF405060, true, true);
    SpriteBatch sprites(*device);
    sprites.Draw(*target, nullptr, 2, 2, 0xFFFFFFFF);
    sprites.Flush();
    EXPECT_EQ(Pixel(2, 2), 0xFF405060u);
    EXPECT_EQ(Pixel(9, 7), 0xFF405060u);

    int pitch;
    const uint8_t* p = target->Lock(nullptr, &pitch);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
        {
            uint32_t v = 1;
            std::memcpy(&v, p + y * pitch + x * 4, 4);
            EXPECT_EQ(v, 0u) << x << "," << y;
        }
    target->Unlock();
    EXPECT_NE(target->Pixels(), nullptr);
}

TEST_F(GlDeviceTest, OutlineOfTenPixelsTouchesZeroToNine)
{
    device->Clear(nullptr, 0xFF000000, true, true);
    LineDrawer lines(*device);
    lines.SetAntialias(true);
    PointF outline[5] = {{0, 0}, {0, 9}, {9, 9}, {9, 0}, {0, 0}};
    lines.Draw(outline, 5, 0xFFFFFFFF);
    for (int i = 0; i <= 9; ++i)
    {
        EXPECT_EQ(Pixel(0, i), 0xFFFFFFFFu) << i;
        EXPECT_EQ(Pixel(9, i), 0xFFFFFFFFu) << i;
        EXPECT_EQ(Pixel(i, 0), 0xFFFFFFFFu) << i;
        EXPECT_EQ(Pixel(i, 9), 0xFFFFFFFFu) << i;
    }
    EXPECT_EQ(Pixel(10, 5), 0xFF000000u);
    EXPECT_EQ(Pixel(5, 10), 0xFF000000u);
    EXPECT_EQ(Pixel(1, 1), 0xFF000000u);
}

TEST_F(GlDeviceTest, ResetResizesTheBackBuffer)
{
    EXPECT_EQ(device->Reset(100, 70), DeviceResult::Ok);
    EXPECT_EQ(device->BackBufferWidth(), 100);
    std::vector<uint8_t> bgra;
    EXPECT_TRUE(device->ReadBackBuffer(Rect{0, 0, 100, 70}, bgra));
    EXPECT_FALSE(device->ReadBackBuffer(Rect{0, 0, 101, 70}, bgra));
}

TEST(GlDeviceExit, PicturesAndDeviceOutlivingTheWindowAreHarmless)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    auto window = std::make_unique<qv::Window>();
    std::string error;
    ASSERT_TRUE(window->Create("exit order", 32, 32, true, &error)) << error;
    qvtest::PinLoadedLibraries();
    DeviceCreation made = CreateGlDevice(*window);
    ASSERT_TRUE(made.device);
    auto managed = made.device->CreateTexture(8, 8, Pool::Managed);
    auto target = made.device->CreateTexture(8, 8, Pool::RenderTarget);
    window.reset(); // the context goes first, as it may at exit
    managed.reset();
    made.device.reset();
    target.reset();
    SUCCEED();
}

// The device learns how the window's buffers are swapped without swapping the window's own:
// each swap of it would copy the whole window before the first frame. Mesa's software driver
// keeps the window's buffer after a swap: one of the learning frames would be left in it.
TEST(GlDeviceSetUp, LearnsTheSwapsWithoutDrawingIntoTheWindow)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    qv::Window window;
    std::string error;
    ASSERT_TRUE(window.Create("set-up", 32, 32, true, &error)) << error;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    DeviceCreation made = CreateGlDevice(window);
    ASSERT_EQ(made.failure, kCreateOk);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint32_t v = 0;
    glReadPixels(5, 5, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &v);
    // As drawn, or black where the driver gives the window a fresh buffer when the context
    // comes back to it.
    const uint32_t held = v & 0xFFFFFF;
    EXPECT_TRUE(held == 0x00FF00u || held == 0) << std::hex << held;
}

TEST(WindowContent, FitKeepsTheAspectAndCentres)
{
    struct Case
    {
        int areaW, areaH, contentW, contentH;
        qv::Window::Area fit;
    } cases[] = {
        {1024, 768, 1024, 768, {0, 0, 1024, 768}},   {1920, 1080, 1024, 768, {240, 0, 1440, 1080}},
        {1280, 1024, 1024, 768, {0, 32, 1280, 960}}, {800, 400, 400, 300, {133, 0, 533, 400}},
        {640, 480, 1024, 768, {0, 0, 640, 480}},     {0, 0, 1024, 768, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        qv::Window::Area a = qv::Window::FitContent(c.areaW, c.areaH, c.contentW, c.contentH);
        EXPECT_EQ(a.x, c.fit.x) << c.areaW << "x" << c.areaH;
        EXPECT_EQ(a.y, c.fit.y) << c.areaW << "x" << c.areaH;
        EXPECT_EQ(a.width, c.fit.width) << c.areaW << "x" << c.areaH;
        EXPECT_EQ(a.height, c.fit.height) << c.areaW << "x" << c.areaH;
    }
}

TEST_F(GlDeviceTest, AWindowOfAnotherSizeShowsTheBackBufferScaledToFitAndMapsTheMouse)
{
    // As in full screen: the window grows, the back buffer keeps its size.
    device->Clear(nullptr, 0xFFFF0000, true, false);
    Rect corner{0, 0, 8, 6};
    device->Clear(&corner, 0xFF0000FF, true, false);
    window.SetClientSize(256, 96);
    window.Show();
    for (int i = 0; i < 20; ++i)
    {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    ASSERT_EQ(window.ClientWidth(), 256);
    ASSERT_EQ(window.ClientHeight(), 96);
    ASSERT_EQ(device->Present(nullptr), DeviceResult::Ok);
    glFinish();
    // 64x48 fits 256x96 as 128x96 at x 64. What the window shows: Mesa's software driver
    // keeps the window's own buffer after the swap.
    auto shown = [](int x, int y)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        uint32_t v = 0;
        glReadPixels(x, 96 - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &v);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(shown(10, 50), 0x000000u);  // the bar at the left
    EXPECT_EQ(shown(250, 50), 0x000000u); // and at the right
    EXPECT_EQ(shown(70, 4), 0x0000FFu);   // the blue corner, twice as large, from x 64
    EXPECT_EQ(shown(64 + 14, 10), 0x0000FFu);
    EXPECT_EQ(shown(64 + 18, 14), 0xFF0000u);
    EXPECT_EQ(shown(180, 90), 0xFF0000u);

    // The mouse at the window's (64 + 40, 20) is on the back buffer's (20, 10).
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = window.Id();
    motion.motion.x = 64 + 40;
    motion.motion.y = 20;
    motion.motion.xrel = 4;
    SDL_FlushEvent(SDL_MOUSEMOTION);
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    SDL_Event out{};
    ASSERT_EQ(SDL_PeepEvents(&out, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION), 1);
    EXPECT_EQ(out.motion.x, 20);
    EXPECT_EQ(out.motion.y, 10);
    EXPECT_EQ(out.motion.xrel, 2);
}

// Draws wait to be made as one while nothing changes between them; a texture whose pixels change
// in between must still show each draw its pixels of that moment.
// A frame's draws go to the driver together: what an opaque picture drawn later paints over
// (the desktop and a window's frame under a map) is not drawn, and every pixel stays as drawn
// one by one. The driver counts the pixels drawn.
TEST_F(GlDeviceTest, WhatLaterOpaqueDrawsPaintOverIsLeftOutAndEveryPixelStaysAsDrawn)
{
    auto opaque = [&](int w, int h, uint32_t seed)
    {
        std::vector<uint32_t> pixels(size_t(w) * size_t(h));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000u | uint32_t((i * 2654435761u + seed) & 0xFFFFFF);
        auto texture = device->CreateTexture(w, h, Pool::Managed);
        texture->Write(reinterpret_cast<const uint8_t*>(pixels.data()), size_t(w) * 4);
        EXPECT_TRUE(texture->IsOpaque());
        return texture;
    };
    std::unique_ptr<Texture> tiles[] = {opaque(8, 8, 11), opaque(8, 8, 23)};
    std::unique_ptr<Texture> desktop = Solid(16, 16, 0xC0406080), glass = Solid(4, 4, 0x80FF8000);
    for (auto& tile : tiles)
        tile->SetFilter(Filter::Point);
    // Drawn into the back buffer after a flush, or with every draw flushed alone; a few of the
    // map's tiles land on fractions of pixels, and a tile is shown through a narrow clip.
    auto paint = [&](bool oneByOne, unsigned query)
    {
        device->Clear(nullptr, 0xFF101010, true, true);
        std::vector<uint8_t> flush;
        device->ReadBackBuffer(Rect{0, 0, 1, 1}, flush);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        SpriteBatch batch(*device);
        batch.Begin();
        auto step = [&]
        {
            batch.Flush();
            if (oneByOne)
                device->ReadBackBuffer(Rect{0, 0, 1, 1}, flush);
        };
        batch.SetTransform(ScaleRotate(0, 0, 4.0f, 0, 0, 0));
        batch.Draw(*desktop, nullptr, 0, 0, 0xFFFFFFFF); // the whole back buffer
        batch.SetTransform(Affine2D{});
        step();
        batch.Draw(*glass, nullptr, 20, 20, 0xFFFFFFFF); // wholly under the map
        batch.Draw(*glass, nullptr, 2, 2, 0xFFFFFFFF);   // beside it
        step();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
            {
                batch.SetTransform(ScaleRotate(9.5f, 7.25f, 1.5f, 0, 0, 0));
                batch.Draw(*tiles[(row + column) % 2], nullptr, 9.5f + column * 8, 7.25f + row * 8,
                           0xFFFFFFFF);
                batch.SetTransform(Affine2D{});
                step();
            }
        const Rect clip{40, 30, 44, 46};
        device->SetClip(&clip);
        batch.Draw(*tiles[0], nullptr, 38, 30, 0xFFFFFFFF);
        batch.Draw(*tiles[1], nullptr, 38, 38, 0xFFFFFFFF);
        step();
        device->SetClip(nullptr);
        batch.Draw(*glass, nullptr, 30, 24, 0xFFFFFFFF); // over the map
        batch.End();
        std::vector<uint8_t> bgra;
        EXPECT_TRUE(device->ReadBackBuffer(Rect{0, 0, 64, 48}, bgra));
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        return std::make_pair(bgra, samples);
    };
    GLuint queries[2] = {};
    glGenQueries(2, queries);
    auto [alone, aloneSamples] = paint(true, queries[0]);
    auto [together, togetherSamples] = paint(false, queries[1]);
    glDeleteQueries(2, queries);
    EXPECT_TRUE(together == alone);
    // The map of 48 x 36 pixels at (9.5, 7.25) leaves out at least the desktop and the glass
    // below it.
    EXPECT_LE(togetherSamples + 46u * 34u, aloneSamples);
}

TEST_F(GlDeviceTest, ATextureChangedBetweenTwoDrawsShowsEachDrawItsPixelsOfThatMoment)
{
    device->Clear(nullptr, 0xFF000000, true, true);
    auto texture = Solid(4, 4, 0xFFFF0000);
    SpriteBatch sprites(*device);
    sprites.Draw(*texture, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.Flush();
    int pitch = 0;
    uint8_t* p = texture->Lock(nullptr, &pitch);
    const uint32_t green = 0xFF00FF00;
    for (int i = 0; i < 16; ++i)
        std::memcpy(p + i * 4, &green, 4);
    texture->Unlock();
    sprites.Draw(*texture, nullptr, 10, 0, 0xFFFFFFFF);
    sprites.Flush();
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(11, 1), 0xFF00FF00u);
}

// A picture the program only reads (a map's picture behind its composite, a mask) is never
// drawn: the driver holds nothing of it.
TEST_F(GlDeviceTest, APictureNeverDrawnTakesNoStorageFromTheDriver)
{
    auto texture = Solid(16, 8, 0xFF102030);
    auto storedWidth = [&]
    {
        GLint width = -1;
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->backendHandle));
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        return width;
    };
    EXPECT_EQ(storedWidth(), 0);
    SpriteBatch sprites(*device);
    sprites.Draw(*texture, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.Flush();
    EXPECT_EQ(Pixel(3, 3), 0xFF102030u);
    EXPECT_EQ(storedWidth(), 16);
}

// Each present copies to the window only what its buffer lacks: after presents of changed
// rectangles the window shows the whole back buffer, and where nothing changed the window's
// buffer is left alone (Mesa's software driver keeps the window's buffer after the swap).
TEST_F(GlDeviceTest, PresentsOfChangedRectanglesKeepTheWindowShowingTheWholeBackBuffer)
{
    window.Show();
    for (int i = 0; i < 20; ++i)
    {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    auto shown = [](int x, int y)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        uint32_t v = 0;
        glReadPixels(x, 48 - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &v);
        return v & 0xFFFFFF;
    };
    auto showsBackBuffer = [&]
    {
        std::vector<uint8_t> bgra;
        EXPECT_TRUE(device->ReadBackBuffer(Rect{0, 0, 64, 48}, bgra));
        int differing = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
            {
                uint32_t v = 0;
                std::memcpy(&v, bgra.data() + (size_t(y) * 64 + x) * 4, 4);
                differing += (v & 0xFFFFFF) != shown(x, y);
            }
        return differing;
    };
    device->Clear(nullptr, 0xFFFF0000, true, false);
    ASSERT_EQ(device->Present(nullptr), DeviceResult::Ok);
    const Rect changes[] = {{2, 3, 10, 9}, {30, 20, 40, 44}, {0, 40, 64, 48}, {50, 0, 64, 12}, {5, 5, 6, 6}};
    uint32_t colour = 0xFF00FF00;
    for (const Rect& change : changes)
    {
        device->Clear(&change, colour, true, false);
        colour = 0xFF000000u | ((colour * 7 + 0x1F3D5B) & 0xFFFFFF);
        ASSERT_EQ(device->Present(&change), DeviceResult::Ok);
        glFinish();
        EXPECT_EQ(showsBackBuffer(), 0) << change.left << "," << change.top;
    }
    // A mark in the window's own buffer outside the next change stays: only the change is copied.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(60, 48 - 1 - 44, 1, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const Rect change{0, 0, 4, 4};
    device->Clear(&change, 0xFF808080, true, false);
    ASSERT_EQ(device->Present(&change), DeviceResult::Ok);
    glFinish();
    EXPECT_EQ(shown(60, 44), 0x0000FFu);
    EXPECT_EQ(shown(1, 1), 0x808080u);
}

// What each of the window's buffers lacks: with the buffer holding the last frame only the
// change is copied; with one holding the frame before, that frame's change as well; a buffer not
// yet written since the history began, or of an age not known, gets everything.
TEST(GlSwapHistory, CopiesWhatTheWindowsNextBufferLacks)
{
    const Rect whole{0, 0, 100, 100};
    const Rect a{0, 0, 10, 10}, b{50, 50, 60, 60}, c{20, 0, 30, 5};
    struct Case
    {
        int age;
        Rect expected[4];
    };
    const Case cases[] = {
        {1, {whole, b, c, a}},
        {2, {whole, whole, Union(c, b), Union(a, c)}},
        {3, {whole, whole, whole, Union(Union(a, c), b)}},
        {0, {whole, whole, whole, whole}},
        {4, {whole, whole, whole, whole}},
    };
    for (const Case& test : cases)
    {
        GlSwapHistory history;
        const Rect changes[] = {a, b, c, a};
        for (int frame = 0; frame < 4; ++frame)
        {
            EXPECT_EQ(history.RegionToCopy(changes[frame], whole, test.age), test.expected[frame])
                << "age " << test.age << ", frame " << frame;
            history.Presented(changes[frame]);
        }
        history.Forget();
        EXPECT_EQ(history.RegionToCopy(a, whole, test.age), whole) << "age " << test.age;
    }
}

// A texture that need not keep its copy starts without one, gives up what it is given once the
// device holds it, and gets the device's pixels back when locked; a texture that keeps its copy
// keeps it after its upload.
TEST_F(GlDeviceTest, ATextureWithoutItsCopyIsHeldByTheDeviceAndReadBackWhenLocked)
{
    auto kept = Solid(4, 4, 0xFF203040);
    auto loose = device->CreateTexture(4, 4, Pool::Managed, nullptr, false);
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->Pixels(), nullptr);
    std::vector<uint32_t> colours(16);
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | uint32_t(i * 0x0F0B07u);
    loose->Write(reinterpret_cast<const uint8_t*>(colours.data()), 16);
    EXPECT_EQ(loose->Pixels(), nullptr);

    SpriteBatch sprites(*device);
    sprites.Draw(*loose, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.Draw(*kept, nullptr, 10, 0, 0xFFFFFFFF);
    sprites.Flush();
    EXPECT_EQ(Pixel(1, 2), colours[9]);
    EXPECT_EQ(Pixel(11, 2), 0xFF203040u);
    EXPECT_NE(kept->Pixels(), nullptr);

    // Changed through a lock: read back first, then drawn with the change, then let go again.
    int pitch = 0;
    uint8_t* pixels = loose->Lock(nullptr, &pitch);
    ASSERT_TRUE(pixels);
    for (int i = 0; i < 16; ++i)
    {
        uint32_t was = 0;
        std::memcpy(&was, pixels + (i / 4) * pitch + (i % 4) * 4, 4);
        EXPECT_EQ(was, colours[size_t(i)]) << i;
    }
    const uint32_t white = 0xFFFFFFFF;
    std::memcpy(pixels + 2 * pitch + 4, &white, 4);
    loose->Unlock();
    sprites.Draw(*loose, nullptr, 0, 0, 0xFFFFFFFF);
    sprites.Flush();
    EXPECT_EQ(Pixel(1, 2), white);
    EXPECT_EQ(Pixel(2, 2), colours[10]);
    EXPECT_EQ(loose->Pixels(), nullptr);
}

// A texture changed through small locks shows every pixel as its copy holds it, within the
// areas locked, at their edges and around them (the device gets the changed parts alone), for
// sides the change grid does not divide evenly.
TEST_F(GlDeviceTest, ATextureChangedInSmallAreasShowsEveryPixelOfItsCopy)
{
    const int width = 43, height = 30;
    auto colour = [](int x, int y, int round) {
        return 0xFF000000u | uint32_t(x * 5 + round * 40) << 16 | uint32_t(y * 7) << 8 | uint32_t(round * 60);
    };
    auto texture = device->CreateTexture(width, height, Pool::Managed);
    auto paint = [&](const Rect& area, int round)
    {
        int pitch = 0;
        uint8_t* p = texture->Lock(&area, &pitch);
        ASSERT_TRUE(p);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
            {
                const uint32_t c = colour(x, y, round);
                std::memcpy(p + (y - area.top) * pitch + (x - area.left) * 4, &c, 4);
            }
        texture->Unlock();
    };
    paint(Rect{0, 0, width, height}, 0);
    SpriteBatch sprites(*device);
    auto shows = [&](const char* when)
    {
        device->Clear(nullptr, 0xFF000000, true, true);
        sprites.Draw(*texture, nullptr, 0, 0, 0xFFFFFFFF);
        sprites.Flush();
        std::vector<uint8_t> shown;
        ASSERT_TRUE(device->ReadBackBuffer(Rect{0, 0, width, height}, shown));
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                wrong += std::memcmp(shown.data() + (y * width + x) * 4,
                                     texture->Pixels() + (y * width + x) * 4, 4) != 0;
        EXPECT_EQ(wrong, 0) << when;
    };
    shows("whole");
    // One pixel, a strip across a block's edge, and two areas far apart before one draw.
    paint(Rect{20, 14, 21, 15}, 1);
    shows("one pixel");
    paint(Rect{4, 3, 12, 9}, 2);
    shows("a strip across block edges");
    paint(Rect{0, 0, 2, 2}, 3);
    paint(Rect{40, 27, 43, 30}, 3);
    shows("two corners");
}
