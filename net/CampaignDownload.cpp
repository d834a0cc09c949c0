// The player's campaign download after login: the host lists the files a player needs
// (CNDBR, CNDCR, closed by CNDER); what is missing or different here is fetched over the
// game port, one file at a time, into the session cache.
#include "net/NetManager.h"

#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/ExtensionFiles.h"
#include "net/ImageClient.h"
#include "net/LoginPrompts.h"
#include "net/NetFrame.h"
#include "net/NetPeer.h"
#include "platform/ConsoleLog.h"
#include "platform/Termination.h"
#include "platform/net/NetConnection.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

struct SCampaignDownload
{
    std::deque<std::unique_ptr<CImageClient>> queue;
    bool listComplete = false;
    uint64_t total = 0;
    uint64_t done = 0;
};

namespace
{
constexpr unsigned kStepMs = 30;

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
} // namespace

int CNetManager::DownloadCampaignData(ILoginPrompts& prompts)
{
    if (!m_hostPeer || !m_loggedInToHost)
        return -1;
    SendToHost(CNetMessage("CNDBQ"));
    prompts.ReportDownload("Initializing...", 0, 0, 0);
    SCampaignDownload download;
    for (;;)
    {
        int result = RunCampaignDownload(download, prompts);
        if (result != 0)
            return result;
        if (prompts.DownloadCancelled() || qv::TerminationRequested())
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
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
                std::string path = fromExtension ? "extension/" + extension + "/" + name : "ruleset/" + name;
                download.queue.push_back(
                    std::make_unique<CImageClient>(m_hostAddress, m_hostPort, path, false, TransferCampaignFile));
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
    if (!download.queue.empty() && download.listComplete)
    {
        CImageClient& file = *download.queue.front();
        uint64_t before = file.GetReceived();
        int result = file.Run();
        download.done += file.GetReceived() - before;
        prompts.ReportDownload(file.GetPath(), file.GetReceived(), download.done, download.total);
        if (result < 0)
            LogConsoleFormat(LogRuntime, LogError, "Error downloading '%s'", file.GetPath().c_str());
        if (result != 0)
            download.queue.pop_front();
        return 0;
    }
    if (!download.listComplete)
    {
        prompts.ReportDownload("Retrieving list of files...", 0, download.done, download.total);
        return 0;
    }
    prompts.ReportDownload("Done.", 0, download.done, download.total);
    return 1;
}
