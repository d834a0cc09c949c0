// The listening socket of a TCP port on all interfaces (or one address), non-blocking.
#pragma once

#include "platform/net/NetConnection.h"

#include <cstdint>
#include <memory>
#include <string>

class CSocketWatchList;

class CNetListener
{
public:
    // Binds with SO_REUSEADDR and listens; port 0 takes a free port. bindAddress is an IPv4
    // address in host byte order (0: all interfaces).
    explicit CNetListener(int port, uint32_t bindAddress = 0);
    ~CNetListener();
    CNetListener(const CNetListener&) = delete;
    CNetListener& operator=(const CNetListener&) = delete;

    bool IsListening() const { return m_socket >= 0; }
    // Why the port could not be bound (empty while listening).
    const std::string& GetErrorText() const { return m_error; }
    // The port actually bound.
    int GetPort() const { return m_port; }

    // A waiting connection, already connected and non-blocking, or nullptr when none waits.
    std::unique_ptr<CNetConnection> Accept(size_t sendBufferSize = CNetConnection::kDefaultBufferSize,
                                           size_t recvBufferSize = CNetConnection::kDefaultBufferSize);

    // Adds the listening socket to a wait: it is ready when a connection waits to be accepted.
    void Watch(CSocketWatchList& watches) const;

private:
    int m_socket = -1;
    int m_port = 0;
    std::string m_error;
};
