// One connection as the network manager keeps it: the socket connection, its send queue,
// and what the host tracks about the peer (login state, age, password tries, offences).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class CNetConnection;
class CNetMessage;
class CNetUser;

class CNetPeer
{
public:
    enum Role
    {
        Pending,  // accepted, not logged in yet
        LoggedIn, // a user's connection
        HostLink, // a client's connection to the host
        Gone,     // closed or handed over; freed at the end of the pump
    };

    CNetPeer(std::unique_ptr<CNetConnection> connection, Role role, uint64_t now);
    ~CNetPeer();

    CNetConnection* Connection() const { return m_connection.get(); }
    std::unique_ptr<CNetConnection> TakeConnection();

    Role role;
    CNetUser* user = nullptr;
    // When the peer was accepted, or made its last login step (the host asked for the
    // password); a pending peer's time to log in counts from here.
    uint64_t lastLoginStep;
    bool passwordAsked = false;
    int passwordAttempts = 0;
    int offences = 0;
    // The user said it is ready (CON2Q) on this login: the shared state went to it once.
    bool ready = false;
    uint64_t lastOffence = 0;
    // Set when the peer must go (it stopped reading, or offended too often); the manager
    // lets it go at the next point where no list is being walked.
    bool doomed = false;
    // What goes to the peer at the pace it reads (see CNetManager::StartFeed), in the order the
    // feeds were started: the front one sends its next part, true while more are left. They go
    // with the connection.
    std::deque<std::function<bool()>> feeds;
    // Bytes of every frame sent to the peer so far, written at once or queued.
    size_t sentBytes = 0;

    // Sends the frame now (to the socket, as far as it takes it) when nothing waits before it in
    // the queue and the buffer has room.
    bool TryWriteNow(const CNetMessage& message);
    // Appends a copy of the frame; false when that would take the queue past limit bytes.
    bool Enqueue(const CNetMessage& message, size_t limit);
    bool HasQueue() const { return !m_queue.empty(); }
    size_t QueuedBytes() const { return m_queuedBytes; }
    size_t QueuedFrames() const { return m_queue.size(); }
    void DiscardQueue();
    // Moves queued frames into the connection, writing to the socket between them, for as
    // long as the socket takes bytes. Order is kept.
    void FlushQueue();

private:
    std::unique_ptr<CNetConnection> m_connection;
    std::deque<std::vector<uint8_t>> m_queue;
    size_t m_queuedBytes = 0;
};
