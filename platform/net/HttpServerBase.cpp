// The base of a small HTTP/1.0 server fed with connections from elsewhere.
#include "platform/net/HttpServerBase.h"

#include "platform/Clock.h"
#include "platform/net/HttpGet.h"
#include "platform/net/PlaceToGiveUp.h"
#include "platform/net/SocketWatchList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>

namespace
{
// The most a client may have sent ahead of the replies, and the longest request head.
constexpr size_t kMaxRequestBytes = 8192;
// More than any reply head takes (the derived class's head and the lines added to it).
constexpr size_t kReplyHeadRoom = 1024;
// A body made as it is sent (a pack's entry inflated) goes to the socket through a send buffer
// this large: a send for every few kilobytes of a large picture, to each player, cost the host's
// thread more than the bytes themselves, and each slow reader holds a buffer full. A body that
// lies in a file goes from the file, through no buffer of ours.
constexpr size_t kSendBufferSize = 64u << 10;
// What one run may take of the thread: while a socket takes more the run comes again at once,
// after the thread's other work (chat, game messages, a frame) has had its turn.
constexpr std::chrono::microseconds kRunSlice(4000);
// And what it sends at most, however fast the clock says it went.
constexpr size_t kMaxSendPerRun = 64u << 20;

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
    Drop(std::next(m_clients.begin(), std::ptrdiff_t(*giveUp)));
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
        client.connection->Watch(watches, client.body != nullptr);
}

void CHttpServerBase::Run()
{
    const uint64_t now = qv::NowMs();
    const auto began = std::chrono::steady_clock::now();
    // Each run begins with the next connection, so that none is always the one left without.
    if (m_clients.size() > 1)
        m_clients.splice(m_clients.end(), m_clients, m_clients.begin());
    // Every connection first: what came is read, replies start, the idle and the finished go.
    // Those with a body to send wait for their turns with their address: the bytes are a
    // person's, however many connections or names the person has.
    struct Person
    {
        uint32_t address;
        std::deque<std::list<Client>::iterator> connections;
    };
    std::vector<Person> people;
    for (auto it = m_clients.begin(); it != m_clients.end();)
    {
        size_t sent = 0;
        if (Step(*it, now, 0, sent) == EStep::Gone)
        {
            it = Drop(it);
            continue;
        }
        if (it->body)
        {
            const uint32_t address = it->connection->GetRemoteAddress();
            auto person = std::find_if(people.begin(), people.end(),
                                       [&](const Person& p) { return p.address == address; });
            if (person == people.end())
                person = people.insert(people.end(), Person{address, {}});
            person->connections.push_back(it);
        }
        ++it;
    }
    // Then a turn to each address in turn, spent on its connections in turn, while a socket takes
    // more and the run's share of the thread lasts. The turns go on from the address after the
    // one that had the last: a run that ends after a turn or two leaves no one always last. A
    // socket that takes no more now is tried again in the next round, until a round moves nothing.
    std::sort(people.begin(), people.end(),
              [](const Person& a, const Person& b) { return a.address < b.address; });
    std::rotate(
        people.begin(),
        std::find_if(people.begin(), people.end(), [&](const Person& p) { return p.address > m_lastTurn; }),
        people.end());
    size_t budget = kMaxSendPerRun;
    for (bool moved = true; moved && !people.empty() && budget > 0;)
    {
        moved = false;
        for (size_t p = 0; p < people.size() && budget > 0;)
        {
            if (std::chrono::steady_clock::now() - began >= kRunSlice)
                return;
            Person& person = people[p];
            m_lastTurn = person.address;
            size_t turn = std::min(kTurnBytes, budget);
            // Each connection once a turn at the most; those that stay go after the ones not tried.
            std::deque<std::list<Client>::iterator> tried;
            while (turn > 0 && !person.connections.empty())
            {
                auto it = person.connections.front();
                person.connections.pop_front();
                size_t sent = 0;
                EStep step = Step(*it, now, turn, sent);
                turn -= sent;
                budget -= sent;
                moved = moved || sent > 0;
                if (step == EStep::Gone)
                    Drop(it);
                else if (it->body)
                    tried.push_back(it);
            }
            person.connections.insert(person.connections.end(), tried.begin(), tried.end());
            if (person.connections.empty())
                people.erase(people.begin() + std::ptrdiff_t(p));
            else
                ++p;
        }
    }
}

