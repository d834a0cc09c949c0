// The program's entry routine: the hand-over to the updater, start-up in order, the
// message loop and the orderly shutdown.
#include "app/Entry.h"

#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/DataFolder.h"
#include "app/LauncherState.h"
#include "app/LauncherWindow.h"
#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ProgramState.h"
#include "app/ProgramSteps.h"
#include "app/SessionManager.h"
#include "app/SessionLifecycle.h"
#include "app/SessionStart.h"
#include "app/ShellSteps.h"
#include "app/UpdaterHandOver.h"
#include "database/PackFile.h"
#include "platform/ConsoleLog.h"
#include "platform/Paths.h"
#include "platform/HeapReserve.h"
#include "platform/Random.h"
#include "platform/Termination.h"
#include "platform/TraceLog.h"
#include "platform/gfx/Image.h"
#include "platform/sdl/SdlMessageBox.h"
#include "platform/sdl/SplashWindow.h"
#include "render/DXCore.h"
#include "resources/Resources.h"
#include "table/LayerWorkers.h"

#include <cstdio>
#include <unistd.h>


namespace
{
// Exit statuses: a failed start-up is not a success. A run that ends through the main loop
// ends with the loop's quit code (0 for a normal end).
constexpr int kExitOk = 0;

void ShowLoadingWindow(qv::SplashWindow& splash)
{
    const SResource* picture = FindResource("BITMAP", 154);
    if (!picture)
        return;
    if (auto image = qv::gfx::DecodeImageFromMemory(picture->data, picture->size))
        splash.Show("Quorvik II - Loading...", image->width, image->height, image->bgra);
}

int Step(ShellStep step, int a = 0)
{
    return ShellSteps().Run(step, ShellStepArgs{a, 0, 0, {}});
}
} // namespace

int EndQuorvik(int code)
{
    // A map's read let go at the end may still run on a worker: the statics' destructors would
    // take away the libraries it uses. Everything the program writes is written by now.
    if (CLayerWorkers::AnyRunning())
    {
        std::fflush(nullptr);
        ::_exit(code & 0xFF);
    }
    return code;
}

int QuorvikMain(int argc, char** argv)
{
    // Start-up takes about half of this (some 38 MiB with the first frame).
    qv::ReserveHeap(64 << 20);
    if (HandOverToUpdater(qv::InstallFolder()))
        return kExitOk;
    qv::SeedRandom(qv::StartSeed());
    qv::InstallTerminationHandler();
    qv::InstallSdlMessageBoxes();

    InstallPackFileCallbacks();
    InitializeDataFolder();
    DeleteConsoleLog();
    CConsole console;
    // The installed rulesets; the extensions are enumerated as the ruleset joins the record.
    SessionManager().DiscoverRulesets();
    WireProgramSteps();

    CLauncherWindow launcher;
    SetLauncherDialogs(&launcher);
    int outcome = ParseCommandLine(argc, argv);
    SetLauncherDialogs(nullptr);
    if (outcome != StartRun)
        return outcome == StartEnd ? kExitOk : kExitStartFailed;

    qv::SplashWindow splash;
    ShowLoadingWindow(splash);

    CMainWindow window;
    std::string error;
    if (!window.Create(&error))
    {
        LogConsoleFormat(LogRuntime, LogError, "The main window cannot be made: %s", error.c_str());
        return kExitStartFailed;
    }
    TraceLine(1, "Initializing DirectX");
    if (window.InitializeDevice(LauncherState().fullScreen) != 0)
        return kExitStartFailed;

    ShellSteps().Set(ShellStep::StartAutoSaveTimer, [&window](const ShellStepArgs&) {
        window.SetCampaignOpen(true);
        window.Timers().SetTimer(TimerAutoSave, kAutoSavePeriodMs);
        return 0;
    });
    TraceLine(1, "Initializing Quorvik");
    if (!InitializeSessionData())
    {
        // The database reader has shown what is wrong; the file stays as it is.
        ShellSteps().Run(ShellStep::CloseScriptState);
        return kExitStartFailed;
    }
    TraceLine(1, "Checking and initializing tablet");
    Step(ShellStep::InitializeTablet);
    TraceLine(1, "Constructing UI");
    Step(ShellStep::InitScriptPackages);
    BuildUserInterface();
    if (ProgramMode == ModeHost)
        ShellSteps().Run(ShellStep::LoadModuleState, ShellStepArgs{0, 0, 0, "modulestate.xml"});
    TraceLine(1, "Initializing dice");
    Step(ShellStep::InitializeDice);
    TraceLine(1, "Initializing die color");
    if (ActsAsHost())
        Step(ShellStep::ApplyDiceColor);
    TraceLine(1, "Displaying main window");
    splash.Close();
    window.Display();
    if (ProgramMode == ModeClient)
        Step(ShellStep::OpenIdentitySelection);
    TraceLine(1, "Initialization OK, running UI");

    window.Timers().SetTimer(TimerPump, kPumpPeriodMs);
    int quitCode = window.RunMessageLoop();

    // The window goes at once: what the end still writes (the maps' layers) takes a while, and a
    // window that no longer answers would look hung.
    window.SdlWindow().Hide();
    ShutdownSession();
    window.Destroy();
    return quitCode;
}
