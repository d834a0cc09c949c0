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
#include <string>

class CSocketWatchList;

// Produces the body of one reply piece by piece.
class IPageGenerator
{
public:
    virtual ~IPageGenerator() = default;
    // Copies up to size bytes of the body; 0 when the body is complete.
    virtual size_t GetData(void* out, size_t size) = 0;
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
    static constexpr uint64_t kIdleTimeoutMs = 30000;

    virtual ~CHttpServerBase() = default;

    // Takes the connection over; when too many are being served it is closed instead.
    void AttachConnection(std::unique_ptr<CNetConnection> connection);
    // Whether a connection from the address finds a place now: when every place is taken, the
    // address holding the most (more than this one) lets one go, one that sends no file now
    // before one that does, the one idle longest first.
    bool MakeRoomFor(uint32_t address);
    // One step for every connection: read requests, write replies, drop finished ones.
    void Run();
    size_t ConnectionCount() const { return m_clients.size(); }
    // The connections being served to one IPv4 address.
    size_t ConnectionsFrom(uint32_t address) const;
    // Adds what a wait watches on every connection served.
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
    // False when the client is finished and can be dropped. Body bytes sent come off the budget.
    bool Step(Client& client, uint64_t now, size_t& budget);
    // Starts the reply to the request at the front of the request text (its head ends at end).
    void StartReply(Client& client, size_t end);

    std::list<Client> m_clients;
    uint64_t m_idleTimeoutMs = kIdleTimeoutMs;
};
