// The program's one ruleset: its registry, session facts, files, script state, extensions and
// loader, and the operations the program shell calls at start-up, reload and shutdown.
#pragma once

#include <string>

class CAssetManager;
class CExtensionManager;
class CRulesetFiles;
class CRulesetLoader;
class CRulesetSession;
class IRulesetScripts;

CRulesetSession& TheRulesetSession();
CRulesetFiles& TheRulesetFiles();
IRulesetScripts& TheRulesetScripts();
CRulesetLoader& TheRulesetLoader();

// The shell's steps.
// Loads the ruleset (and the enabled extensions); 0, or -1 when the user chose to end the
// program at a load error box: the shell then shuts down in order with exit code -1.
int RunLoadRulesetStep();
void RunInitScriptPackagesStep();
void RunClearAssetsStep();
void RunClearUsedFilesStep();
void RunForgetDesktopFrameStep();
// Runs every package's onClose, closes the script state and deletes the loaded documents.
void RunCloseScriptStateStep();
// Host only: writes the campaign's extension choice; 0, or -1 when nothing was written.
int RunSaveExtensionStateStep(const std::string& fileName);
// A host started from the command line (without the launcher's choice) takes the campaign's
// saved choice, so that the shutdown save keeps it.
void RestoreSavedExtensionChoice(const std::string& fileName);
