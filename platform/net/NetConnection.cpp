// One non-blocking TCP connection with fixed send and receive buffers.
#include "platform/net/NetConnection.h"

#include "platform/net/NameResolver.h"
#include "platform/net/SocketWatchList.h"
#include "platform/net/SocketOptions.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Bounds what is read and thrown away in one Transfer while closing, so a peer that keeps sending
// cannot hold a step.
constexpr size_t kMaxDrainPerRun = 65536;
}

// A null resolver means the shared one.
CNetConnection::CNetConnection(size_t sendBufferSize, size_t recvBufferSize, CNameResolver* resolver)
    : m_send(sendBufferSize), m_recv(recvBufferSize), m_resolver(resolver ? resolver : &SharedNameResolver())
{
}

CNetConnection::~CNetConnection()
{
    CloseSocket();
}

void CNetConnection::CloseSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // The socket is marked gone, so a second call does nothing.
    m_socket = -1;
}

// After a failure Run does no more: Transfer runs only while Connected or Closing.
void CNetConnection::Fail(const std::string& text)
{
    m_error = text;
    m_state = StateError;
    CloseSocket();
}

// Takes a socket already connected; buffers, error text and options are left as they are.
void CNetConnection::Adopt(int socket, uint32_t address, int port)
{
    m_socket = socket;
    m_remoteAddress = address;
    m_remotePort = port;
    m_state = StateConnected;
}

std::optional<uint64_t> CNetConnection::RoundTripMs() const
{
    if (m_socket < 0 || m_state != StateConnected)
        return std::nullopt;
    tcp_info info{};
    socklen_t length = sizeof info;
    // The length check guards against a tcp_info too short to hold tcpi_rtt. tcpi_rtt is in
    // microseconds: 1500 becomes (1500 + 999) / 1000 = 2 ms.
    if (::getsockopt(m_socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_rtt) + sizeof info.tcpi_rtt)
        return std::nullopt;
    // Microseconds, rounded up: a link is never said to take nothing.
    return (uint64_t(info.tcpi_rtt) + 999) / 1000;
}

// Only resets and records the target; the lookup and connect happen in later Run calls. A port
// outside 1..65535 fails at once.
void CNetConnection::Connect(const std::string& host, int port)
{
    CloseSocket();
    m_send.Clear();
    m_recv.Clear();
    m_error.clear();
    m_shutDown = false;
    m_host = host;
    m_remoteAddress = 0;
    m_remotePort = port;
    if (port <= 0 || port > 65535)
    {
        Fail("invalid port");
        return;
    }
    m_state = StateResolving;
}

// The connect does not block: success at once goes straight to Connected, EINPROGRESS waits for
// Run to see the socket writable.
void CNetConnection::StartConnect()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        Fail(std::string("socket: ") + std::strerror(errno));
        return;
    }
    m_socket = fd;
    qvnet::SetStreamOptions(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(m_remotePort));
    to.sin_addr.s_addr = htonl(m_remoteAddress);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
        m_state = StateConnected;
    else if (errno == EINPROGRESS)
        m_state = StateConnecting;
    else
        Fail(std::string("connect: ") + std::strerror(errno));
}

void CNetConnection::Run()
{
    if (m_state == StateResolving)
    {
        // Pending returns and is asked again by the next Run; Resolved falls through, so one call
        // can resolve, connect and transfer.
        switch (m_resolver->Resolve(m_host, &m_remoteAddress))
        {
        case CNameResolver::Pending:
            return;
        case CNameResolver::Failed:
            Fail("cannot resolve " + m_host);
            return;
        case CNameResolver::Resolved:
            StartConnect();
            break;
        }
    }
    if (m_state == StateConnecting)
    {
        pollfd p{m_socket, POLLOUT, 0};
        // A zero-timeout poll: a socket not yet writable stays Connecting.
        if (::poll(&p, 1, 0) <= 0)
            return;
        int error = 0;
        socklen_t length = sizeof error;
        // Writable does not mean connected; SO_ERROR holds the connect's result.
        if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        {
            Fail(std::string("connect: ") + std::strerror(error ? error : errno));
            return;
        }
        m_state = StateConnected;
    }
    if (m_state == StateConnected || m_state == StateClosing)
        Transfer();
}

// Only grows. The ring may wrap, so pending bytes are copied out block by block, in order.
void CNetConnection::ReserveSendBuffer(size_t capacity)
{
    if (capacity <= m_send.Capacity())
        return;
    CByteRing larger(capacity);
    size_t length;
    while (const uint8_t* block = m_send.Size() ? m_send.ReadBlock(&length) : nullptr)
    {
        larger.Write(block, length);
        m_send.Discard(length);
    }
    m_send = std::move(larger);
}

