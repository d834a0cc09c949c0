// Fetching the campaign's files over a few kept connections with requests in flight.
#include "net/CampaignFileFetcher.h"

#include "database/DataFile.h"
#include "net/ImageClient.h"
#include "platform/ConsoleLog.h"
#include "platform/net/HttpGet.h"
#include "platform/net/Ipv4Text.h"
#include "platform/net/NetConnection.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

struct CCampaignFileFetcher::SLink
{
    std::unique_ptr<CNetConnection> connection;
    std::deque<SRequest> asked; // sent, answered in this order
    bool opened = false;        // the FILEX frame head went out with the first request
    bool keeps = true;          // false once the host said it closes after its answer
    // The answer being read: its head, then its body into the file.
    std::string head;
    bool inBody = false;
    int code = 0;
    uint64_t length = 0;
    uint64_t got = 0;
    std::unique_ptr<CDataFile> file;
};

CCampaignFileFetcher::CCampaignFileFetcher(uint32_t hostAddress, int port)
    : m_hostAddress(hostAddress), m_port(port), m_hostHeader(Ipv4Text(hostAddress) + ":" + std::to_string(port))
{
}

CCampaignFileFetcher::~CCampaignFileFetcher() = default;

void CCampaignFileFetcher::Add(const std::string& path, const std::optional<SFileSummary>& announced)
{
    std::string cleaned = CImageClient::CleanPath(path);
    if (cleaned.empty() || !CImageClient::SendablePath(cleaned))
    {
        Fail(path, "bad request");
        return;
    }
    m_queue.push_back({cleaned, announced});
}

bool CCampaignFileFetcher::AllAnswered() const
{
    return m_queue.empty() && std::all_of(m_links.begin(), m_links.end(),
                                          [](const std::unique_ptr<SLink>& link) { return link->asked.empty(); });
}

bool CCampaignFileFetcher::Done() const
{
    return AllAnswered() && m_unsaved.empty();
}

std::vector<CCampaignFileFetcher::Failure> CCampaignFileFetcher::TakeFailures()
{
    return std::exchange(m_failures, {});
}

std::vector<const CNetConnection*> CCampaignFileFetcher::Connections() const
{
    std::vector<const CNetConnection*> connections;
    for (const auto& link : m_links)
        connections.push_back(link->connection.get());
    return connections;
}

void CCampaignFileFetcher::Wait(int timeoutMs) const
{
    CNetConnection::WaitForAny(Connections(), timeoutMs);
}

void CCampaignFileFetcher::Fail(const std::string& path, const std::string& why)
{
    m_failures.push_back({path, why});
}

void CCampaignFileFetcher::AskAgain(SRequest request, const std::string& why)
{
    if (++request.tries > kRetries)
        Fail(request.path, why);
    else
        m_queue.push_front(std::move(request));
}

void CCampaignFileFetcher::Drop(SLink& link, const std::string& why)
{
    // An answer cut off in its body is asked again too: the host ends a file that changed while
    // it was sent that way.
    if (link.inBody && link.file)
        m_received -= link.got;
    for (auto it = link.asked.rbegin(); it != link.asked.rend(); ++it)
        AskAgain(*it, why);
    if (link.inBody)
        m_current.clear();
    link = SLink{};
}

void CCampaignFileFetcher::Run()
{
    while (m_links.size() < kConnections)
        m_links.push_back(std::make_unique<SLink>());
    for (size_t i = 0; i < m_links.size(); ++i)
    {
        SLink& link = *m_links[i];
        // A further connection only for a queue longer than the ones before it take at once.
        if (!link.connection && m_queue.size() <= i * kRequestsInFlight)
            continue;
        Step(link);
        // A link the host closed after its answer is opened again at once: until it is, nothing
        // is in flight on it and a wait on the sockets would have nothing to wake it.
        if (!link.connection && m_queue.size() > i * kRequestsInFlight)
            Step(link);
    }
    // The cache is written once, when the last file is in.
    if (!m_unsaved.empty() && AllAnswered())
        SaveFinished();
}

void CCampaignFileFetcher::SaveFinished()
{
    std::vector<std::pair<std::string, const CDataFile*>> files;
    for (const auto& [path, file] : m_unsaved)
        files.emplace_back(path, file.get());
    // Stored as they came: compressing the ruleset's files would cost the join more time than
    // the transfer.
    for (const std::string& path : SaveCampaignFiles(files, false))
    {
        LogConsoleFormat(LogRuntime, LogError, "File write error transferring file '%s'", path.c_str());
        Fail(path, "the file could not be saved");
    }
    m_unsaved.clear();
    m_unsavedBytes = 0;
}

void CCampaignFileFetcher::Ask(SLink& link)
{
    CNetConnection& connection = *link.connection;
    // The host answers the requests one after another; it is never left without one to answer.
    while (link.keeps && !m_queue.empty() && link.asked.size() < kRequestsInFlight)
    {
        std::string request = CImageClient::BuildRequest(m_queue.front().path, m_hostHeader, !link.opened, true);
        if (connection.SendBytesAvailable() < request.size())
            break;
        connection.SendBytes(request.data(), request.size());
        link.opened = true;
        link.asked.push_back(m_queue.front());
        m_queue.pop_front();
    }
}

