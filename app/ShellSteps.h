// The calls the program shell makes into the other subsystems during start-up, reload and
// shutdown, as one table of named steps. Each subsystem fills the steps it owns when it is
// wired into the program; an empty step does nothing (a part not built yet, or a test that
// records the order instead).
#pragma once

#include <array>
#include <functional>
#include <string>

enum class ShellStep
{
    // start-up and reload
    LoadRuleset,
    LoadCampaignDatabase,    // a: force flag
    ClearCampaignDatabase,
    LoadLocalCharacters,
    StartAutoSaveTimer,
    InitScriptPackages,
    CreateDesktop,           // a: program mode
    AddHotKeyBarTarget,
    FocusChatEntry,
    LookupDieBoxFonts,
    LoadModuleState,         // text: file name
    RebindAllTokens,
    InitializeDice,
    ApplyDiceColor,
    InitializeTablet,
    OpenIdentitySelection,
    // input and windows
    ResetMouseTargets,
    CloseAllWindows,
    DeleteRadialMenu,
    // saving
    CloseScriptPackages,     // every package's onClose, before the registries are saved
    SaveScriptRegistries,    // a: global, b: campaign, c: campaign prefix
    SaveCampaignDatabase,    // text: path; result 0 or -1
    DeleteRestoreCopy,       // text: path
    SaveClientCharacters,
    SaveLocalCharacters,
    SaveModuleState,         // text: file name
    SaveExtensionState,      // text: file name
    // unloading the user interface
    DeleteTokenFloaters,
    ResetCategorySelection,
    ResetModCollector,
    ResetDieBoxSettings,
    ResetPollBoxSettings,
    ClearHotKeyBar,
    ClearAssets,
    ClearUsedFiles,
    ResetModules,            // a: forget every module record
    ReleasePackageObjects,
    ForgetChatControls,
    ForgetDesktopFrame,
    CloseScriptState,
    DeleteExtensions,
    // the end
    StopNetwork,
    ShutdownDice,
    // the main loop and the timers of the main window
    NetworkPump,
    AnimateTokenMoves,
    UpdateLighting,
    DeliverPastes,           // the pastes whose clipboard text has come
    StepDice,
    OpenRadialMenuAtCursor,  // timer 2
    RepaintStoredShortcut,   // timer 3
    StopChatTyping,          // timer 4
    NoteUserActivity,        // a: 1 when timer 5 found the user idle, 0 on input
    ShowTooltip,             // timer 7
    ShowChatNotice,          // text: the line, in the font "systemfont"
    // the main window procedure: what the input routing, windows and desktop take over
    OpenConsole,             // opens the Console window, or brings the open one forward
    KeyToFocus,              // a: message, b: virtual key, c: scan code; 1 when taken
    CharToFocus,             // a: message, b: character, c: scan code; 1 when taken
    ModifierChanged,         // a: virtual key, b: down
    KeyCombination,          // a: virtual key, b: scan code, c: flags
    ActivateHotKey,          // a: slot
    StoreShortcut,           // a: slot
    RecallShortcut,          // a: slot
    DragInProgress,          // 1 while a drag is in progress
    CancelDrag,
    MouseMessage,            // a: message, b: wParam, c: lParam
    DesktopResized,
    WindowActivated,         // a: 1 active, 0 inactive
    Count
};

// A step's name, for logs and tests.
const char* ShellStepName(ShellStep step);

struct ShellStepArgs
{
    int a = 0, b = 0, c = 0;
    std::string text;
};

class CShellSteps
{
public:
    using Function = std::function<int(const ShellStepArgs&)>;
    void Set(ShellStep step, Function function) { m_steps[static_cast<size_t>(step)] = std::move(function); }
    // Runs a step; 0 when it is empty.
    int Run(ShellStep step, const ShellStepArgs& args = {}) const;
    bool IsSet(ShellStep step) const { return static_cast<bool>(m_steps[static_cast<size_t>(step)]); }
    // The function of a step (empty when none), for a subsystem that widens it.
    const Function& Get(ShellStep step) const { return m_steps[static_cast<size_t>(step)]; }
    void Clear() { m_steps = {}; }

private:
    std::array<Function, static_cast<size_t>(ShellStep::Count)> m_steps;
};

// The program's one step table.
CShellSteps& ShellSteps();
