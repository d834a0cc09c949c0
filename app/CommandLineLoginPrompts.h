// The login prompts of a join given on the command line: the launcher's password and download
// dialogs in a window of their own, shown while a question is open or files are fetched (all
// before the main window exists); a program without a display asks on its terminal and
// reports the download on the console.
#pragma once

#include "net/LoginPrompts.h"

#include <memory>

class CLauncherWindow;
class CLauncherLoginPrompts;

class CCommandLineLoginPrompts : public ILoginPrompts
{
public:
    CCommandLineLoginPrompts();
    ~CCommandLineLoginPrompts() override;
    CCommandLineLoginPrompts(const CCommandLineLoginPrompts&) = delete;
    CCommandLineLoginPrompts& operator=(const CCommandLineLoginPrompts&) = delete;

    bool RequestPassword(std::string& password, const std::string& notice) override;
    void ReportDownload(const std::string& status, uint64_t fileBytes, uint64_t done, uint64_t total) override;
    bool DownloadCancelled() override;

private:
    // The window with its dialogs, opened when first needed; false when it cannot be shown.
    bool OpenWindow();
    void CloseWindow();

    std::unique_ptr<CLauncherWindow> m_window;
    std::unique_ptr<CLauncherLoginPrompts> m_dialogs;
    bool m_windowFailed = false;
};
