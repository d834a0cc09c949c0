// Puts the ruleset's operations into the shell's step table.
#include "app/RulesetSteps.h"

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/ShellSteps.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"

void WireRulesetSteps(CShellSteps& steps)
{
    // "No" at a load error box ends the program through the main loop's orderly shutdown
    // (campaign and registries saved), with the loader's exit code, never at once.
    TheRulesetLoader().SetQuitHandler(
        [](int code)
        {
            if (CMainWindow* window = CMainWindow::Instance())
                window->PostQuit(code);
            else
                ApplicationClosing = true;
        });
    steps.Set(ShellStep::LoadRuleset, [](const ShellStepArgs&) { return RunLoadRulesetStep(); });
    steps.Set(ShellStep::InitScriptPackages,
              [](const ShellStepArgs&) { return RunInitScriptPackagesStep(), 0; });
    steps.Set(ShellStep::ClearAssets, [](const ShellStepArgs&) { return RunClearAssetsStep(), 0; });
    steps.Set(ShellStep::ClearUsedFiles, [](const ShellStepArgs&) { return RunClearUsedFilesStep(), 0; });
    steps.Set(ShellStep::ForgetDesktopFrame,
              [](const ShellStepArgs&) { return RunForgetDesktopFrameStep(), 0; });
    steps.Set(ShellStep::CloseScriptState, [](const ShellStepArgs&) { return RunCloseScriptStateStep(), 0; });
    steps.Set(ShellStep::SaveExtensionState,
              [](const ShellStepArgs& args) { return RunSaveExtensionStateStep(args.text); });
}
