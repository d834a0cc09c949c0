// Frames per second of the frame render on the OpenGL device (run under Xvfb): a full-window
// redraw of a desktop with its frame, 200 tinted sprites and 50 lines of text, and the same
// scene when only a small dirty rectangle is drawn; and the desktop frame alone with pieces
// of 1, 2 and 24 pixels, whose cost should not depend on the piece size.
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/Window.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "render/RenderFrame.h"
#include "render/TextState.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

namespace
{
// The window and device size; sprite places are kept inside it.
constexpr int kWidth = 1024, kHeight = 768;

// Fills a BGRA image with a gradient. With round set, alpha fades to 0 outside the inscribed
// circle over one pixel: for width 48, a pixel whose centre lies 23.5 from the middle gets
// clamp(24 - 23.5, 0, 1) * 255 = 127.
qv::gfx::Image Picture(int width, int height, bool round)
{
    qv::gfx::Image image;
    image.width = width;
    image.height = height;
    image.bgra.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Four bytes per pixel, in B, G, R, A order as the bgra buffer is filled.
            uint8_t* p = image.Row(y) + x * 4;
            // The uint8_t casts wrap: x = 60 gives 300, stored as 44.
            p[0] = uint8_t(x * 5), p[1] = uint8_t(y * 3), p[2] = uint8_t(180 + (x ^ y) % 60);
            float d = std::hypot(x + 0.5f - width / 2.0f, y + 0.5f - height / 2.0f);
            p[3] = round ? uint8_t(std::clamp(width / 2.0f - d, 0.0f, 1.0f) * 255) : 255;
        }
    return image;
}

// The shared scene: a nine-piece frame cut from a 64x64 picture, 200 tinted round sprites and 50
// lines of text. It registers itself as the desktop frame and as the Windows layer.
struct Desktop
{
    qv::Window window;
    CBitmapFrame frame;
    CBitmap sprite;
    CTextState font;
    std::vector<std::pair<int, int>> places;
    std::vector<uint32_t> tints;
    bool ready = false;

    Desktop()
    {
        std::string error;
        if (!window.Create("DrawBench", kWidth, kHeight, true, &error))
            return;
        if (CDXCore::Instance().Initialize([&](const CDXCore::PresentParameters&)
                                           { return qv::gfx::CreateGlDevice(window); },
                                           kWidth, kHeight) != 0)
            return;
        auto bitmap = std::make_unique<CBitmap>();
        bitmap->LoadFromImage(Picture(64, 64, false), false);
        frame.SetBitmap(std::move(bitmap));
        // A 3x3 cut of the 64x64 picture: 16-pixel corners, 32-pixel edges and a 32x32 middle.
        frame.SetPiece(CBitmapFrame::TopLeft, RECT{0, 0, 16, 16});
        frame.SetPiece(CBitmapFrame::Top, RECT{16, 0, 48, 16});
        frame.SetPiece(CBitmapFrame::TopRight, RECT{48, 0, 64, 16});
        frame.SetPiece(CBitmapFrame::Left, RECT{0, 16, 16, 48});
        frame.SetPiece(CBitmapFrame::Middle, RECT{16, 16, 48, 48});
        frame.SetPiece(CBitmapFrame::Right, RECT{48, 16, 64, 48});
        frame.SetPiece(CBitmapFrame::BottomLeft, RECT{0, 48, 16, 64});
        frame.SetPiece(CBitmapFrame::Bottom, RECT{16, 48, 48, 64});
        frame.SetPiece(CBitmapFrame::BottomRight, RECT{48, 48, 64, 64});
        sprite.LoadFromImage(Picture(48, 48, true), false);
        // If the font file is missing, setup still completes with the font left unloaded.
        std::optional<std::string> glyphs = qv::ReadWholeFile(qv::InstallFolder() + "fonts/sans13.qvf");
        if (glyphs)
            font.LoadGlyphData(*glyphs);
        // A fixed seed gives the same places and tints on every run.
        std::mt19937 random(7);
        for (int i = 0; i < 200; ++i)
        {
            // Taking the value modulo kWidth - 48 keeps each 48-pixel sprite inside the window: x
            // is at most 975, so its right edge is at most 1023.
            places.emplace_back(int(random() % (kWidth - 48)), int(random() % (kHeight - 48)));
            tints.push_back(0xFF000000u | (random() & 0xFFFFFF));
        }
        CFrameLayers& layers = CFrameLayers::Instance();
        layers.SetDesktopFrame(&frame);
        // The lambda captures this, so the layer must be cleared before the Desktop goes; the
        // destructor does that.
        layers.Set(FrameLayer::Windows, [this](CGraphics& g) { Draw(g); });
        ready = true;
    }
    ~Desktop()
    {
        CFrameLayers::Instance().Clear();
        CDXCore::Instance().ReleaseDevice();
    }

