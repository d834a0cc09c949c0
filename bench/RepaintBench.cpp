// Full repaints of the host's desktop of the sample ruleset "Starter" on the OpenGL device (run
// under Xvfb, Mesa's software OpenGL): the processor time (all threads of the process) and the
// draw calls of a frame with the character sheet, the story, the characters list and the chat
// open, beside the empty desktop (the desk, the chat and the tray alone) in interleaved rounds.
// The program starts as `Quorvik -hBench` does, in a data folder of its own.
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/MainWindow.h"
#include "app/ProgramSteps.h"
#include "app/SessionLifecycle.h"
#include "app/SessionManager.h"
#include "app/ShellSteps.h"
#include "database/PackFile.h"
#include "desktop/MouseTargetList.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/Device.h"
#include "platform/input/WindowMessages.h"
#include "platform/net/NetListener.h"
#include "render/DXCore.h"
#include "render/RenderFrame.h"
#include "windows/WindowControl.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
double ProcessCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int FreePort()
{
    CNetListener probe(0, 0x7F000001);
    return probe.GetPort();
}

int Step(ShellStep step)
{
    return ShellSteps().Run(step, ShellStepArgs{});
}

// The host as the program starts it, up to its first frame.
class CHostDesktop
{
public:
    CHostDesktop()
    {
        char pattern[] = "/tmp/qvrepaintbench-XXXXXX";
        m_root = ::mkdtemp(pattern);
        ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        const std::string data = m_root + "/data/quorvik/";
        qv::CopyTree(qv::InstallFolder() + "../data/rulesets/Starter", data + "rulesets/Starter");
        qv::CreateFolders(data + "campaigns/Bench");
        qv::WriteFileAtomic(data + "campaigns/Bench/campaign.xml",
                            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.02\">\n"
                            "\t<ruleset name=\"Starter\" />\n</root>\n");
        InstallPackFileCallbacks();
        InitializeDataFolder();
        SessionManager().DiscoverRulesets();
        WireProgramSteps();
        if (ParseCommandLine("-hBench -p" + std::to_string(FreePort())) != StartRun)
            return;
        std::string error;
        if (!m_window.Create(&error) || m_window.InitializeDevice(false) != 0 || !InitializeSessionData())
            return;
        Step(ShellStep::InitScriptPackages);
        BuildUserInterface();
        Step(ShellStep::InitializeDice);
        Step(ShellStep::ApplyDiceColor);
        m_window.Display();
        ready = true;
    }
    ~CHostDesktop()
    {
        if (ready)
            ShutdownSession();
        m_window.Destroy();
        qv::RemoveTree(m_root);
    }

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
    // One full repaint: its processor time and draw calls.
    std::pair<double, long> Repaint()
    {
        qv::gfx::Device* device = CDXCore::Instance().Device();
        long draws = device->DrawCalls();
        double start = ProcessCpuMs();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        return {ProcessCpuMs() - start, device->DrawCalls() - draws};
    }

    // The picture of the last frame, where QV_BENCH_SHOT names a file (to be looked at).
    void KeepPicture()
    {
        const char* path = std::getenv("QV_BENCH_SHOT");
        std::string written = path ? m_window.WriteScreenshot() : std::string();
        if (!written.empty())
            qv::WriteFileAtomic(path, qv::ReadWholeFile(written).value_or(""));
    }

    bool ready = false;

private:
    std::string m_root;
    CMainWindow m_window;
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
