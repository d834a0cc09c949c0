// A player's downloads from the host, run one at a time in the order they were asked for. A
// download that failed for the moment (cut off by a stalled line, nothing arriving, bytes that
// were not the file announced) is asked for again after a pause that grows with each failure,
// while the others go on; the player is told once that it keeps trying, and once more if it
// gives up.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CImageClient;
class CSocketWatchList;

class CDownloadQueue
{
public:
    // The pauses before the tries after the first: a line that came back is used within the
    // first few seconds, one down for minutes is not asked without end.
    static constexpr uint64_t kPausesMs[] = {2000, 4000, 8000, 16000, 30000};
    static constexpr int kTries = 1 + int(std::size(kPausesMs));

    // Called once a download has ended for good (ok: it is whole), before it is destroyed.
    using Finished = std::function<void(CImageClient&, bool ok)>;

    CDownloadQueue();
    ~CDownloadQueue();
    CDownloadQueue(const CDownloadQueue&) = delete;
    CDownloadQueue& operator=(const CDownloadQueue&) = delete;

    // Queues a download. A map's picture already asked for is asked for once: the download
    // there takes the new request's digest and is asked for at once if it was waiting. The
    // download that stands for the request.
    CImageClient* Add(std::unique_ptr<CImageClient> download);
    // One step of the front download; tries that are due go to the back of the queue.
    void Run(const Finished& finished);
    void Watch(CSocketWatchList& watches) const;
    // Downloads queued or waiting to be tried again.
    size_t Count() const { return m_queue.size() + m_waiting.size(); }

private:
    struct SEntry;

    void QueueDueTries(uint64_t now);
    // The front download failed: waits for its next try, or ends.
    bool TryAgainLater(SEntry& entry, uint64_t now);
    // What the console and the player hear of a download that failed for good.
    static void TellEnd(const SEntry& entry);

    std::deque<std::unique_ptr<SEntry>> m_queue;
    std::vector<std::unique_ptr<SEntry>> m_waiting;
};
