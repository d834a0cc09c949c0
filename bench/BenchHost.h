// The host of the sample ruleset "Starter" as `Quorvik -hBench` starts it, in a data folder of
// its own, on the OpenGL device (run under Xvfb, Mesa's software OpenGL), for the frame
// benchmarks: a full repaint's processor time (all threads of the process) and draw calls.
#pragma once

#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/MainWindow.h"
#include "app/ProgramSteps.h"
#include "app/SessionLifecycle.h"
#include "app/SessionManager.h"
#include "app/ShellSteps.h"
#include "database/PackFile.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/Device.h"
#include "render/DXCore.h"
#include "render/RenderFrame.h"
#include "tests/support/FreeListeningPort.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace benchhost
{
inline double ProcessCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// The calling thread's processor time: what one step costs, whatever else the process runs.
inline double ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// Resident memory of the process in bytes.
inline double ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class CHost
{
public:
    // prepare lays files into the data folder (its path, with a separator) before the start.
    explicit CHost(const std::function<void(const std::string& data)>& prepare = nullptr)
    {
        char pattern[] = "/tmp/qvframebench-XXXXXX";
        m_root = ::mkdtemp(pattern);
        ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        const std::string data = m_root + "/data/quorvik/";
        qv::CopyTree(qv::InstallFolder() + "../data/rulesets/Starter", data + "rulesets/Starter");
        qv::CreateFolders(data + "campaigns/Bench");
        qv::WriteFileAtomic(data + "campaigns/Bench/campaign.xml",
                            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.02\">\n"
                            "\t<ruleset name=\"Starter\" />\n</root>\n");
        if (prepare)
            prepare(data);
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
    ~CHost()
    {
        if (ready)
            ShutdownSession();
        m_window.Destroy();
        qv::RemoveTree(m_root);
    }
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;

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

    // The picture of the last frame as a file in the data folder: its path, or empty.
    std::string Screenshot() { return m_window.WriteScreenshot(); }

    // The picture of the last frame, where the environment variable names a file (to be looked at).
    void KeepPicture(const char* variable = "QV_BENCH_SHOT")
    {
        const char* path = std::getenv(variable);
        std::string written = path ? Screenshot() : std::string();
        if (!written.empty())
            qv::WriteFileAtomic(path, qv::ReadWholeFile(written).value_or(""));
    }

    bool ready = false;

private:
    static int FreePort() { return qvtest::FindFreeListeningPort(); }
    static int Step(ShellStep step) { return ShellSteps().Run(step, ShellStepArgs{}); }

    std::string m_root;
    CMainWindow m_window;
};
} // namespace benchhost
