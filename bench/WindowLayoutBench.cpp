// Layouts per second of the largest window class of the sample ruleset "Starter" (the one with
// the most controls), read through the ruleset loader, at 1024x768 and 1920x1080.
#include "app/ProgramState.h"
#include "database/DataNode.h"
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
#include "windows/ControlWindow.h"
#include "windows/WindowClass.h"
#include "windows/WindowClassReader.h"
#include "windows/WindowControl.h"

#include <benchmark/benchmark.h>
#include <string>

namespace
{
// Copies the Starter ruleset into a fresh temporary data folder and loads it. It then builds a
// window from the window class with the most sheetdata children, and times only that window's
// layout. With no early return, the teardown at the end runs even when a step is marked skipped.
void LayoutLargestStarterWindow(benchmark::State& state, int width, int height)
{
    // mkdtemp fills in the X's in place, so the pattern must be a writable array; the trailing
    // slash lets the paths below be joined by plain concatenation.
    char pattern[] = "/tmp/qvlayoutbench-XXXXXX";
    std::string folder = std::string(::mkdtemp(pattern)) + "/";
    qv::CopyTree(qv::InstallFolder() + "../data/rulesets/Starter", folder + "rulesets/Starter");
    qv::SetDataFolderPath(folder);
    // Layout is measured against a recording device of the benchmark's size, and the same width
    // and height are given to the core.
    CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(width, height), width,
                                     height);
    ProgramMode = ModeLocal;
    // Any message box raised while loading is answered with no.
    qv::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) { return int(qv::kIdNo); });
    CAssetManager assets;
    CRulesetSession session;
    session.rulesetName = "Starter";
    CRulesetFiles files;
    CProgramScripts scripts;
    CExtensionManager extensions;
    CRulesetLoader loader{assets, session, files, scripts};
    loader.SetExtensions(&extensions);
    InstallWindowClassReader(loader);
    if (loader.LoadRuleset() != CRulesetLoader::ELoadResult::Loaded)
        state.SkipWithError("Starter did not load");

    // Only a strictly larger child count replaces the pick, so on a tie the class met first stays:
    // counts 12, 30, 30 keep the first 30.
    const CWindowClass* largest = nullptr;
    size_t most = 0;
    assets.WindowClasses().ForEach(
        [&](const std::string&, CAsset& asset)
        {
            auto* windowClass = dynamic_cast<CWindowClass*>(&asset);
            if (windowClass && windowClass->Sheetdata() && windowClass->Sheetdata()->Children().size() > most)
            {
                most = windowClass->Sheetdata()->Children().size();
                largest = windowClass;
            }
        });
    if (!largest)
        state.SkipWithError("Starter has no window class");
    else
    {
        CControlWindow window(largest);
        for (CDataNode* child : largest->Sheetdata()->Children())
        {
            auto* control = new CWindowControl(&window);
            control->ReadName(child);
            control->ReadParameters(child);
            window.AddControl(control);
        }
        // The window spans the whole device, e.g. 0,0,1920,1080; building the controls happened
        // above, so only Layout is timed.
        window.rect = RECT{0, 0, width, height};
        for (auto _ : state)
        {
            window.Layout(false, false);
            benchmark::DoNotOptimize(window.rect);
        }
        // One layout per iteration, so items per second read as layouts per second.
        state.SetItemsProcessed(state.iterations());
        state.SetLabel(largest->name + ", " + std::to_string(window.Controls().size()) + " controls");
    }
    // Undoes the setup: the ruleset, the device, the message handler, then the folder.
    loader.UnloadRuleset();
    CDXCore::Instance().ReleaseDevice();
    qv::SetMessageBoxHandler(nullptr);
    // substr drops the trailing slash added above, so the folder removed is the one mkdtemp made.
    qv::RemoveTree(folder.substr(0, folder.size() - 1));
}

// Both benchmarks share the body and differ only in device size.
void BM_LayoutLargestStarterWindow1024(benchmark::State& state)
{
    LayoutLargestStarterWindow(state, 1024, 768);
}
void BM_LayoutLargestStarterWindow1920(benchmark::State& state)
{
    LayoutLargestStarterWindow(state, 1920, 1080);
}
} // namespace

BENCHMARK(BM_LayoutLargestStarterWindow1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutLargestStarterWindow1920)->Unit(benchmark::kMicrosecond);
