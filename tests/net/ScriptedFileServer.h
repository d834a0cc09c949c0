// A file server on 127.0.0.1 whose answer to each request is scripted: the whole file, the
// file cut off by a close or a reset, other bytes, silence, or no file. One request a
// connection, as the host's image server takes a player's downloads; stepped by the test.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nettest
{
class ScriptedFileServer
{
public:
    struct Answer
    {
        int code = 200;
        std::string body = std::string();
        // Body bytes sent before the end (all when npos), and how the connection then ends.
        size_t sendOnly = std::string::npos;
        bool reset = false;
        // Nothing is ever sent, and the connection stays open.
        bool silent = false;
    };
    // The answer to the ask-th request (from 0) for the path.
    using Script = std::function<Answer(const std::string& path, int ask)>;

    explicit ScriptedFileServer(Script script) : m_script(std::move(script))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F000001);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~ScriptedFileServer()
    {
        for (Link& link : m_links)
            if (link.socket >= 0)
                ::close(link.socket);
        ::close(m_listener);
    }
    ScriptedFileServer(const ScriptedFileServer&) = delete;
    ScriptedFileServer& operator=(const ScriptedFileServer&) = delete;

    int Port() const { return m_port; }
    int Asks(const std::string& path) const
    {
        auto found = m_asks.find(path);
        return found == m_asks.end() ? 0 : found->second;
    }
    // Connections open now (ended ones not counted).
    int OpenConnections() const
    {
        int open = 0;
        for (const Link& link : m_links)
            open += link.socket >= 0;
        return open;
    }
    // Nothing is being sent: every connection is answered and ended, or silent.
    bool Idle() const
    {
        for (const Link& link : m_links)
            if (link.socket >= 0 && !link.answer.silent)
                return false;
        return true;
    }

    // Accepts, reads requests and sends what the script says, as far as the sockets take it.
    void Step()
    {
        for (int socket;
             (socket = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
            m_links.push_back(Link{socket, {}, false, {}, {}});
        for (Link& link : m_links)
            if (link.socket >= 0)
                StepLink(link);
    }

private:
    struct Link
    {
        int socket = -1;
        std::string request;
        bool answered = false;
        Answer answer;
        std::string out;
    };

    void StepLink(Link& link)
    {
        char block[4096];
        ssize_t got;
        while ((got = ::recv(link.socket, block, sizeof block, 0)) > 0)
            link.request.append(block, size_t(got));
        if (!link.answered)
        {
            size_t end = link.request.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            size_t get = link.request.find("GET /");
            std::string path = link.request.substr(get + 5, link.request.find(' ', get + 5) - get - 5);
            link.answer = m_script(path, m_asks[path]++);
            link.answered = true;
            if (link.answer.silent)
                return;
            const Answer& a = link.answer;
            link.out = a.code == 200 ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(a.body.size()) +
                                           "\r\n\r\n"
                                     : "HTTP/1.1 404 NOT FOUND\r\nServer:Zarnith image server/0.0\r\n\r\n";
            if (a.code == 200)
                link.out += a.body.substr(0, a.sendOnly);
        }
        if (link.answer.silent)
            return;
        while (!link.out.empty())
        {
            ssize_t sent = ::send(link.socket, link.out.data(), link.out.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            link.out.erase(0, size_t(sent));
        }
        if (link.answer.reset)
        {
            // Closed with nothing to linger for: the peer gets a reset, not an end.
            linger off{1, 0};
            ::setsockopt(link.socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        }
        else
            ::shutdown(link.socket, SHUT_WR);
        ::close(link.socket);
        link.socket = -1;
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::vector<Link> m_links;
    std::map<std::string, int> m_asks;
};
} // namespace nettest
