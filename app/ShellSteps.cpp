// The calls the program shell makes into the other subsystems.
#include "app/ShellSteps.h"

// The names follow the order of ShellStep, one per step, so a new step needs its name at the same
// position in this table.
const char* ShellStepName(ShellStep step)
{
    static const char* const names[] = {
        "LoadRuleset", "LoadCampaignDatabase", "ClearCampaignDatabase", "LoadLocalCharacters",
        "StartAutoSaveTimer", "InitScriptPackages", "CreateDesktop", "AddHotKeyBarTarget", "FocusChatEntry",
        "LookupDieBoxFonts", "LoadModuleState", "RebindAllTokens", "InitializeDice", "ApplyDiceColor",
        "InitializeTablet", "OpenIdentitySelection", "ResetMouseTargets", "CloseAllWindows", "DeleteRadialMenu",
        "CloseScriptPackages", "SaveScriptRegistries", "SaveCampaignDatabase", "DeleteRestoreCopy",
        "SaveClientCharacters", "SaveLocalCharacters", "SaveModuleState", "SaveExtensionState",
        "DeleteTokenFloaters",
        "ResetCategorySelection", "ResetModCollector", "ResetDieBoxSettings", "ResetPollBoxSettings",
        "ClearHotKeyBar", "ClearAssets", "ClearUsedFiles", "ResetModules", "ReleasePackageObjects",
        "ForgetChatControls", "ForgetDesktopFrame", "CloseScriptState", "DeleteExtensions", "StopNetwork",
        "ShutdownDice", "NetworkPump", "AnimateTokenMoves", "UpdateLighting", "DeliverPastes", "StepDice",
        "OpenRadialMenuAtCursor", "RepaintStoredShortcut", "StopChatTyping", "NoteUserActivity", "ShowTooltip",
        "ShowChatNotice", "OpenConsole", "KeyToFocus", "CharToFocus", "ModifierChanged", "KeyCombination",
        "ActivateHotKey", "StoreShortcut", "RecallShortcut", "DragInProgress", "CancelDrag", "MouseMessage",
        "DesktopResized", "WindowActivated",
    };
    // This checks only the count: a name put in the wrong place still compiles and mislabels every
    // step after it.
    static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(ShellStep::Count));
    // step must be a real step below ShellStep::Count; there is no entry for Count itself.
    return names[static_cast<size_t>(step)];
}

int CShellSteps::Run(ShellStep step, const ShellStepArgs& args) const
{
    const Function& function = m_steps[static_cast<size_t>(step)];
    // An empty step and a step that returns 0 give the same result, so a caller cannot tell them
    // apart.
    return function ? function(args) : 0;
}

CShellSteps& ShellSteps()
{
    // Made on first use and shared by every caller, so all subsystems fill and run the same table.
    static CShellSteps steps;
    return steps;
}
