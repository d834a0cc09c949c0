// The files a joining player lacks, fetched from the host's game port: a few connections,
// each opened with a FILEX frame as any file request, each keeping several requests in flight
// (the host answers them in turn, and is asked again as soon as answers are taken); the files
// are saved into the session cache together once the last is in (or once many bytes wait).
// A host that closes after each answer gets one request per connection instead.
#pragma once

#include "database/FileDigestCache.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CDataFile;
class CNetConnection;

class CCampaignFileFetcher
{
public:
    static constexpr size_t kConnections = 2;
    static constexpr size_t kRequestsInFlight = 8;
    // Times a request whose answer never began is asked again on a new connection.
    static constexpr int kRetries = 2;
    static constexpr size_t kMaxReplyHead = 8192;
    static constexpr size_t kReceiveBuffer = 256 * 1024;
    // Bytes of finished files held before they are saved: each save rewrites the cache pack.
    static constexpr uint64_t kMaxUnsavedBytes = uint64_t(64) << 20;

    struct Failure
    {
        std::string path;
        std::string why;
    };

    // hostAddress: the host's IPv4 address (host byte order); port: the game port joined.
    CCampaignFileFetcher(uint32_t hostAddress, int port);
    ~CCampaignFileFetcher();
    CCampaignFileFetcher(const CCampaignFileFetcher&) = delete;
    CCampaignFileFetcher& operator=(const CCampaignFileFetcher&) = delete;

    // Queues a path of the host's file server ("ruleset/x.xml", "extension/e/x.xml"), with the
    // length and digest the host announced for it: other bytes are not kept, and are asked
    // for again.
    void Add(const std::string& path, const std::optional<SFileSummary>& announced = std::nullopt);
    // One step: connects, sends requests, takes what has arrived and saves finished files.
    // Never blocks.
    void Run();
    // Waits up to timeoutMs for any of the connections to be able to move bytes.
    void Wait(int timeoutMs) const;
    // True when every queued file was fetched or failed.
    bool Done() const;

    // Body bytes received so far, of all files.
    uint64_t Received() const { return m_received; }
    // A path being received now, for the progress text; empty between files.
    const std::string& Current() const { return m_current; }
    // The files that could not be fetched since the last call, with why.
    std::vector<Failure> TakeFailures();
    // The connections open now (for waiting on them with others).
    std::vector<const CNetConnection*> Connections() const;

private:
    struct SRequest
    {
        std::string path;
        std::optional<SFileSummary> announced;
        int tries = 0;
    };
    struct SLink;

    // Nothing is queued or waits for its answer.
    bool AllAnswered() const;
    void Step(SLink& link);
    // Sends queued requests on the link while it may take more.
    void Ask(SLink& link);
    // Saves the finished files into the session cache, in one write of the pack.
    void SaveFinished();
    bool TakeReply(SLink& link);
    void Finish(SLink& link);
    void Fail(const std::string& path, const std::string& why);
    // The request goes back to the front of the queue while it has tries left; else it failed.
    void AskAgain(SRequest request, const std::string& why);
    // The link is gone: what it was asked and had not begun to answer goes back to the queue.
    void Drop(SLink& link, const std::string& why);

    uint32_t m_hostAddress;
    int m_port;
    std::string m_hostHeader;
    std::deque<SRequest> m_queue;
    std::vector<std::unique_ptr<SLink>> m_links;
    std::vector<Failure> m_failures;
    uint64_t m_received = 0;
    std::string m_current;
    std::vector<std::pair<std::string, std::unique_ptr<CDataFile>>> m_unsaved;
    uint64_t m_unsavedBytes = 0;
};
