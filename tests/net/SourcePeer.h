// A peer on a connection from a chosen loopback address: every 127.0.0.x is this machine, and
// the host sees each as another machine. It writes raw bytes and keeps what it receives, as
// frames and as the bytes they came in.
#pragma once

#include "tests/net/NetTestHelpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest
{
class SourcePeer
{
public:
    SourcePeer(const std::string& source, int port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &at.sin_addr);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        {
            m_closed = true;
            return;
        }
        at.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        if (::connect(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 && errno != EINPROGRESS)
            m_closed = true;
    }
    ~SourcePeer()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SourcePeer(const SourcePeer&) = delete;
    SourcePeer& operator=(const SourcePeer&) = delete;

    void Send(const std::string& bytes)
    {
        m_out += bytes;
        Step();
    }
    void SendFrame(const std::string& code, const std::string& payload) { Send(FrameBytes(code, payload)); }
    // Writes what it can, reads what has arrived, notices the host's close.
    void Step()
    {
        if (m_closed)
            return;
        pollfd watch{m_socket, short(POLLIN | (m_out.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&watch, 1, 0) <= 0)
            return;
        if ((watch.revents & POLLOUT) && !m_out.empty())
        {
            ssize_t sent = ::send(m_socket, m_out.data(), m_out.size(), MSG_NOSIGNAL);
            if (sent > 0)
                m_out.erase(0, size_t(sent));
        }
        if (watch.revents & (POLLIN | POLLHUP | POLLERR))
        {
            char buffer[4096];
            ssize_t got;
            while ((got = ::recv(m_socket, buffer, sizeof buffer, 0)) > 0)
            {
                received.append(buffer, size_t(got));
                m_in.append(buffer, size_t(got));
            }
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            {
                // As any client does once the host is done with it.
                m_closed = true;
                ::close(m_socket);
                m_socket = -1;
            }
        }
        TakeFrames(m_in, frames);
    }
    bool Closed() const { return m_closed; }
    int Count(const std::string& code) const
    {
        int n = 0;
        for (const Frame& f : frames)
            n += f.code == code;
        return n;
    }

    std::vector<Frame> frames;
    std::string received; // every byte, for answers that are not frames (the file server's)

private:
    int m_socket = -1;
    bool m_closed = false;
    std::string m_out;
    std::string m_in;
};
} // namespace nettest
