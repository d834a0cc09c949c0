// The launcher's login prompts.
#include "app/LauncherLoginPrompts.h"

#include "app/LauncherHost.h"
#include "app/PasswordDialog.h"

std::optional<std::string> CLauncherLoginPrompts::AskPassword()
{
    CPasswordDialog dialog;
    return dialog.Run(m_host);
}

bool CLauncherLoginPrompts::ReportDownload(const std::string& file, uint64_t done, uint64_t total)
{
    if (!m_download)
        m_download = std::make_unique<CDownloadDialog>();
    m_download->SetProgress(file, done, total);
    // One pass of the loop with the dialog on top: it is drawn and its Cancel can be used.
    return m_host.Pump(*m_download) && !m_download->Ended();
}
