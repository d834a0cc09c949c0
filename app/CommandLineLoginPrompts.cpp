// The login prompts of a join given on the command line.
#include "app/CommandLineLoginPrompts.h"

#include "app/LauncherLoginPrompts.h"
#include "app/LauncherWindow.h"
#include "platform/Clock.h"

CCommandLineLoginPrompts::CCommandLineLoginPrompts() = default;

CCommandLineLoginPrompts::~CCommandLineLoginPrompts()
{
    CloseWindow();
}

bool CCommandLineLoginPrompts::OpenWindow()
{
    if (m_window)
        return true;
    if (m_windowFailed)
        return false;
    m_window = std::make_unique<CLauncherWindow>();
    if (!m_window->Open())
    {
        m_window->Close();
        m_window.reset();
        m_windowFailed = true;
        return false;
    }
    m_dialogs = std::make_unique<CLauncherLoginPrompts>(*m_window);
    return true;
}

void CCommandLineLoginPrompts::CloseWindow()
{
    m_dialogs.reset();
    if (m_window)
        m_window->Close();
    m_window.reset();
}

bool CCommandLineLoginPrompts::RequestPassword(std::string& password, const std::string& notice)
{
    if (!OpenWindow())
        return ConsoleLoginPrompts().RequestPassword(password, notice);
    const bool answered = m_dialogs->RequestPassword(password, notice);
    // The login goes on without the window: it shows again for the next question or the
    // download.
    CloseWindow();
    return answered;
}

void CCommandLineLoginPrompts::ReportDownload(const std::string& status, uint64_t fileBytes, uint64_t done,
                                              uint64_t total)
{
    // Until there are files to fetch the download is a moment's exchange with the host: a
    // window shows only for a download that takes its time.
    if (!m_window && total == 0)
        return ConsoleLoginPrompts().ReportDownload(status, fileBytes, done, total);
    if (!m_window && !m_windowFailed)
    {
        const uint64_t now = qv::NowMs();
        if (!m_fetching)
        {
            m_fetching = true;
            m_fetchingSince = now;
        }
        if (now - m_fetchingSince < kDownloadWindowAfterMs)
            return;
    }
    if (!OpenWindow())
        return ConsoleLoginPrompts().ReportDownload(status, fileBytes, done, total);
    m_dialogs->ReportDownload(status, fileBytes, done, total);
}

bool CCommandLineLoginPrompts::DownloadCancelled()
{
    return m_dialogs && m_dialogs->DownloadCancelled();
}
