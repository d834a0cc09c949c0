// The hand-over to the updater launcher at start-up.
#include "app/UpdaterHandOver.h"

#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

#include <unistd.h>

bool HandOverToUpdater(const std::string& installFolder)
{
    // installFolder is joined without a separator, so it must already end with one.
    std::string fresh = installFolder + "UpdaterEngine.exe.new";
    // Without a readable new engine there is nothing to hand over, and start-up goes on silently.
    if (::access(fresh.c_str(), R_OK) != 0)
        return false;
    if (::access(installFolder.c_str(), W_OK) != 0)
    {
        LogConsoleFormat(LogRuntime, LogWarning, "A new updater engine waits in %s, but that folder cannot be written.",
                         installFolder.c_str());
        return false;
    }
    qv::ShowMessageBox("Updater Executable Updated",
                       "The Quorvik Updater program has been updated.\nIt will be restarted to make sure the main "
                       "Quorvik\napplication and ruleset files are up to date.",
                       qv::kMbOk | qv::kMbIconInformation);
    // The result stays true even when the updater could not be started, so the program still ends
    // after the error box.
    if (!qv::StartProgram(installFolder + "QuorvikUpdater", {"-c"}))
        qv::ShowMessageBox("Error", "Failed to run the Quorvik Updater", qv::kMbOk | qv::kMbIconError);
    return true;
}
