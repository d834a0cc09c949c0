// Loading the sample ruleset "Starter" from its folder, from its pack and from the packed form,
// and reloading it (unload, load, package onInit); pictures and glyph fonts are decoded into
// the textures of a recording device. The pack beside the folder: loads of each in turn, the
// medians of their processor times and their ratio.
#include "app/ProgramState.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ExtensionManager.h"
#include "ruleset/ProgramScripts.h"
#include "ruleset/RulesetFiles.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetSession.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <stdexcept>
#include <string>

namespace
{
// The build's data folder, beside the benchmarks' folder.
std::string BuiltData()
{
    return qv::InstallFolder() + "../data/";
}

enum EForm
{
    Folder,
    Pack,
    PackedPack
};

// A data folder holding "Starter" in one form, and a loader over it.
class CBenchRuleset
{
public:
    explicit CBenchRuleset(EForm form)
    {
        // mkdtemp rewrites the trailing XXXXXX of this writable array in place, and the slash
        // appended after it lets later paths be joined to m_folder directly.
        char pattern[] = "/tmp/qvrulesetbench-XXXXXX";
        m_folder = std::string(::mkdtemp(pattern)) + "/";
        if (form == Folder)
            qv::CopyTree(BuiltData() + "rulesets/Starter", m_folder + "rulesets/Starter");
        else
        {
            // Both pack forms are copied in under the one name Starter.pak, so the loader finds
            // them the same way and they differ only in the file's contents; only a failed write
            // throws here.
            std::string pack =
                BuiltData() + (form == Pack ? "packs/Starter.pak" : "fixtures/StarterPacked.pak");
            qv::CreateFolders(m_folder + "rulesets");
            if (!qv::WriteFileAtomic(m_folder + "rulesets/Starter.pak", qv::ReadWholeFile(pack).value_or("")))
                throw std::runtime_error("no Starter pack");
        }
        // The data path, the device and the message box handler are process-wide, so with two
        // instances alive the one constructed last holds the data path until MakeCurrent switches
        // it.
        qv::SetDataFolderPath(m_folder);
        // Pictures and glyphs decode into textures of a recording device (no display).
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(1280, 1024), 1280, 1024);
        // Every message box is answered with the No button's id, so a load that would ask the user
        // never waits on anyone.
        ProgramMode = ModeLocal;
        qv::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned)
                                 { return int(qv::kIdNo); });
        m_session.rulesetName = "Starter";
        m_loader.SetExtensions(&m_extensions);
    }
    ~CBenchRuleset()
    {
        // The ruleset is unloaded while the device its textures were decoded into is still
        // attached, and the trailing slash is cut so RemoveTree gets the folder's own path.
        m_loader.UnloadRuleset();
        CDXCore::Instance().ReleaseDevice();
        qv::SetMessageBoxHandler(nullptr);
        qv::RemoveTree(m_folder.substr(0, m_folder.size() - 1));
    }
    CRulesetLoader& Loader() { return m_loader; }
    // This ruleset's data folder as the current one (two rulesets take turns).
    void MakeCurrent() { qv::SetDataFolderPath(m_folder); }
    // Summed so the benchmark reads something the load produced, through DoNotOptimize.
    size_t AssetCount()
    {
        return m_assets.Frames().Size() + m_assets.Templates().Size() + m_assets.Icons().Size();
    }

private:
    std::string m_folder;
    CAssetManager m_assets;
    CRulesetSession m_session;
    CRulesetFiles m_files;
    CProgramScripts m_scripts;
    CExtensionManager m_extensions;
    // Declared last, so the members it is given references to are built before it and destroyed
    // after it.
    CRulesetLoader m_loader{m_assets, m_session, m_files, m_scripts};
};

void LoadStarter(benchmark::State& state, EForm form)
{
    CBenchRuleset ruleset(form);
    for (auto _ : state)
    {
        if (ruleset.Loader().LoadRuleset() != CRulesetLoader::ELoadResult::Loaded)
            state.SkipWithError("Starter did not load");
        benchmark::DoNotOptimize(ruleset.AssetCount());
        // Only the load is timed; the unload that readies the next iteration is paused out.
        state.PauseTiming();
        ruleset.Loader().UnloadRuleset();
        state.ResumeTiming();
    }
}

void BM_LoadStarterFromFolder(benchmark::State& state)
{
    LoadStarter(state, Folder);
}
void BM_LoadStarterFromPack(benchmark::State& state)
{
    LoadStarter(state, Pack);
}
void BM_LoadStarterFromPackedPack(benchmark::State& state)
{
    LoadStarter(state, PackedPack);
}

void BM_ReloadStarter(benchmark::State& state)
{
    CBenchRuleset ruleset(Folder);
    // Loaded once outside the loop, so every timed iteration reloads a ruleset that is already
    // loaded.
    ruleset.Loader().LoadRuleset();
    for (auto _ : state)
        if (ruleset.Loader().ReloadRuleset() != CRulesetLoader::ELoadResult::Loaded)
            state.SkipWithError("Starter did not reload");
}
} // namespace

// Processor time of the calling thread alone, so work on other threads is not counted; 2 s and
// 500000 ns give 2000.5 ms.
double ThreadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// Sorts a copy and takes the upper middle for even counts: {1, 2, 3, 4} gives 3; empty gives 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StarterPackBesideFolder(benchmark::State& state)
{
    CBenchRuleset folder(Folder);
    CBenchRuleset pack(Pack);
    std::vector<double> fromPack, fromFolder;
    for (auto _ : state)
    {
        // Pack first, then folder, in every iteration, so slow drifts of the machine fall on both
        // alike.
        for (CBenchRuleset* ruleset : {&pack, &folder})
        {
            // Without this the pack's folder, set last by its constructor, would serve both loads.
            ruleset->MakeCurrent();
            double start = ThreadCpuMs();
            if (ruleset->Loader().LoadRuleset() != CRulesetLoader::ELoadResult::Loaded)
                state.SkipWithError("Starter did not load");
            (ruleset == &pack ? fromPack : fromFolder).push_back(ThreadCpuMs() - start);
            ruleset->Loader().UnloadRuleset();
        }
        // With manual time the reported time is the pack's load alone, in seconds (ms / 1e3); the
        // folder shows only in the counters.
        state.SetIterationTime(fromPack.back() / 1e3);
    }
    state.counters["pack_ms"] = Median(fromPack);
    state.counters["folder_ms"] = Median(fromFolder);
    // Pack over folder: medians of 12 ms and 8 ms give 1.5, and 0 when the folder's median is 0.
    state.counters["ratio"] = Median(fromFolder) > 0 ? Median(fromPack) / Median(fromFolder) : 0;
}

BENCHMARK(BM_LoadStarterFromFolder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadStarterFromPack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadStarterFromPackedPack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReloadStarter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StarterPackBesideFolder)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
