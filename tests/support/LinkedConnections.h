// Both ends of a TCP connection over 127.0.0.1, for tests of what waits on sockets.
#pragma once

#include "platform/net/NetConnection.h"
#include "platform/net/NetListener.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace qvtest
{
// Far longer than a loaded machine needs: only a wait that does not end on its cause runs out.
constexpr int kLongWaitMs = 60000;

inline int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

struct LinkedConnections
{
    // accepted is nullptr when no connection came within the long wait.
    explicit LinkedConnections(size_t acceptedRecvBuffer = CNetConnection::kDefaultBufferSize)
    {
        client.Connect("127.0.0.1", listener.GetPort());
        const auto start = std::chrono::steady_clock::now();
        while (!accepted && MsSince(start) < kLongWaitMs)
        {
            client.Run();
            accepted = listener.Accept(CNetConnection::kDefaultBufferSize, acceptedRecvBuffer);
            if (!accepted)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (accepted && client.GetState() != CNetConnection::StateConnected && MsSince(start) < kLongWaitMs)
            client.Run();
    }
    // From the client to the accepted end.
    void Send(const std::string& bytes)
    {
        client.SendBytes(bytes.data(), bytes.size());
        client.FlushSend();
    }

    CNetListener listener{0, 0x7f000001};
    CNetConnection client;
    std::unique_ptr<CNetConnection> accepted;
};
} // namespace qvtest
