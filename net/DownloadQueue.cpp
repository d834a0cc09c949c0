// A player's downloads, asked for again after a failure of the moment.
#include "net/DownloadQueue.h"

#include "database/PlayerNotice.h"
#include "net/ImageClient.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

#include <algorithm>

namespace
{
// Why the host answered without the file. Pictures go only to the players they are shown to,
// and the host answers alike for a picture it has not, so that a player learns nothing of
// what it may not see.
std::string RefusalCause(const CImageClient& download)
{
    switch (download.GetKind())
    {
    case TransferPicture:
    case TransferTokenPicture:
    case TransferDrawingSnapshot:
    case TransferMaskSnapshot:
        return "the host gives it only to players it is shown to: it is not shown to you, or the host has no "
               "such file";
    default:
        return download.GetErrorText();
    }
}

// A module's files come again with the module: nobody is told of them.
bool Told(const CImageClient& download)
{
    return download.GetKind() != TransferModuleFile && download.GetKind() != TransferModuleThumbnail;
}

std::string FailureText(const CImageClient& download)
{
    return "Could not complete file transfer of file " + download.GetPath() + " (" + download.GetErrorText() +
           ")";
}
} // namespace

struct CDownloadQueue::SEntry
{
    std::unique_ptr<CImageClient> download;
    int failures = 0;
    uint64_t dueMs = 0;
    bool told = false; // the player knows it is being asked for again
};

CDownloadQueue::CDownloadQueue() = default;

CDownloadQueue::~CDownloadQueue() = default;

CImageClient* CDownloadQueue::Add(std::unique_ptr<CImageClient> download)
{
    if (download->GetKind() == TransferPicture)
    {
        auto same = [&](const std::unique_ptr<SEntry>& entry)
        {
            return entry->download->GetKind() == TransferPicture &&
                   entry->download->GetPath() == download->GetPath();
        };
        auto queued = std::find_if(m_queue.begin(), m_queue.end(), same);
        if (queued != m_queue.end())
        {
            if (download->ExpectedDigest())
                (*queued)->download->ExpectDigest(*download->ExpectedDigest());
            (*queued)->failures = 0;
            return (*queued)->download.get();
        }
        auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(), same);
        if (waiting != m_waiting.end())
        {
            // A new announcement is a reason to ask now.
            if (download->ExpectedDigest())
                (*waiting)->download->ExpectDigest(*download->ExpectedDigest());
            (*waiting)->failures = 0;
            (*waiting)->dueMs = 0;
            return (*waiting)->download.get();
        }
    }
    auto entry = std::make_unique<SEntry>();
    entry->download = std::move(download);
    m_queue.push_back(std::move(entry));
    return m_queue.back()->download.get();
}

void CDownloadQueue::QueueDueTries(uint64_t now)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
    {
        if ((*it)->dueMs > now)
        {
            ++it;
            continue;
        }
        m_queue.push_back(std::move(*it));
        it = m_waiting.erase(it);
    }
}

bool CDownloadQueue::TryAgainLater(SEntry& entry, uint64_t now)
{
    CImageClient& download = *entry.download;
    if (!download.MayAskAgain() || entry.failures >= kTries)
        return false;
    const uint64_t pause = kPausesMs[entry.failures - 1];
    // No configuration is at fault: the host's own port answered the login. The player hears it
    // once; the console has each try.
    const std::string line =
        FailureText(download) + "; asking the host again in " + std::to_string(pause / 1000) + " seconds.";
    if (!entry.told && Told(download))
        TellThisPlayer(line, LogNetwork, LogWarning);
    else
        LogConsoleMessage(line, LogNetwork, LogWarning);
    entry.told = true;
    entry.dueMs = now + pause;
    return true;
}

void CDownloadQueue::TellEnd(const SEntry& entry)
{
    const CImageClient& download = *entry.download;
    if (!Told(download))
        return;
    if (download.WasRefused())
        LogConsoleFormat(LogNetwork, LogWarning, "Could not complete file transfer of file %s (%s).",
                         download.GetPath().c_str(), RefusalCause(download).c_str());
    // The player who heard it is asked for again hears that it no longer is.
    else if (entry.told)
        TellThisPlayer(FailureText(download) + "; gave up after " + std::to_string(entry.failures) +
                           " tries.",
                       LogNetwork, LogWarning);
    else
        LogConsoleFormat(LogNetwork, LogWarning, "%s.", FailureText(download).c_str());
}

void CDownloadQueue::Run(const Finished& finished)
{
    const uint64_t now = qv::NowMs();
    QueueDueTries(now);
    if (m_queue.empty())
        return;
    SEntry& front = *m_queue.front();
    int result = front.download->Run();
    if (result == 0)
        return;
    // Off the queue before the owner hears of it: what it asks for then is a new download.
    std::unique_ptr<SEntry> entry = std::move(m_queue.front());
    m_queue.pop_front();
    if (result < 0)
    {
        ++entry->failures;
        if (TryAgainLater(*entry, now))
        {
            // What came of it goes now; the next try opens a connection of its own.
            entry->download->Restart();
            m_waiting.push_back(std::move(entry));
            return;
        }
        TellEnd(*entry);
    }
    finished(*entry->download, result > 0);
}

void CDownloadQueue::Watch(CSocketWatchList& watches) const
{
    if (!m_queue.empty())
        m_queue.front()->download->Watch(watches);
}