std::list<CHttpServerBase::Client>::iterator CHttpServerBase::Drop(std::list<Client>::iterator client)
{
    if (client->body)
        client->connection->Reset();
    else
        client->connection->Close(false);
    return m_clients.erase(client);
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
    if (client.body && !client.body->Unsent())
        client.connection->ReserveSendBuffer(kSendBufferSize);
    client.replying = true;
}

size_t CHttpServerBase::SendBody(Client& client, size_t most, bool& blocked)
{
    CNetConnection& connection = *client.connection;
    size_t sent = 0;
    bool ended = false, broken = false;
    while (sent < most && !ended && !broken)
    {
        if (std::optional<IPageGenerator::FileRange> range = client.body->Unsent())
        {
            // What waits in the send buffer (the reply's head) goes first.
            if (connection.SendBytesInQueue() > 0 &&
                (connection.FlushSend(), connection.SendBytesInQueue() > 0))
            {
                blocked = true;
                break;
            }
            if (range->length == 0)
            {
                ended = true;
                break;
            }
            std::optional<size_t> went = connection.SendFile(
                range->descriptor, range->offset, size_t(std::min<uint64_t>(range->length, most - sent)));
            // A file that holds no more before the end its reply announced came up short.
            if (!went)
            {
                broken = true;
                break;
            }
            client.body->Sent(*went);
            sent += *went;
            broken = client.body->Broken();
            blocked = *went == 0;
            if (blocked)
                break;
            continue;
        }
        // A body made in memory is read straight into the send buffer, which goes to the socket
        // once full.
        size_t room = 0;
        uint8_t* block = connection.SendBlock(&room);
        if (room > 0)
        {
            size_t got = client.body->GetData(block, std::min(room, most - sent));
            if (got == 0)
            {
                ended = true;
                break;
            }
            connection.CommitSend(got);
            sent += got;
            if (connection.SendBytesAvailable() > 0)
                continue;
        }
        if (connection.FlushSend() == 0)
        {
            blocked = true;
            break;
        }
    }
    if (ended || broken)
    {
        broken = broken || client.body->Broken();
        client.body.reset();
        // Its reader must not take what it got for the whole file.
        if (broken)
            connection.Reset();
    }
    return sent;
}

CHttpServerBase::EStep CHttpServerBase::Step(Client& client, uint64_t now, size_t allowance, size_t& sent)
{
    sent = 0;
    CNetConnection& connection = *client.connection;
    // What the socket takes is activity, however full the send buffer stays: a slow reader keeps
    // it full while the file flows. A request that trickles in is none: its reply starting is.
    const uint64_t sentBefore = connection.BytesSent();
    auto moved = [&] {
        if (connection.BytesSent() != sentBefore)
            client.lastActivity = now;
    };
    auto timely = [&] { return now - client.lastActivity < m_idleTimeoutMs ? EStep::Waiting : EStep::Gone; };
    connection.Run();
    moved();
    if (connection.GetState() == CNetConnection::StateError)
        return EStep::Gone;
    if (connection.GetState() == CNetConnection::StateClosing)
        return timely();
    if (connection.GetState() == CNetConnection::StateClosed)
        return EStep::Gone;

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
    bool blocked = false;
    for (;;)
    {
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
        if (client.body)
        {
            if (sent < allowance)
                sent += SendBody(client, allowance - sent, blocked);
            if (connection.IsLost())
                return EStep::Gone;
            if (client.body)
                break; // the socket takes no more now, or the allowance is spent
        }
        connection.FlushSend();
        if (!client.keepAlive)
        {
            connection.Close(true);
            client.lastActivity = now;
            return connection.GetState() == CNetConnection::StateClosing ? EStep::Waiting : EStep::Gone;
        }
        // Answered: the next request, when it is here already.
        client.replying = false;
    }
    moved();
    if (timely() == EStep::Gone)
        return EStep::Gone;
    return client.body && !blocked && sent >= allowance ? EStep::More : EStep::Waiting;
}
