// The program's one ruleset and the shell's steps into it.
#include "ruleset/RulesetProgram.h"

#include "platform/Paths.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ExtensionManager.h"
#include "ruleset/ProgramScripts.h"
#include "ruleset/RulesetFiles.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetSession.h"

CRulesetSession& TheRulesetSession()
{
    static CRulesetSession session;
    return session;
}

CRulesetFiles& TheRulesetFiles()
{
    static CRulesetFiles files;
    return files;
}

IRulesetScripts& TheRulesetScripts()
{
    static CProgramScripts scripts;
    return scripts;
}

CRulesetLoader& TheRulesetLoader()
{
    static CRulesetLoader loader(TheAssetManager(), TheRulesetSession(), TheRulesetFiles(),
                                 TheRulesetScripts());
    static bool wired = false;
    if (!wired)
    {
        loader.SetExtensions(&TheExtensionManager());
        wired = true;
    }
    return loader;
}

int RunLoadRulesetStep()
{
    return TheRulesetLoader().LoadRuleset() == CRulesetLoader::ELoadResult::Loaded ? 0 : -1;
}

void RunInitScriptPackagesStep()
{
    TheRulesetScripts().InitPackages();
}

void RunClearAssetsStep()
{
    TheAssetManager().Clear();
}

void RunClearUsedFilesStep()
{
    TheRulesetSession().ClearUsedFiles();
}

void RunForgetDesktopFrameStep()
{
    TheAssetManager().SetDesktopFrameName("");
}

void RunCloseScriptStateStep()
{
    // The whole unload of what the load made, in the loader's order; the registry and the
    // used files are already empty when the shell ran its earlier steps.
    TheRulesetLoader().UnloadRuleset();
}

int RunSaveExtensionStateStep(const std::string& fileName)
{
    return TheExtensionManager().SaveExtensionState(qv::DataFolderPath(), TheRulesetSession().campaignName,
                                                    fileName)
               ? 0
               : -1;
}

void RestoreSavedExtensionChoice(const std::string& fileName)
{
    TheExtensionManager().RestoreSavedSelection(qv::DataFolderPath(), TheRulesetSession().campaignName,
                                                fileName);
}
