// The base of a small HTTP/1.0 server fed with connections from elsewhere.
#include "platform/net/HttpServerBase.h"

#include "platform/Clock.h"
#include "platform/net/HttpGet.h"
#include "platform/net/PlaceToGiveUp.h"
#include "platform/net/SocketWatchList.h"

#include <algorithm>
#include <cstdio>

namespace
{
// The most a client may have sent ahead of the replies, and the longest request head.
constexpr size_t kMaxRequestBytes = 8192;
// More than any reply head takes (the derived class's head and the lines added to it).
constexpr size_t kReplyHeadRoom = 1024;
// What all connections together may send in one run, so that fast readers of large files leave
// the rest of the step's work its time: the run comes again as soon as a socket takes more.
constexpr size_t kMaxSendPerRun = 1u << 20;
// A file goes to the socket in blocks this large: a send for every few kilobytes of a large
// picture, to each player, cost the host's thread more than the bytes themselves.
constexpr size_t kSendBufferSize = 256u << 10;

bool SameNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// Whether the request head asks to keep the connection: HTTP/1.1 unless it says "close",
// HTTP/1.0 when it says "keep-alive".
bool AsksKeepAlive(const std::string& head, const std::string& version)
{
    std::string connection;
    size_t at = 0;
    while ((at = head.find('\n', at)) != std::string::npos)
    {
        ++at;
        size_t colon = head.find(':', at), end = head.find('\n', at);
        if (colon == std::string::npos || (end != std::string::npos && colon > end))
            continue;
        std::string name = head.substr(at, colon - at);
        if (!SameNoCase(name, "connection"))
            continue;
        connection = head.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
        connection.erase(0, connection.find_first_not_of(" \t"));
        connection.erase(connection.find_last_not_of(" \t\r") + 1);
    }
    if (version == "HTTP/1.1")
        return !SameNoCase(connection, "close");
    return SameNoCase(connection, "keep-alive");
}

const char* ReasonPhrase(int code)
{
    switch (code)
    {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Error";
    }
}
} // namespace

void CHttpServerBase::AttachConnection(std::unique_ptr<CNetConnection> connection)
{
    if (!connection)
        return;
    if (m_clients.size() >= kMaxConnections)
    {
        connection->Close(false);
        return;
    }
    connection->ReserveSendBuffer(kSendBufferSize);
    Client client;
    client.connection = std::move(connection);
    client.lastActivity = qv::NowMs();
    m_clients.push_back(std::move(client));
}

bool CHttpServerBase::MakeRoomFor(uint32_t address)
{
    if (m_clients.size() < kMaxConnections)
        return true;
    std::vector<HeldPlace> places;
    for (const Client& client : m_clients)
        places.push_back({client.connection->GetRemoteAddress(), !client.body, client.lastActivity});
    std::optional<size_t> giveUp = PlaceToGiveUp(places, address);
    if (!giveUp)
        return false;
    auto leaving = std::next(m_clients.begin(), std::ptrdiff_t(*giveUp));
    leaving->connection->Close(false);
    m_clients.erase(leaving);
    return true;
}

size_t CHttpServerBase::ConnectionsFrom(uint32_t address) const
{
    size_t count = 0;
    for (const Client& client : m_clients)
        count += client.connection && client.connection->GetRemoteAddress() == address;
    return count;
}

void CHttpServerBase::Watch(CSocketWatchList& watches) const
{
    for (const Client& client : m_clients)
        client.connection->Watch(watches);
}

void CHttpServerBase::Run()
{
    uint64_t now = qv::NowMs();
    // Each run begins with the next connection, so that none is always the one left without.
    if (m_clients.size() > 1)
        m_clients.splice(m_clients.end(), m_clients, m_clients.begin());
    size_t budget = kMaxSendPerRun;
    for (auto it = m_clients.begin(); it != m_clients.end();)
        it = Step(*it, now, budget) ? std::next(it) : m_clients.erase(it);
}

