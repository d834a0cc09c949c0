// The launcher's login prompts.
#include "app/LauncherLoginPrompts.h"

#include "app/LauncherHost.h"
#include "app/PasswordDialog.h"

bool CLauncherLoginPrompts::RequestPassword(std::string& password, const std::string& notice)
{
    CPasswordDialog dialog(notice);
    std::optional<std::string> typed = dialog.Run(m_host);
    if (!typed)
        return false;
    password = *typed;
    return true;
}

void CLauncherLoginPrompts::ReportDownload(const std::string& status, uint64_t, uint64_t done, uint64_t total)
{
    if (!m_download)
        m_download = std::make_unique<CDownloadDialog>();
    m_download->SetProgress(status, done, total);
    // One pass of the loop with the dialog on top: it is drawn and its Cancel can be used.
    if (!m_host.Pump(*m_download) || m_download->Ended())
        m_cancelled = true;
}

void CLauncherLoginPrompts::EndDownload()
{
    m_download.reset();
    m_cancelled = false;
}
