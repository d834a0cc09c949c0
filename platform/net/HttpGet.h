// An HTTP/1.0 GET client on a non-blocking connection: connect to a URL (or send a raw
// request of the caller's own), read the status line and headers, then hand the body out
// piece by piece as it arrives. Run() is one step and never blocks.
#pragma once

#include "platform/net/NetConnection.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The parts of an "http://host[:port]/path" address; nothing for anything else (another
// scheme, a bad port, no host, or a path that could end the request line early).
struct SHttpUrl
{
    std::string host;
    std::string hostPort; // as written, for the Host header
    int port = 80;
    std::string path;
};
std::optional<SHttpUrl> ParseHttpUrl(const std::string& url);

// A reply's status line and header lines, as read up to the blank line that ends them.
struct SHttpReplyHead
{
    int code = 0;
    std::map<std::string, std::string> headers; // lower-case names
    int64_t contentLength = -1;                 // -1 when the reply gives none
    // A header value by name (case-insensitive), "" when missing.
    std::string Header(const std::string& name) const;
};
// Nothing when the status line is not HTTP's or the length is not a number.
std::optional<SHttpReplyHead> ParseHttpReplyHead(const std::string& head);
// Where the head that starts the text ends (just past its blank line), or npos while the
// blank line has not arrived.
size_t HttpHeadEnd(const std::string& text);

class CHttpGet
{
public:
    static constexpr size_t kDefaultRecvBufferSize = 16384;
    // Longest status line plus headers accepted from a server.
    static constexpr size_t kMaxHeaderBytes = 8192;

    enum Status
    {
        Failed = -1,
        Running = 0,
        Finished = 1,
    };

    explicit CHttpGet(size_t recvBufferSize = kDefaultRecvBufferSize);

    // Starts a GET of "http://host[:port]/path"; false (and Failed from Run) when the URL
    // cannot be read.
    bool Connect(const std::string& url);
    // Connects to host:port and sends the request bytes exactly as given.
    bool ConnectRaw(const std::string& host, int port, const std::string& request);

    // One step. Finished once the headers are in and the body is complete (by its length,
    // or by the server closing); body bytes may still wait in BodyBytesAvailable() then.
    Status Run();

    int GetReplyCode() const { return m_reply.code; }
    bool HeadersComplete() const { return m_headersDone; }
    // A header value by name (case-insensitive), "" when missing.
    std::string GetHeader(const std::string& name) const { return m_reply.Header(name); }
    // From Content-Length, -1 when the server sent none.
    int64_t GetContentLength() const { return m_reply.contentLength; }
    const std::string& GetErrorText() const { return m_error; }

    // Adds what a wait watches on the request's connection.
    void Watch(CSocketWatchList& watches) const { m_connection.Watch(watches); }

    size_t BodyBytesAvailable() const;
    size_t GetBytes(void* out, size_t count);
    int64_t BodyBytesTaken() const { return m_bodyTaken; }

private:
    Status Fail(const std::string& text);
    bool ParseHeaders();

    CNetConnection m_connection;
    std::string m_request;
    size_t m_requestSent = 0;
    std::string m_header;
    SHttpReplyHead m_reply;
    bool m_headersDone = false;
    bool m_failed = false;
    int64_t m_bodyTaken = 0;
    std::string m_error;
};
