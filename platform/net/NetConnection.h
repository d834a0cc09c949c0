// One non-blocking TCP connection with fixed send and receive buffers. Run() moves bytes
// between the socket and the buffers and advances the state; nothing here ever blocks.
#pragma once

#include "platform/net/ByteRing.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CNameResolver;
class CSocketWatchList;

class CNetConnection
{
public:
    static constexpr size_t kDefaultBufferSize = 8192;

    enum State
    {
        StateError,
        StateNotConnected,
        StateResolving,
        StateConnecting,
        StateConnected,
        StateClosing,
        StateClosed,
    };

    explicit CNetConnection(size_t sendBufferSize = kDefaultBufferSize,
                            size_t recvBufferSize = kDefaultBufferSize, CNameResolver* resolver = nullptr);
    ~CNetConnection();
    CNetConnection(const CNetConnection&) = delete;
    CNetConnection& operator=(const CNetConnection&) = delete;

    // Starts resolving host (a name or a dotted address) and connecting to it.
    void Connect(const std::string& host, int port);

    // One step: resolve, connect, write buffered bytes out, read what has arrived.
    void Run();
    // Only writes the send buffer out; returns the bytes the socket took.
    size_t FlushSend();

    State GetState() const { return m_state; }
    // Error and closed alike: the peer is gone. Bytes already received stay readable.
    bool IsLost() const { return m_state == StateError || m_state == StateClosed; }
    const std::string& GetErrorText() const { return m_error; }

    size_t RecvBytesAvailable() const { return m_recv.Size(); }
    size_t PeekBytes(void* out, size_t count) const { return m_recv.Peek(out, count); }
    size_t RecvBytes(void* out, size_t count) { return m_recv.Read(out, count); }
    size_t DiscardBytes(size_t count) { return m_recv.Discard(count); }

    // Room left in the send buffer, bytes waiting in it, and appending to it.
    size_t SendBytesAvailable() const { return m_send.Free(); }
    size_t SendBytesInQueue() const { return m_send.Size(); }
    size_t SendBytes(const void* data, size_t count) { return m_send.Write(data, count); }
    // The free block at the end of the send buffer, to be filled in place and then committed.
    uint8_t* SendBlock(size_t* length) { return m_send.WriteBlock(length); }
    void CommitSend(size_t count) { m_send.CommitWrite(count); }
    // Makes the send buffer hold at least capacity bytes, keeping what waits in it.
    void ReserveSendBuffer(size_t capacity);

    // Sends up to count bytes of the file from offset straight to the socket, once the send
    // buffer is empty (the kernel copies them, nothing passes through the buffer). The bytes
    // sent; 0 when the socket takes no more now or the connection failed; nothing when the file
    // holds no byte at offset.
    std::optional<size_t> SendFile(int descriptor, uint64_t offset, size_t count);

    // Bytes the socket has taken so far: a reader that drains a full buffer slowly keeps this
    // growing while the buffer's fill stays the same.
    uint64_t BytesSent() const { return m_bytesSent; }

    // Graceful: what is buffered is sent, then the socket is shut down for writing and
    // drained until the peer closes. Otherwise the socket is closed at once.
    void Close(bool graceful);
    // Breaks the connection off: the peer sees a reset, not an end, and what is still buffered
    // is dropped. For a reply that turned out wrong on its way.
    void Reset();

    // The round trip the system measured on the connection (its smoothed estimate, from the
    // peer's acknowledgements); none when not connected or the system does not say.
    std::optional<uint64_t> RoundTripMs() const;

    // The peer's IPv4 address (host byte order) and port; 0 when unknown.
    uint32_t GetRemoteAddress() const { return m_remoteAddress; }
    int GetRemotePort() const { return m_remotePort; }

    // Adds what a wait watches on this connection: something arriving while its receive buffer
    // has room, its held bytes able to leave, its connect or close finishing. A connection
    // still resolving its host name has no socket to wait on: it limits the wait to a few
    // milliseconds, so that it is looked at again soon.
    // moreToSend: the owner has more to send, so that the socket taking more wakes the wait
    // even while the send buffer is empty.
    void Watch(CSocketWatchList& watches, bool moreToSend = false) const;
    // Waits until one of the connections can move bytes (as Watch says) or timeoutMs passed;
    // at once when one can already.
    static void WaitForAny(const std::vector<const CNetConnection*>& connections, int timeoutMs);

private:
    friend class CNetListener;
    void Adopt(int socket, uint32_t address, int port); // an accepted socket
    void Fail(const std::string& text);
    void StartConnect();
    void Transfer();
    void CloseSocket();

    CByteRing m_send;
    CByteRing m_recv;
    CNameResolver* m_resolver;
    int m_socket = -1;
    State m_state = StateNotConnected;
    std::string m_host;
    std::string m_error;
    uint32_t m_remoteAddress = 0;
    int m_remotePort = 0;
    bool m_shutDown = false;
    uint64_t m_bytesSent = 0;
};
