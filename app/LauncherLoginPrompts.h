// The login prompts of a join started from the launcher: the password dialog and the
// download dialog over the launcher's window.
#pragma once

#include "app/DownloadDialog.h"
#include "app/LoginPrompts.h"

#include <memory>

class ILauncherHost;

class CLauncherLoginPrompts : public ILoginPrompts
{
public:
    explicit CLauncherLoginPrompts(ILauncherHost& host) : m_host(host) {}
    std::optional<std::string> AskPassword() override;
    bool ReportDownload(const std::string& file, uint64_t done, uint64_t total) override;
    void EndDownload() override { m_download.reset(); }

private:
    ILauncherHost& m_host;
    std::unique_ptr<CDownloadDialog> m_download;
};
