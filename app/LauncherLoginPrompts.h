// The login prompts of a join started from the launcher: the password dialog and the
// download dialog over the launcher's window.
#pragma once

#include "app/DownloadDialog.h"
#include "net/LoginPrompts.h"

#include <memory>

class ILauncherHost;

class CLauncherLoginPrompts : public ILoginPrompts
{
public:
    explicit CLauncherLoginPrompts(ILauncherHost& host) : m_host(host) {}
    bool RequestPassword(std::string& password, const std::string& notice) override;
    void ReportDownload(const std::string& status, uint64_t fileBytes, uint64_t done, uint64_t total) override;
    bool DownloadCancelled() override { return m_cancelled; }
    // The download has ended: its dialog goes, and a later download starts afresh.
    void EndDownload();

private:
    ILauncherHost& m_host;
    std::unique_ptr<CDownloadDialog> m_download;
    bool m_cancelled = false;
};