// Sends until the buffer is empty or the socket takes no more; EAGAIN leaves the rest for the next
// call. Returns the bytes the socket took now.
size_t CNetConnection::FlushSend()
{
    if (m_socket < 0 || (m_state != StateConnected && m_state != StateClosing))
        return 0;
    size_t total = 0;
    while (!m_send.Empty())
    {
        size_t length;
        const uint8_t* block = m_send.ReadBlock(&length);
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, which fails the connection,
        // instead of a SIGPIPE signal.
        ssize_t sent = ::send(m_socket, block, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
        {
            m_send.Discard(static_cast<size_t>(sent));
            total += static_cast<size_t>(sent);
            m_bytesSent += static_cast<uint64_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            Fail(std::string("send: ") + std::strerror(errno));
        break;
    }
    return total;
}

std::optional<size_t> CNetConnection::SendFile(int descriptor, uint64_t offset, size_t count)
{
    // File bytes go only when the send buffer is empty, so they never overtake buffered head
    // bytes. 0 means nothing went now; nullopt means the file had nothing at offset.
    if (m_socket < 0 || m_state != StateConnected || !m_send.Empty() || count == 0)
        return size_t(0);
    for (;;)
    {
        // sendfile advances its own copy of the offset and leaves the file's position untouched.
        off_t at = static_cast<off_t>(offset);
        ssize_t sent = ::sendfile(m_socket, descriptor, &at, count);
        if (sent > 0)
        {
            m_bytesSent += static_cast<uint64_t>(sent);
            return static_cast<size_t>(sent);
        }
        if (sent == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Fail(std::string("sendfile: ") + std::strerror(errno));
        return size_t(0);
    }
}

void CNetConnection::Transfer()
{
    // Buffered bytes go first; the write side is shut only once they are all out.
    FlushSend();
    if (m_state == StateClosing && m_send.Empty() && !m_shutDown)
    {
        // Everything is out: tell the peer, then wait for its end so that no unread byte
        // turns the close into a reset that could swallow the last answer.
        ::shutdown(m_socket, SHUT_WR);
        m_shutDown = true;
    }
    // While closing, what still arrives is read and dropped, a bounded amount per step.
    size_t drained = 0;
    while (m_socket >= 0 && drained < kMaxDrainPerRun)
    {
        uint8_t scratch[4096];
        size_t length;
        uint8_t* block;
        if (m_state == StateClosing)
        {
            block = scratch; // draining: what arrives now is thrown away
            length = sizeof scratch;
        }
        else
        {
            // Reading stops when the receive ring is full; the rest waits in the socket.
            block = m_recv.WriteBlock(&length);
            if (length == 0)
                break;
        }
        ssize_t got = ::recv(m_socket, block, length, MSG_DONTWAIT);
        if (got > 0)
        {
            if (m_state != StateClosing)
                m_recv.CommitWrite(static_cast<size_t>(got));
            else
                drained += static_cast<size_t>(got);
            continue;
        }
        // The peer's end closes the socket, whether or not this side was closing.
        if (got == 0)
        {
            m_state = StateClosed;
            CloseSocket();
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Fail(std::string("recv: ") + std::strerror(errno));
        break;
    }
}

// Read interest while closing or when the ring has room; write interest while connecting
// (completion shows as writable), with bytes buffered, or when the caller has more to send.
void CNetConnection::Watch(CSocketWatchList& watches, bool moreToSend) const
{
    // A name being resolved has no socket to wake the wait, so the wait is capped to poll the
    // resolver again soon.
    constexpr int kResolvingMs = 5;
    if (m_state == StateResolving)
        watches.LimitWait(kResolvingMs);
    if (m_socket < 0)
        return;
    // A full receive buffer takes nothing now: its bytes wait in the socket.
    watches.Add(m_socket, m_state == StateClosing || m_recv.Free() > 0,
                m_state == StateConnecting || !m_send.Empty() || (moreToSend && m_state == StateConnected));
}

void CNetConnection::WaitForAny(const std::vector<const CNetConnection*>& connections, int timeoutMs)
{
    CSocketWatchList watches;
    for (const CNetConnection* connection : connections)
        if (connection)
            connection->Watch(watches);
    // A timeout of zero or less does not wait at all.
    if (timeoutMs > 0)
        watches.Wait(timeoutMs);
}

// Unsent buffered bytes are dropped; an Error state is kept so its text still explains the end.
void CNetConnection::Reset()
{
    if (m_socket >= 0)
    {
        // Closing with a zero linger time sends a reset in place of the end.
        linger now{1, 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    m_send.Clear();
    CloseSocket();
    if (m_state != StateError)
        m_state = StateClosed;
}

// Graceful only from Connected with a socket: Closing then flushes, shuts the write side and
// drains until the peer ends. Any other case closes at once.
void CNetConnection::Close(bool graceful)
{
    if (graceful && m_socket >= 0 && m_state == StateConnected)
    {
        m_state = StateClosing;
        Transfer();
        return;
    }
    CloseSocket();
    if (m_state != StateError)
        m_state = StateClosed;
}
