// Full repaints of the host's desktop of the sample ruleset "Starter" on the OpenGL device (run
// under Xvfb, Mesa's software OpenGL): the processor time (all threads of the process) and the
// draw calls of a frame with the character sheet, the story, the characters list and the chat
// open, beside the empty desktop (the desk, the chat and the tray alone) in interleaved rounds.
// The program starts as `Quorvik -hBench` does, in a data folder of its own.
#include "BenchHost.h"
#include "desktop/MouseTargetList.h"
#include "platform/input/WindowMessages.h"
#include "windows/WindowControl.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <vector>

namespace
{
using benchhost::Median;

// The host, and the windows the desk's buttons open on it.
class CHostDesktop : public benchhost::CHost
{
public:
    // The desk's buttons as a user clicks them: the sheet, the characters list, the identities
    // ("characters") and the story.
    void OpenWindows()
    {
        const std::vector<CWindowInstance*> before = WindowStack().Windows();
        CWindowInstance* desk = WindowStack().FindWindow("desk", "");
        for (const char* name : {"open_charsheet", "open_characters", "open_identities", "open_story"})
            if (CWindowControl* button = desk ? desk->FindControl(name) : nullptr)
            {
                POINT at = button->GetScreenPosition();
                intptr_t point = intptr_t((uint32_t(uint16_t(at.y + 4)) << 16) | uint16_t(at.x + 4));
                RouteInputMessage(
                    [&]
                    {
                        button->OnMouseButton(qv::kWmLButtonDown, 0, point);
                        button->OnMouseButton(qv::kWmLButtonUp, 0, point);
                    });
            }
        for (CWindowInstance* window : WindowStack().Windows())
            if (std::find(before.begin(), before.end(), window) == before.end())
                m_open.push_back(window);
    }
    void CloseWindows()
    {
        for (CWindowInstance* window : m_open)
            if (window && WindowStack().Contains(window))
                window->Close(false, true, true);
        m_open.clear();
        WindowStack().DeleteClosedWindows();
    }

private:
    std::vector<CWindowInstance*> m_open;
};

void BM_FullRepaint(benchmark::State& state)
{
    CHostDesktop host;
    if (!host.ready)
        return state.SkipWithError("the host did not start (run under xvfb-run)");
    constexpr int kFramesPerRound = 10;
    std::vector<double> open, empty;
    long openDraws = 0, emptyDraws = 0;
    for (auto _ : state)
    {
        host.OpenWindows();
        host.Repaint(); // the first frame of new windows lays them out
        host.KeepPicture();
        for (int i = 0; i < kFramesPerRound; ++i)
        {
            auto [ms, draws] = host.Repaint();
            open.push_back(ms);
            openDraws = draws;
        }
        host.CloseWindows();
        host.Repaint();
        for (int i = 0; i < kFramesPerRound; ++i)
        {
            auto [ms, draws] = host.Repaint();
            empty.push_back(ms);
            emptyDraws = draws;
        }
    }
    const double ours = Median(open), baseline = Median(empty);
    state.counters["ms"] = ours;
    state.counters["draws"] = double(openDraws);
    state.counters["empty_ms"] = baseline;
    state.counters["empty_draws"] = double(emptyDraws);
    state.counters["ratio"] = baseline > 0 ? ours / baseline : 0;
}
} // namespace

BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->Iterations(5);
