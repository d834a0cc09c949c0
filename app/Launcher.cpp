// Running the launcher.
#include "app/Launcher.h"

#include "app/LauncherSettings.h"
#include "platform/MessageBox.h"

namespace
{
// The dialogs are not owned here. While this is null, RunLauncher shows an error box and returns
// -1.
ILauncherDialogs* g_dialogs = nullptr;
}

void SetLauncherDialogs(ILauncherDialogs* dialogs)
{
    g_dialogs = dialogs;
}

int RunLauncher()
{
    LoadLauncherSettings();
    int result = -1;
    if (g_dialogs)
        result = g_dialogs->Run();
    else
        qv::ShowMessageBox(
            "Error",
            "The launcher is not available in this build.\nStart Quorvik with -h<campaign> to host a "
            "campaign or -c<address> -u<name> to join a game.",
            qv::kMbIconError);
    SaveLauncherSettings();
    // Any other result becomes -1. The settings are saved however the run ended.
    return result == 0 || result == kLauncherCannotOpen ? result : -1;
}