void CCampaignFileFetcher::Step(SLink& link)
{
    if (!link.connection)
    {
        link.connection = std::make_unique<CNetConnection>(CNetConnection::kDefaultBufferSize, kReceiveBuffer);
        link.connection->Connect(Ipv4Text(m_hostAddress), m_port);
    }
    CNetConnection& connection = *link.connection;
    Ask(link);
    connection.Run();
    if (connection.GetState() == CNetConnection::StateError)
    {
        Drop(link, connection.GetErrorText());
        return;
    }
    while (link.connection && TakeReply(link))
    {
    }
    if (!link.connection)
        return;
    if (connection.IsLost() && connection.RecvBytesAvailable() == 0)
        Drop(link, "connection closed before the end of the file");
    else if (link.asked.empty() && m_queue.empty())
        link = SLink{}; // nothing more to ask on it
    else if (connection.GetState() == CNetConnection::StateConnected)
    {
        // The answers just taken made room: the next requests leave now, not a wait later.
        Ask(link);
        connection.FlushSend();
    }
}

bool CCampaignFileFetcher::TakeReply(SLink& link)
{
    CNetConnection& connection = *link.connection;
    if (link.asked.empty())
    {
        connection.DiscardBytes(connection.RecvBytesAvailable());
        return false;
    }
    if (!link.inBody)
    {
        char block[512];
        while (HttpHeadEnd(link.head) == std::string::npos)
        {
            size_t got = connection.PeekBytes(block, sizeof block);
            if (got == 0)
                return false;
            // Only up to the head's end: the body stays in the buffer.
            size_t end = HttpHeadEnd(link.head + std::string(block, got));
            size_t take = end == std::string::npos ? got : end - link.head.size();
            link.head.append(block, take);
            connection.DiscardBytes(take);
            if (link.head.size() > kMaxReplyHead)
            {
                Drop(link, "malformed reply header");
                return false;
            }
        }
        std::optional<SHttpReplyHead> reply = ParseHttpReplyHead(link.head);
        link.head.clear();
        if (!reply || reply->contentLength < 0 ||
            uint64_t(reply->contentLength) >= std::numeric_limits<uint32_t>::max())
        {
            const std::string path = link.asked.front().path;
            LogConsoleFormat(LogRuntime, LogError, "Protocol error trying to transfer file '%s'", path.c_str());
            Fail(path, "protocol error");
            link.asked.pop_front();
            Drop(link, "protocol error");
            return false;
        }
        link.inBody = true;
        link.code = reply->code;
        link.length = uint64_t(reply->contentLength);
        link.got = 0;
        // A host that does not say it keeps the connection closes it after this answer.
        std::string keep = reply->Header("connection");
        if (keep.size() != 10 || !std::equal(keep.begin(), keep.end(), "keep-alive",
                                             [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            link.keeps = false;
        if (link.code == 200)
        {
            link.file = std::make_unique<CDataFile>();
            link.file->SetContents(nullptr, static_cast<uint32_t>(link.length));
            m_current = link.asked.front().path;
        }
    }
    while (link.got < link.length)
    {
        size_t available = connection.RecvBytesAvailable();
        if (available == 0)
            return false;
        size_t take = static_cast<size_t>(std::min<uint64_t>(available, link.length - link.got));
        if (link.file)
            connection.RecvBytes(link.file->GetContents() + link.got, take);
        else
            connection.DiscardBytes(take);
        link.got += take;
        if (link.file)
            m_received += take;
    }
    Finish(link);
    return link.connection != nullptr;
}

void CCampaignFileFetcher::Finish(SLink& link)
{
    SRequest request = link.asked.front();
    link.asked.pop_front();
    link.inBody = false;
    std::unique_ptr<CDataFile> file = std::move(link.file);
    m_current.clear();
    if (link.code != 200)
        Fail(request.path, link.code == 404 ? "file not found" : "refused by the host");
    else if (request.announced &&
             SummaryOfBytes(file->GetContents(), file->GetLength()) != *request.announced)
    {
        // Not the file announced (it changed since, or while it was sent): never kept.
        m_received -= file->GetLength();
        AskAgain(request, "the file that came is not the one announced");
    }
    else
    {
        m_unsavedBytes += file->GetLength();
        m_unsaved.emplace_back(request.path, std::move(file));
        if (m_unsavedBytes >= kMaxUnsavedBytes)
            SaveFinished();
    }
    if (!link.keeps)
    {
        // The host closes now: whatever else it was asked goes to a new connection.
        for (auto it = link.asked.rbegin(); it != link.asked.rend(); ++it)
            m_queue.push_front(*it);
        link = SLink{};
    }
}
