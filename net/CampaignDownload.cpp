// The player's campaign download after login: the host lists the files a player needs
// (CNDBR, CNDCR, closed by CNDER); what is missing or different here is fetched over the
// game port, several files at once, into the session cache. The loop waits on its sockets,
// and the progress is shown a few times a second.
#include "net/NetManager.h"

#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/ExtensionFiles.h"
#include "net/CampaignFileFetcher.h"
#include "net/LoginPrompts.h"
#include "net/NetFrame.h"
#include "net/NetPeer.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/Termination.h"
#include "platform/net/NetConnection.h"

#include <algorithm>
#include <cstring>

struct SCampaignDownload
{
    std::unique_ptr<CCampaignFileFetcher> files;
    bool listComplete = false;
    uint64_t total = 0;
    uint64_t lastReport = 0;
};

namespace
{
// The longest wait on the sockets: the dialog's input and drawing come between the waits.
constexpr int kWaitMs = 30;
// How often the progress is shown (each showing draws the dialog).
constexpr uint64_t kReportMs = 50;

// True when the local copy of the file exists with that SHA-1.
bool IsCurrent(const std::string& name, const uint8_t* digest)
{
    std::unique_ptr<CDataFile> file = OpenRulesetFile(name);
    if (!file)
        return false;
    unsigned char local[CDataFile::kDigestSize];
    file->GetDigest(local);
    return std::memcmp(local, digest, sizeof local) == 0;
}

void Report(SCampaignDownload& download, ILoginPrompts& prompts, const std::string& status, bool now = false)
{
    uint64_t time = qv::NowMs();
    if (!now && time - download.lastReport < kReportMs)
        return;
    download.lastReport = time;
    prompts.ReportDownload(status, 0, download.files->Received(), download.total);
}
} // namespace

int CNetManager::DownloadCampaignData(ILoginPrompts& prompts)
{
    if (!m_hostPeer || !m_loggedInToHost)
        return -1;
    SendToHost(CNetMessage("CNDBQ"));
    prompts.ReportDownload("Initializing...", 0, 0, 0);
    SCampaignDownload download;
    download.files = std::make_unique<CCampaignFileFetcher>(m_hostAddress, m_hostPort);
    download.lastReport = qv::NowMs();
    for (;;)
    {
        int result = RunCampaignDownload(download, prompts);
        if (result != 0)
            return result;
        if (prompts.DownloadCancelled() || qv::TerminationRequested())
            return -1;
        std::vector<const CNetConnection*> sockets = download.files->Connections();
        if (m_hostPeer)
            sockets.push_back(m_hostPeer->Connection());
        CNetConnection::WaitForAny(sockets, kWaitMs);
    }
}

int CNetManager::RunCampaignDownload(SCampaignDownload& download, ILoginPrompts& prompts)
{
    if (m_hostPeer)
    {
        CNetConnection* connection = m_hostPeer->Connection();
        connection->Run();
        m_hostPeer->FlushQueue();
        while (connection->GetState() == CNetConnection::StateConnected || connection->IsLost())
        {
            CNetFrame::Result taken = CNetFrame::Take(*connection, *m_incoming);
            if (taken != CNetFrame::Complete)
            {
                if (taken == CNetFrame::Malformed)
                    m_hostPeer->doomed = true;
                break;
            }
            CNetMessage& message = *m_incoming;
            message.SetReadPosition(0);
            if (message.HasCode("CNDBR") || message.HasCode("CNDCR"))
            {
                bool fromExtension = message.HasCode("CNDCR");
                std::string extension = fromExtension ? message.ReadString() : std::string();
                std::string name = message.ReadString();
                const uint8_t* digest = message.ReadBytes(20);
                int32_t size = message.ReadInt();
                if (message.IsBad() || !digest || size < 0)
                    continue;
                if (fromExtension)
                {
                    if (m_hostExtension)
                        m_hostExtension(extension);
                    SetCurrentExtensionContext(extension);
                }
                bool current = IsCurrent(name, digest);
                SetCurrentExtensionContext(std::string());
                if (current)
                    continue;
                SFileSummary announced{uint64_t(size), {}};
                std::copy(digest, digest + announced.digest.size(), announced.digest.begin());
                download.files->Add(fromExtension ? "extension/" + extension + "/" + name : "ruleset/" + name,
                                    announced);
                download.total += static_cast<uint64_t>(size);
            }
            else if (message.HasCode("CNDER"))
                download.listComplete = true;
        }
        if (connection->IsLost() || m_hostPeer->doomed)
        {
            // The download cannot go on without the host: the program ends.
            HostConnectionLost();
            return -1;
        }
    }
    if (!download.listComplete)
    {
        Report(download, prompts, "Retrieving list of files...");
        return 0;
    }
    CCampaignFileFetcher& files = *download.files;
    files.Run();
    for (const CCampaignFileFetcher::Failure& failed : files.TakeFailures())
        LogConsoleFormat(LogRuntime, LogError, "Error downloading '%s'", failed.path.c_str());
    if (!files.Done())
    {
        Report(download, prompts, files.Current().empty() ? std::string("Downloading...") : files.Current());
        return 0;
    }
    Report(download, prompts, "Done.", true);
    return 1;
}
