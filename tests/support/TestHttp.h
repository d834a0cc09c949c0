// Test HTTP serving: a reply body handed out piece by piece, and the hand-over of accepted
// connections to a server once their request has arrived whole.
#pragma once

#include "platform/net/HttpServerBase.h"
#include "platform/net/NetListener.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvtest
{
class StringPage : public IPageGenerator
{
public:
    explicit StringPage(std::string text) : m_text(std::move(text)) {}
    size_t GetData(void* out, size_t size) override
    {
        size_t n = std::min(size, m_text.size() - m_at);
        std::memcpy(out, m_text.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::string m_text;
    size_t m_at = 0;
};

// Accepts a waiting connection, and hands every connection whose request is buffered whole
// to the server (after beforeHandover, when given); then steps the server once.
inline void ServeWholeRequests(CNetListener& listener, CHttpServerBase& server,
                               std::vector<std::unique_ptr<CNetConnection>>& waiting,
                               const std::function<void(CNetConnection&)>& beforeHandover = nullptr)
{
    if (auto connection = listener.Accept())
        waiting.push_back(std::move(connection));
    for (auto it = waiting.begin(); it != waiting.end();)
    {
        (*it)->Run();
        std::string seen((*it)->RecvBytesAvailable(), '\0');
        (*it)->PeekBytes(seen.data(), seen.size());
        if (seen.find("\r\n\r\n") == std::string::npos)
        {
            ++it;
            continue;
        }
        if (beforeHandover)
            beforeHandover(**it);
        server.AttachConnection(std::move(*it));
        it = waiting.erase(it);
    }
    server.Run();
}

// One step of a client of the server: what is left of its request goes out as the connection
// takes it, what came is added to received (up to wanted bytes in all), then the server serves.
inline void StepClient(CNetConnection& client, std::string& request, std::string& received,
                       CNetListener& listener, CHttpServerBase& server,
                       std::vector<std::unique_ptr<CNetConnection>>& waiting,
                       size_t wanted = std::string::npos)
{
    client.Run();
    if (!request.empty() && client.GetState() == CNetConnection::StateConnected)
        request.erase(0, client.SendBytes(request.data(), request.size()));
    char block[65536];
    size_t got;
    while (received.size() < wanted &&
           (got = client.RecvBytes(block, std::min(sizeof block, wanted - received.size()))) > 0)
        received.append(block, got);
    ServeWholeRequests(listener, server, waiting);
}
} // namespace qvtest
