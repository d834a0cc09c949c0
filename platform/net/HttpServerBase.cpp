// The base of a small HTTP/1.0 server fed with connections from elsewhere.
#include "platform/net/HttpServerBase.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>

namespace
{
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

size_t CHttpServerBase::ConnectionsFrom(uint32_t address) const
{
    size_t count = 0;
    for (const Client& client : m_clients)
        count += client.connection && client.connection->GetRemoteAddress() == address;
    return count;
}

void CHttpServerBase::Run()
{
    uint64_t now = qv::NowMs();
    for (auto it = m_clients.begin(); it != m_clients.end();)
        it = Step(*it, now) ? std::next(it) : m_clients.erase(it);
}

void CHttpServerBase::StartReply(Client& client)
{
    CHttpRequest request;
    request.peerAddress = client.connection->GetRemoteAddress();
    CHttpReply reply;
    size_t lineEnd = client.requestText.find_first_of("\r\n");
    std::string line = client.requestText.substr(0, lineEnd);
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
    if (!reply.head.empty())
    {
        std::string head = reply.head + "\r\n";
        client.connection->SendBytes(head.data(), head.size());
        client.body = std::move(reply.body);
        client.replying = true;
        return;
    }
    char header[512];
    int length;
    if (reply.contentLength >= 0)
        length = std::snprintf(
            header, sizeof header,
            "HTTP/1.0 %d %s\r\nServer: Quorvik\r\nContent-Type: %s\r\nContent-Length: %lld\r\n\r\n",
            reply.code, ReasonPhrase(reply.code), reply.contentType.c_str(),
            static_cast<long long>(reply.contentLength));
    else
        length = std::snprintf(header, sizeof header,
                               "HTTP/1.0 %d %s\r\nServer: Quorvik\r\nContent-Type: %s\r\n\r\n", reply.code,
                               ReasonPhrase(reply.code), reply.contentType.c_str());
    length = std::min<int>(length, static_cast<int>(sizeof header) - 1);
    client.connection->SendBytes(header, static_cast<size_t>(length));
    client.body = std::move(reply.body);
    client.replying = true;
}

bool CHttpServerBase::Step(Client& client, uint64_t now)
{
    CNetConnection& connection = *client.connection;
    size_t before = connection.RecvBytesAvailable() + connection.SendBytesInQueue();
    connection.Run();
    if (connection.GetState() == CNetConnection::StateError)
        return false;
    if (connection.GetState() == CNetConnection::StateClosing)
        return now - client.lastActivity < m_idleTimeoutMs;
    if (connection.GetState() == CNetConnection::StateClosed)
        return false;

    if (!client.replying)
    {
        // The request is read into a bounded text; the request line is all that is used.
        char block[1024];
        size_t got;
        while ((got = connection.PeekBytes(block, sizeof block)) > 0)
        {
            client.requestText.append(block, got);
            connection.DiscardBytes(got);
            if (client.requestText.size() > 8192)
                break;
        }
        bool complete = client.requestText.find("\r\n\r\n") != std::string::npos ||
                        client.requestText.find("\n\n") != std::string::npos;
        if (client.requestText.size() > 8192)
        {
            client.requestText = "BAD";
            complete = true;
        }
        if (complete)
            StartReply(client);
    }
    if (client.replying)
    {
        connection.DiscardBytes(connection.RecvBytesAvailable());
        while (client.body && connection.SendBytesAvailable() > 0)
        {
            char block[4096];
            size_t room = std::min(sizeof block, connection.SendBytesAvailable());
            size_t got = client.body->GetData(block, room);
            if (got == 0)
            {
                client.body.reset();
                break;
            }
            connection.SendBytes(block, got);
            if (connection.FlushSend() == 0 && connection.SendBytesAvailable() == 0)
                break;
        }
        connection.FlushSend();
        if (!client.body)
        {
            connection.Close(true);
            client.lastActivity = now;
            return connection.GetState() == CNetConnection::StateClosing;
        }
    }
    size_t after = connection.RecvBytesAvailable() + connection.SendBytesInQueue();
    if (after != before)
        client.lastActivity = now;
    return now - client.lastActivity < m_idleTimeoutMs;
}
