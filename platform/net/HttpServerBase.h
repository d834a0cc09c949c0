// The base of a small HTTP/1.0 server that does not listen itself: it takes over
// connections whose request has already begun to arrive (possibly all of it buffered),
// reads the request line, asks the derived class for a page and streams it out. A client
// that asks to keep the connection (HTTP/1.1, or "Connection: keep-alive") may send its
// requests one after the other without waiting: they are answered in turn on it.
#pragma once

#include "platform/net/NetConnection.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

class CSocketWatchList;

// Produces the body of one reply piece by piece.
class IPageGenerator
{
public:
    // The part of a file still to send of a body that lies in one.
    struct FileRange
    {
        int descriptor = -1;
        uint64_t offset = 0;
        uint64_t length = 0;
    };

    virtual ~IPageGenerator() = default;
    // Copies up to size bytes of the body; 0 when the body is complete (or broken).
    virtual size_t GetData(void* out, size_t size) = 0;
    // A body that lies in a file on disk is sent by the kernel straight from the file: the range
    // still to send, then Sent with what went. Nothing for a body made in memory (GetData).
    virtual std::optional<FileRange> Unsent() { return std::nullopt; }
    virtual void Sent(uint64_t) {}
    // Whether the body came up short of the length its reply announced, or changed while it was
    // sent: the reply is broken off (a reset), never ended as if it were whole.
    virtual bool Broken() const { return false; }
};

struct CHttpRequest
{
    std::string method; // "GET"
    std::string path;   // as sent, e.g. "/ruleset/x.pak"
    uint32_t peerAddress = 0;
    bool keepAlive = false; // the client asks to keep the connection for more requests
};

struct CHttpReply
{
    int code = 404;
    std::string contentType = "application/octet-stream";
    int64_t contentLength = -1; // -1: the reply ends when the connection closes
    std::unique_ptr<IPageGenerator> body;
    // When set: the status line and header lines sent as they are (each ending "\r\n"),
    // in place of the ones made from the fields above; with a body of a known length they
    // must give its Content-Length.
    std::string head;
};

class CHttpServerBase
{
public:
    static constexpr size_t kMaxConnections = 64;
    // What one address sends of its bodies before the next address has its turn.
    static constexpr size_t kTurnBytes = 256u << 10;
    static constexpr uint64_t kIdleTimeoutMs = 30000;

    virtual ~CHttpServerBase() = default;

    // Takes the connection over; when too many are being served it is closed instead.
    void AttachConnection(std::unique_ptr<CNetConnection> connection);
    // Whether a connection from the address finds a place now: when every place is taken, the
    // address holding the most (more than this one) lets one go, one that sends no file now
    // before one that does, the one idle longest first.
    bool MakeRoomFor(uint32_t address);
    // One step for every connection: read requests, write replies, drop finished ones. The
    // bodies' bytes go round the addresses a turn at a time, and within an address round its
    // connections, for as long as a socket takes more and the run's share of the thread lasts.
    void Run();
    size_t ConnectionCount() const { return m_clients.size(); }
    // The connections being served to one IPv4 address.
    size_t ConnectionsFrom(uint32_t address) const;
    // Adds what a wait watches on every connection served: a reply's socket taking more wakes
    // it, so that a body goes on as fast as its reader takes it.
    void Watch(CSocketWatchList& watches) const;
    // How long a connection may stay without progress before it is dropped.
    void SetIdleTimeout(uint64_t ms) { m_idleTimeoutMs = ms; }

protected:
    // Fills the reply for a request; a reply left as it comes (404, no body) refuses it.
    virtual void OnRequest(const CHttpRequest& request, CHttpReply& reply) = 0;

private:
    struct Client
    {
        std::unique_ptr<CNetConnection> connection;
        std::string requestText; // what has arrived of the requests not yet answered
        bool replying = false;
        bool keepAlive = false; // the reply being sent leaves the connection open
        std::unique_ptr<IPageGenerator> body;
        uint64_t lastActivity = 0;
    };
    enum class EStep
    {
        Gone,    // finished or let go: dropped
        Waiting, // nothing to send, or the socket takes no more now
        More,    // the allowance is spent and the socket may take more
    };
    // Reads what came, starts replies and sends up to allowance bytes of bodies (sent).
    EStep Step(Client& client, uint64_t now, size_t allowance, size_t& sent);
    // Sends up to most bytes of the client's body; sets blocked when the socket takes no more.
    size_t SendBody(Client& client, size_t most, bool& blocked);
    // Lets a client go: a reply still on its way is broken off (a reset), never ended as if the
    // body were whole.
    std::list<Client>::iterator Drop(std::list<Client>::iterator client);
    // Starts the reply to the request at the front of the request text (its head ends at end).
    void StartReply(Client& client, size_t end);

    std::list<Client> m_clients;
    uint32_t m_lastTurn = 0; // the address that had the last turn
    uint64_t m_idleTimeoutMs = kIdleTimeoutMs;
};
