// The listening socket of a TCP port.
#include "platform/net/NetListener.h"

#include "platform/net/SocketOptions.h"
#include "platform/net/SocketWatchList.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// On any failure the socket stays -1 and m_error says why, so IsListening is false and Accept
// returns nullptr; a port outside 0..65535 fails before a socket is made.
CNetListener::CNetListener(int port, uint32_t bindAddress)
{
    if (port < 0 || port > 65535)
    {
        m_error = "invalid port";
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        m_error = std::string("socket: ") + std::strerror(errno);
        return;
    }
    // SO_REUSEADDR lets the port be bound again while connections from an earlier run still linger
    // on it; a failure here is ignored.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(bindAddress);
    // Whichever of bind or listen fails sets errno; the descriptor is closed so a failed listener
    // holds nothing.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, SOMAXCONN) != 0)
    {
        m_error = std::strerror(errno);
        ::close(fd);
        return;
    }
    // Reading the address back gives the port really bound, so asking for port 0 reports the one
    // the system picked.
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    m_port = ntohs(at.sin_port);
    m_socket = fd;
}

CNetListener::~CNetListener()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

// Returns nullptr when nothing waits (the non-blocking accept fails at once) or accepting fails;
// an interruption by a signal is retried.
std::unique_ptr<CNetConnection> CNetListener::Accept(size_t sendBufferSize, size_t recvBufferSize)
{
    if (m_socket < 0)
        return nullptr;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    int fd;
    do
        fd = ::accept4(m_socket, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    qvnet::SetStreamOptions(fd);
    auto connection = std::make_unique<CNetConnection>(sendBufferSize, recvBufferSize);
    // The peer's address and port are turned to host byte order, as GetRemoteAddress and
    // GetRemotePort report them.
    connection->Adopt(fd, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    return connection;
}

void CNetListener::Watch(CSocketWatchList& watches) const
{
    // Add skips a negative socket, so a listener that failed to bind adds no entry.
    watches.Add(m_socket, true, false);
}
