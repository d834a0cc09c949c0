// The memory a shown map holds as a user looks at it: the host of the sample ruleset "Starter"
// (as `Quorvik -hBench` starts it, with the program's own allocator settings) opens the window
// of a 4096x4096 picture-only map (no mask, no drawing; the window gives it its 48-pixel grid)
// on the OpenGL device (run under Xvfb: Mesa's software OpenGL keeps its textures in the
// process's memory). Each round, from the empty desktop: the window opens, the map is zoomed
// out as far as it goes, then viewed at 100 % and panned until every tile has been in view,
// then a few more frames are shown, then the window closes. The process's resident memory above
// the empty desktop's after each step, beside the picture's raw bytes (4 bytes a pixel):
// open_ratio, zoomed_out_ratio, panned_ratio, later_ratio; closed_MiB once the window is
// closed. The yardstick is the raw bytes, what the shown map needs at the least; the figures
// of earlier rounds (bench_ImageBench, BM_OpenMap) drew the whole map in one frame with an
// allocator set otherwise. Medians and spreads (the largest and least) over the rounds.
#include "BenchHost.h"
#include "BenchMapWindow.h"
#include "table/ImageValue.h"
#include "table/PictureLayer.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace
{
using benchhost::Median;
using benchhost::ResidentBytes;
constexpr int kRounds = 5;
constexpr double kRawBytes = double(benchhost::kMapSide) * benchhost::kMapSide * 4;
constexpr double kMiB = 1024.0 * 1024.0;

// The frames a user's look at the map shows: every tile in view at 100 %, the view moved by
// less than the control each time.
void PanEveryTile(benchhost::CHost& host, CImageControl& map)
{
    const SIZE control = map.ControlSize();
    const int stepX = std::max<int>(1, int(control.cx) - 64), stepY = std::max<int>(1, int(control.cy) - 64);
    for (int top = 0;; top += stepY)
    {
        for (int left = 0;; left += stepX)
        {
            benchhost::SetView(-left, -top, 1.0);
            host.Repaint();
            if (left + control.cx >= benchhost::kMapSide)
                break;
        }
        if (top + control.cy >= benchhost::kMapSide)
            break;
    }
}

struct SSpread
{
    std::vector<double> values;
    void Add(double value) { values.push_back(value); }
    void Report(benchmark::State& state, const std::string& name) const
    {
        state.counters[name] = Median(values);
        state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
        state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
    }
};

void BM_MapMemory(benchmark::State& state)
{
    benchhost::CHost host(
        [](const std::string& data)
        {
            qv::CreateFolders(data + "campaigns/Bench/images");
            benchhost::WriteMap(data + "campaigns/Bench/images/Bench Map.png");
        });
    if (!host.ready)
        return state.SkipWithError("the host did not start (run under xvfb-run)");
    SSpread open, zoomedOut, panned, later, closed, pictureHeld;
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round)
        {
            for (int i = 0; i < 3; ++i)
                host.Repaint();
            const double empty = ResidentBytes();
            CWindowInstance* window = benchhost::OpenMap();
            auto* map = window ? dynamic_cast<CImageControl*>(window->FindControl("image")) : nullptr;
            if (!map)
                return state.SkipWithError("the map window did not open");
            host.Repaint();
            host.Repaint();
            open.Add((ResidentBytes() - empty) / kRawBytes);
            benchhost::SetView(0, 0, 0.01);
            host.Repaint();
            host.Repaint();
            zoomedOut.Add((ResidentBytes() - empty) / kRawBytes);
            PanEveryTile(host, *map);
            panned.Add((ResidentBytes() - empty) / kRawBytes);
            for (int i = 0; i < 10; ++i)
                host.Repaint();
            later.Add((ResidentBytes() - empty) / kRawBytes);
            const CPictureLayer* picture = map->GetImage() ? map->GetImage()->GetPicture() : nullptr;
            pictureHeld.Add(picture && picture->HoldsPixels() ? 1 : 0);
            window->Close(false, true, true);
            WindowStack().DeleteClosedWindows();
            for (int i = 0; i < 3; ++i)
                host.Repaint();
            closed.Add((ResidentBytes() - empty) / kMiB);
        }
    open.Report(state, "open_ratio");
    zoomedOut.Report(state, "zoomed_out_ratio");
    panned.Report(state, "panned_ratio");
    later.Report(state, "later_ratio");
    closed.Report(state, "closed_MiB");
    state.counters["raw_MiB"] = kRawBytes / kMiB;
    state.counters["decoded_kept"] = Median(pictureHeld.values);
}
} // namespace

BENCHMARK(BM_MapMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
