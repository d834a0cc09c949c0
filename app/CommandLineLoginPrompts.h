// The login prompts of a join given on the command line: the launcher's password and download
// dialogs in a window of their own, shown while a question is open or files are fetched for
// longer than a moment (all before the main window exists); a program without a display asks
// on its terminal and reports the download on the console.
#pragma once

#include "net/LoginPrompts.h"

#include <cstdint>
#include <memory>

class CLauncherWindow;
class CLauncherLoginPrompts;

class CCommandLineLoginPrompts : public ILoginPrompts
{
public:
    // How long files are fetched before the download shows in a window: opening one costs more
    // time than most downloads from a host nearby take.
    static constexpr uint64_t kDownloadWindowAfterMs = 1000;

    CCommandLineLoginPrompts();
    ~CCommandLineLoginPrompts() override;
    CCommandLineLoginPrompts(const CCommandLineLoginPrompts&) = delete;
    CCommandLineLoginPrompts& operator=(const CCommandLineLoginPrompts&) = delete;

    bool RequestPassword(std::string& password, const std::string& notice) override;
    void ReportDownload(const std::string& status, uint64_t fileBytes, uint64_t done, uint64_t total) override;
    bool DownloadCancelled() override;
    bool IsWindowOpen() const { return m_window != nullptr; }

private:
    // The window with its dialogs, opened when first needed; false when it cannot be shown.
    bool OpenWindow();
    void CloseWindow();

    std::unique_ptr<CLauncherWindow> m_window;
    std::unique_ptr<CLauncherLoginPrompts> m_dialogs;
    bool m_windowFailed = false;
    bool m_fetching = false;
    uint64_t m_fetchingSince = 0;
};
