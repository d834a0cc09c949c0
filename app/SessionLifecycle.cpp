// The order of loading, reloading, saving and unloading a session.
#include "app/SessionLifecycle.h"

#include "app/ProgramState.h"
#include "app/ShellSteps.h"
#include "net/NetSender.h"

namespace
{
bool g_reloadRuleset = false;
bool g_reloadData = false;
std::function<void(CampaignWrittenThen)> g_campaignWritten;

int Run(ShellStep step, int a = 0, int b = 0, int c = 0, const char* text = "")
{
    return ShellSteps().Run(step, ShellStepArgs{a, b, c, text});
}

// The modules and extensions the campaign has loaded, beside its data (nothing in local mode).
int SaveStateFiles()
{
    int module = Run(ShellStep::SaveModuleState, 0, 0, 0, "modulestate.xml");
    int extension = Run(ShellStep::SaveExtensionState, 0, 0, 0, "extensionstate.xml");
    return module == 0 && extension == 0 ? 0 : -1;
}
} // namespace

bool InitializeSessionData()
{
    Run(ShellStep::LoadRuleset);
    if (Run(ShellStep::LoadCampaignDatabase, 0) < 0 && ProgramMode == ModeHost)
        return false;
    if (ProgramMode != ModeHost)
        Run(ShellStep::LoadLocalCharacters);
    if (ProgramMode == ModeHost)
        Run(ShellStep::StartAutoSaveTimer);
    return true;
}

int BuildUserInterface()
{
    Run(ShellStep::CreateDesktop, ProgramMode);
    Run(ShellStep::AddHotKeyBarTarget);
    Run(ShellStep::FocusChatEntry);
    Run(ShellStep::LookupDieBoxFonts);
    return 1;
}

void UnloadUserInterface()
{
    Run(ShellStep::DeleteTokenFloaters);
    Run(ShellStep::ResetCategorySelection);
    Run(ShellStep::ResetModCollector);
    Run(ShellStep::ResetDieBoxSettings);
    Run(ShellStep::ResetPollBoxSettings);
    Run(ShellStep::ClearHotKeyBar);
    Run(ShellStep::ResetMouseTargets);
    Run(ShellStep::ClearAssets);
    Run(ShellStep::ClearUsedFiles);
    Run(ShellStep::ResetModules, 0);
    Run(ShellStep::ReleasePackageObjects);
    Run(ShellStep::ForgetChatControls);
    Run(ShellStep::ForgetDesktopFrame);
    Run(ShellStep::CloseScriptState);
    Run(ShellStep::DeleteExtensions);
}

void RequestReload(bool reloadRuleset, bool reloadData)
{
    g_reloadRuleset = g_reloadRuleset || reloadRuleset;
    g_reloadData = g_reloadData || reloadData;
}

bool TakeReloadRequest(bool& reloadRuleset, bool& reloadData)
{
    reloadRuleset = g_reloadRuleset;
    reloadData = g_reloadData;
    g_reloadRuleset = g_reloadData = false;
    return reloadRuleset || reloadData;
}

void ReloadSession(bool reloadRuleset, bool reloadData)
{
    if (!ActsAsHost())
        return;
    Run(ShellStep::ResetMouseTargets);
    Run(ShellStep::CloseAllWindows);
    Run(ShellStep::DeleteRadialMenu);
    if (reloadRuleset)
    {
        // The registries live in the script state that the unload closes: keep them, with
        // what the packages' onClose wrote into them.
        Run(ShellStep::CloseScriptPackages);
        Run(ShellStep::SaveScriptRegistries, 1, ProgramMode != ModeLocal, ProgramMode != ModeLocal);
        UnloadUserInterface();
        Run(ShellStep::LoadRuleset);
    }
    if (reloadData)
    {
        Run(ShellStep::ResetModules, 1);
        Run(ShellStep::ClearCampaignDatabase);
        Run(ShellStep::LoadCampaignDatabase, 1);
    }
    Run(ShellStep::RebindAllTokens);
    Run(ShellStep::InitScriptPackages);
    BuildUserInterface();
}

bool AutoSaveCampaign(bool campaignOpen)
{
    if (ProgramMode == ModeLocal || !campaignOpen)
        return false;
    // The restore copy stays until shutdown: it marks a session that has not ended cleanly.
    int result = SaveHostedCampaign();
    Run(ShellStep::SaveScriptRegistries, 1, 1, 1);
    return result == 0;
}

int SaveHostedCampaign()
{
    int result = Run(ShellStep::SaveCampaignDatabase);
    // Written with db.xml, not only at the end: a host that crashes after a save starts again
    // with the modules (and their maps) and the extensions it had loaded.
    if (SaveStateFiles() != 0)
        result = -1;
    return result;
}

void AfterCampaignWritten(CampaignWrittenThen then)
{
    if (g_campaignWritten)
        g_campaignWritten(std::move(then));
    else
        then(true);
}

void SetCampaignWrittenHook(std::function<void(CampaignWrittenThen)> hook)
{
    g_campaignWritten = std::move(hook);
}

void ShutdownSession()
{
    bool local = ProgramMode == ModeLocal;
    Run(ShellStep::ResetMouseTargets);
    Run(ShellStep::CloseAllWindows);
    Run(ShellStep::CloseScriptPackages);
    Run(ShellStep::SaveScriptRegistries, 1, !local, !local);
    if (NetIsHost() || ProgramMode == ModeHost)
    {
        // The restore copy goes only after a good save: it is what recovers a broken one.
        if (Run(ShellStep::SaveCampaignDatabase) == 0)
            Run(ShellStep::DeleteRestoreCopy);
    }
    else if (ProgramMode == ModeClient)
        Run(ShellStep::SaveClientCharacters);
    else if (local)
        Run(ShellStep::SaveLocalCharacters);
    if (!local)
        SaveStateFiles();
    Run(ShellStep::DeleteRadialMenu);
    UnloadUserInterface();
    Run(ShellStep::StopNetwork);
    Run(ShellStep::ShutdownDice);
}