void CHttpServerBase::StartReply(Client& client, size_t end)
{
    CHttpRequest request;
    request.peerAddress = client.connection->GetRemoteAddress();
    CHttpReply reply;
    const std::string head = client.requestText.substr(0, end);
    client.requestText.erase(0, end);
    size_t lineEnd = head.find_first_of("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t space1 = line.find(' ');
    // The path runs to the last blank, before the protocol version.
    size_t space2 = space1 == std::string::npos ? std::string::npos : line.rfind(' ');
    if (space2 == space1)
        space2 = std::string::npos;
    if (space1 == std::string::npos)
        reply.code = 400;
    else
    {
        request.method = line.substr(0, space1);
        request.path =
            line.substr(space1 + 1, space2 == std::string::npos ? std::string::npos : space2 - space1 - 1);
        std::string version = space2 == std::string::npos ? std::string() : line.substr(space2 + 1);
        request.keepAlive = AsksKeepAlive(head, version);
        if (request.path.empty() || request.path[0] != '/')
            reply.code = 400;
        else if (request.method != "GET")
            reply.code = 405;
        else
            OnRequest(request, reply);
    }
    if (reply.code != 200)
    {
        reply.body.reset();
        reply.contentLength = 0;
        reply.contentType = "text/plain";
    }
    // The connection stays only when the client asked and the reply's end is known.
    client.keepAlive = request.keepAlive && reply.contentLength >= 0;
    std::string text;
    if (!reply.head.empty())
    {
        text = reply.head.substr(0, kReplyHeadRoom - 64);
        // The refusal's head may say nothing of its (empty) body: a kept connection must.
        if (client.keepAlive && reply.code != 200)
            text += "Content-Length: 0\r\n";
    }
    else
    {
        char header[512];
        int length;
        if (reply.contentLength >= 0)
            length = std::snprintf(header, sizeof header,
                                   "HTTP/1.0 %d %s\r\nServer: Quorvik\r\nContent-Type: %s\r\nContent-Length: %lld\r\n",
                                   reply.code, ReasonPhrase(reply.code), reply.contentType.c_str(),
                                   static_cast<long long>(reply.contentLength));
        else
            length = std::snprintf(header, sizeof header, "HTTP/1.0 %d %s\r\nServer: Quorvik\r\nContent-Type: %s\r\n",
                                   reply.code, ReasonPhrase(reply.code), reply.contentType.c_str());
        text.assign(header, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof header) - 1)));
    }
    if (client.keepAlive)
        text += "Connection: keep-alive\r\n";
    text += "\r\n";
    client.connection->SendBytes(text.data(), text.size());
    client.body = std::move(reply.body);
    client.replying = true;
}

bool CHttpServerBase::Step(Client& client, uint64_t now, size_t& budget)
{
    CNetConnection& connection = *client.connection;
    // What the socket takes is activity, however full the send buffer stays: a slow reader keeps
    // it full while the file flows. A request that trickles in is none: its reply starting is.
    const uint64_t sentBefore = connection.BytesSent();
    auto moved = [&] {
        if (connection.BytesSent() != sentBefore)
            client.lastActivity = now;
    };
    connection.Run();
    moved();
    if (connection.GetState() == CNetConnection::StateError)
        return false;
    if (connection.GetState() == CNetConnection::StateClosing)
        return now - client.lastActivity < m_idleTimeoutMs;
    if (connection.GetState() == CNetConnection::StateClosed)
        return false;

    if (client.replying && !client.keepAlive)
        connection.DiscardBytes(connection.RecvBytesAvailable());
    else
    {
        // Requests are read into a bounded text, also while an earlier one is being answered
        // on a kept connection; the request line and the Connection header are all that is used.
        char block[1024];
        size_t got;
        while (client.requestText.size() <= kMaxRequestBytes && (got = connection.PeekBytes(block, sizeof block)) > 0)
        {
            client.requestText.append(block, got);
            connection.DiscardBytes(got);
        }
    }
    for (;;)
    {
        if (budget == 0)
            break;
        if (!client.replying)
        {
            // A reply's head goes into the send buffer whole, or waits.
            if (connection.SendBytesAvailable() < kReplyHeadRoom)
                break;
            size_t end = HttpHeadEnd(client.requestText);
            if (end == std::string::npos || end > kMaxRequestBytes)
            {
                if (client.requestText.size() <= kMaxRequestBytes)
                    break; // the rest of the request is still on its way
                client.requestText = "BAD\r\n\r\n";
                end = client.requestText.size();
            }
            StartReply(client, end);
            client.lastActivity = now;
        }
        while (client.body && budget > 0)
        {
            // The body is read straight into the send buffer, which goes to the socket once full.
            size_t room = 0;
            uint8_t* block = connection.SendBlock(&room);
            if (room > 0)
            {
                size_t got = client.body->GetData(block, std::min(room, budget));
                if (got == 0)
                {
                    client.body.reset();
                    break;
                }
                connection.CommitSend(got);
                budget -= got;
                if (connection.SendBytesAvailable() > 0)
                    continue;
            }
            if (connection.FlushSend() == 0)
                break;
        }
        connection.FlushSend();
        if (client.body)
            break; // the socket takes no more now, or the run's share is spent
        if (!client.keepAlive)
        {
            connection.Close(true);
            client.lastActivity = now;
            return connection.GetState() == CNetConnection::StateClosing;
        }
        // Answered: the next request, when it is here already.
        client.replying = false;
    }
    moved();
    return now - client.lastActivity < m_idleTimeoutMs;
}