    void Draw(CGraphics& g)
    {
        // places and tints are filled together in the constructor, 200 of each, so one index
        // serves both.
        for (size_t i = 0; i < places.size(); ++i)
            g.DrawBitmap(&sprite, places[i].first, places[i].second, tints[i], nullptr);
        g.SetFont(&font);
        static const char* line = "The party reaches the gate of Quorvik Keep as the rain begins to fall.";
        for (int i = 0; i < 50; ++i)
            g.DrawText(20, 10 + i * 15, line, int(std::strlen(line)));
    }
};

Desktop& TheDesktop()
{
    static Desktop desktop;
    return desktop;
}

// A null dirty invalidates the whole frame; otherwise only that rectangle is invalidated before
// each frame.
void Run(benchmark::State& state, const RECT* dirty)
{
    Desktop& desktop = TheDesktop();
    if (!desktop.ready)
    {
        state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
        return;
    }
    for (auto _ : state)
    {
        CDXCore::Instance().Invalidate(dirty);
        benchmark::DoNotOptimize(RenderFrame());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FullWindowRedraw(benchmark::State& state)
{
    Run(state, nullptr);
}
void BM_SmallDirtyRectangle(benchmark::State& state)
{
    // A 64x64 region, a small part of the 1024x768 window.
    RECT dirty{300, 200, 364, 264};
    Run(state, &dirty);
}
} // namespace

// The desktop frame alone: corners, edges and middle all square pieces of one size.
void BM_DesktopFramePieces(benchmark::State& state)
{
    Desktop& desktop = TheDesktop();
    if (!desktop.ready)
    {
        state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
        return;
    }
    // range(0) is the piece side: 1, 2 or 24 pixels.
    const int side = static_cast<int>(state.range(0));
    CBitmapFrame frame;
    auto bitmap = std::make_unique<CBitmap>();
    // The picture is 3 * side square, so the pieces tile it as a 3x3 grid.
    bitmap->LoadFromImage(Picture(side * 3, side * 3, false), false);
    frame.SetBitmap(std::move(bitmap));
    for (int piece = 0; piece < CBitmapFrame::Decal; ++piece)
    {
        // The column is piece % 3 and the row is piece / 3. For side 24, piece 5 gives RECT{48,
        // 24, 72, 48}.
        int x = piece % 3 * side, y = piece / 3 * side;
        frame.SetPiece(CBitmapFrame::Piece(piece), RECT{x, y, x + side, y + side});
    }
    CFrameLayers& layers = CFrameLayers::Instance();
    layers.SetDesktopFrame(&frame);
    // The Windows layer is removed so that only the desktop frame is drawn.
    layers.Set(FrameLayer::Windows, nullptr);
    RECT dirty{500, 380, 516, 396};
    // range(1) chooses between a 16x16 dirty rectangle and a whole-frame redraw.
    Run(state, state.range(1) ? &dirty : nullptr);
    // The shared desktop's frame and layer are put back before the local frame is destroyed, so
    // later benchmarks draw the full scene again.
    layers.SetDesktopFrame(&desktop.frame);
    layers.Set(FrameLayer::Windows, [&desktop](CGraphics& g) { desktop.Draw(g); });
}

BENCHMARK(BM_FullWindowRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallDirtyRectangle)->Unit(benchmark::kMillisecond)->UseRealTime();
// ArgsProduct runs every pair: three sides times two dirty modes, six runs.
BENCHMARK(BM_DesktopFramePieces)
    ->ArgNames({"piece", "dirty16"})
    ->ArgsProduct({{1, 2, 24}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
