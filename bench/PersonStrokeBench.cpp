// What a person's drawing costs the host of the sample ruleset "Starter" (as `Quorvik -hBench`
// starts it) that shows a 2048x2048 map with a drawing in its map window, on the OpenGL device
// (run under Xvfb, Mesa's software OpenGL): a player's short strokes (12 to 30 points) as the host
// takes them, each with the drawing lock taken before it and given back after it as the player's
// program asks, and the frames they make the host draw: the lock's indicator when it is taken,
// the stroke with the lock given back. Per stroke: processor time of the whole process (the
// driver's threads included), frames drawn, screen pixels drawn again and the stroke's price
// (StrokeWorkOf, with the ns the host spent per unit of it); with the strokes out of the view,
// in it at 100 % and at 24 %, and with the map's window closed. Beside it, what a frame costs for
// the area it draws again (a square of each side, and the whole screen), from which the price of
// a stroke's frame is set (kStrokeFrameWork, kScreenPixelWork).
#include "BenchHatching.h"
#include "BenchHost.h"
#include "BenchMapWindow.h"
#include "render/Bitmap.h"
#include "table/ImageControl.h"
#include "table/ImageValue.h"
#include "table/StrokeWork.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace
{
using benchhost::Median;
using benchhost::ProcessCpuMs;

constexpr int kSide = 2048;
constexpr int kStrokes = 60;

// A person hatching from points in [left, left + 500) x [top, top + 380) of the picture.
std::vector<ImageStroke> Hatching(int left, int top, int count)
{
    return benchhost::Hatching(count, left, top, 500, 380);
}

struct StrokeCosts
{
    std::vector<double> cpu, frames, pixels, price;
};

// The strokes as a player's reach the host, each in the frames it makes.
StrokeCosts Draw(CImageValue& image, const std::vector<ImageStroke>& strokes)
{
    StrokeCosts costs;
    CDXCore& core = CDXCore::Instance();
    core.Invalidate(nullptr);
    RenderFrame();
    for (const ImageStroke& stroke : strokes)
    {
        int frames = 0;
        double pixels = 0;
        auto frame = [&]
        {
            const RECT dirty = core.DirtyRect();
            pixels += dirty.IsEmpty() ? 0 : double(dirty.Width()) * dirty.Height();
            frames += RenderFrame();
        };
        const double start = ProcessCpuMs();
        image.SetDrawingLockHolder("ann", true);
        frame();
        const int64_t price = image.StrokeWorkOf(stroke);
        image.ApplyStroke(stroke);
        image.SetDrawingLockHolder(std::string(), false);
        frame();
        costs.cpu.push_back(ProcessCpuMs() - start);
        costs.frames.push_back(frames);
        costs.pixels.push_back(pixels);
        costs.price.push_back(double(price));
    }
    return costs;
}

void Report(benchmark::State& state, const std::string& name, const StrokeCosts& costs)
{
    state.counters[name + "_ms"] = Median(costs.cpu);
    state.counters[name + "_frames"] = Median(costs.frames);
    state.counters[name + "_pixels"] = Median(costs.pixels);
    state.counters[name + "_price_Munits"] = Median(costs.price) / double(1 << 20);
    state.counters[name + "_ns_per_unit"] = Median(costs.cpu) * 1e6 / std::max(Median(costs.price), 1.0);
}

void BM_PersonStroke(benchmark::State& state)
{
    benchhost::CHost host(
        [&](const std::string& data)
        {
            qv::CreateFolders(data + "campaigns/Bench/images");
            benchhost::WriteMap(data + "campaigns/Bench/images/Bench Map.png", kSide);
        });
    if (!host.ready)
        return state.SkipWithError("the host did not start (run under xvfb-run)");
    CWindowInstance* window = benchhost::OpenMap();
    auto* map = window ? dynamic_cast<CImageControl*>(window->FindControl("image")) : nullptr;
    CImageValue* image = map ? map->GetImage() : nullptr;
    if (!image)
        return state.SkipWithError("the map window did not open");
    // The map has a drawing already: ink all over it.
    for (const ImageStroke& stroke : Hatching(0, 0, 200))
        image->ApplyStroke(stroke);
    for (const ImageStroke& stroke : Hatching(1200, 1200, 200))
        image->ApplyStroke(stroke);
    CDXCore& core = CDXCore::Instance();

    std::vector<double> still, squares[4];
    const int sides[4] = {8, 32, 128, 512};
    StrokeCosts outside, at100, at24, closed;
    for (auto _ : state)
    {
        // The view at 100 % on the map's top-left corner: the strokes by the opposite corner lie
        // out of it.
        benchhost::SetView(0, 0, 1.0);
        at100 = Draw(*image, Hatching(60, 60, kStrokes));
        outside = Draw(*image, Hatching(1300, 1400, kStrokes));
        // What a frame costs for the area it draws again.
        const POINT at = map->CWindowControl::GetScreenPosition();
        for (int i = 0; i < 20; ++i)
        {
            double start = ProcessCpuMs();
            core.Invalidate(nullptr);
            RenderFrame();
            still.push_back(ProcessCpuMs() - start);
            for (int s = 0; s < 4; ++s)
            {
                const RECT square{at.x + 100, at.y + 100, at.x + 100 + sides[s], at.y + 100 + sides[s]};
                start = ProcessCpuMs();
                core.Invalidate(&square);
                RenderFrame();
                squares[s].push_back(ProcessCpuMs() - start);
            }
        }
        benchhost::ZoomTo(*map, 24);
        at24 = Draw(*image, Hatching(700, 800, kStrokes));
        window->Close(false, true, true);
        WindowStack().DeleteClosedWindows();
        closed = Draw(*image, Hatching(700, 800, kStrokes));
    }
    Report(state, "out_of_view", outside);
    Report(state, "in_view_100", at100);
    Report(state, "in_view_24", at24);
    Report(state, "closed", closed);
    state.counters["whole_screen_frame_ms"] = Median(still);
    state.counters["whole_screen_pixels"] = double(core.ClientWidth()) * core.ClientHeight();
    for (int s = 0; s < 4; ++s)
        state.counters["frame_ms_" + std::to_string(sides[s]) + "px"] = Median(squares[s]);
    state.counters["priced_frame_ms_8px"] = double(FrameWork(8 * 8)) * 1e-6;
    state.counters["priced_frame_ms_512px"] = double(FrameWork(512 * 512)) * 1e-6;
}
} // namespace

BENCHMARK(BM_PersonStroke)->Unit(benchmark::kMillisecond)->Iterations(1);
