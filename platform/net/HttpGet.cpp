// An HTTP/1.0 GET client on a non-blocking connection.
#include "platform/net/HttpGet.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace
{
std::string Lower(std::string text)
{
    // The cast to unsigned char keeps bytes above 127 out of tolower's negative range.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    // A trailing CR is dropped along with blanks, so "  text\r" becomes "text".
    size_t end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}
} // namespace

CHttpGet::CHttpGet(size_t recvBufferSize) : m_connection(CNetConnection::kDefaultBufferSize, recvBufferSize)
{
}

CHttpGet::Status CHttpGet::Fail(const std::string& text)
{
    // Only the first failure's text is kept. Later calls still close the connection and return
    // Failed.
    if (!m_failed)
        m_error = text;
    m_failed = true;
    m_connection.Close(false);
    return Failed;
}

std::optional<SHttpUrl> ParseHttpUrl(const std::string& url)
{
    const std::string scheme = "http://";
    // The scheme is matched case-insensitively. A URL shorter than the scheme yields a shorter
    // substring, which cannot match.
    if (Lower(url.substr(0, scheme.size())) != scheme)
        return std::nullopt;
    SHttpUrl parts;
    std::string rest = url.substr(scheme.size());
    size_t slash = rest.find('/');
    parts.hostPort = rest.substr(0, slash);
    parts.path = slash == std::string::npos ? "/" : rest.substr(slash);
    parts.host = parts.hostPort;
    // The last colon splits off the port, so "host:8080/x" gives host "host" and port 8080.
    // "host:" leaves no digits, which strtol reads as 0, so it is rejected.
    size_t colon = parts.hostPort.rfind(':');
    if (colon != std::string::npos)
    {
        parts.host = parts.hostPort.substr(0, colon);
        char* end = nullptr;
        long value = std::strtol(parts.hostPort.c_str() + colon + 1, &end, 10);
        if (!end || *end || value <= 0 || value > 65535)
            return std::nullopt;
        parts.port = static_cast<int>(value);
    }
    // The host and path are copied verbatim into the request line and the Host header.
    if (parts.host.empty() || parts.path.find_first_of("\r\n ") != std::string::npos ||
        parts.hostPort.find_first_of("\r\n ") != std::string::npos)
        return std::nullopt;
    return parts;
}

bool CHttpGet::Connect(const std::string& url)
{
    std::optional<SHttpUrl> parts = ParseHttpUrl(url);
    if (!parts)
    {
        Fail("bad URL");
        return false;
    }
    // Connection: close lets the server's closing mark the end of a body that has no length.
    return ConnectRaw(parts->host, parts->port,
                      "GET " + parts->path + " HTTP/1.0\r\nHost: " + parts->hostPort +
                          "\r\nUser-Agent: Quorvik\r\nConnection: close\r\n\r\n");
}

bool CHttpGet::ConnectRaw(const std::string& host, int port, const std::string& request)
{
    // All state is reset, so one object can serve one request after another.
    m_request = request;
    m_requestSent = 0;
    m_header.clear();
    m_reply = SHttpReplyHead{};
    m_headersDone = m_failed = false;
    m_bodyTaken = 0;
    m_error.clear();
    m_connection.Connect(host, port);
    if (m_connection.GetState() == CNetConnection::StateError)
    {
        Fail(m_connection.GetErrorText());
        return false;
    }
    return true;
}

size_t HttpHeadEnd(const std::string& text)
{
    // Whichever blank line comes first wins: "\r\n\r\n" ends 4 bytes past its start, and "\n\n"
    // ends 2 bytes past its start.
    size_t crlf = text.find("\r\n\r\n"), lf = text.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))
        return crlf + 4;
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

std::string SHttpReplyHead::Header(const std::string& name) const
{
    auto found = headers.find(Lower(name));
    return found == headers.end() ? std::string() : found->second;
}

std::optional<SHttpReplyHead> ParseHttpReplyHead(const std::string& head)
{
    SHttpReplyHead reply;
    size_t lineEnd = head.find('\n');
    std::string status = Trim(head.substr(0, lineEnd));
    // In "HTTP/1.0 200 OK" the code starts at index 9. The minimum size of 12 means the three
    // digits are present.
    if (status.compare(0, 5, "HTTP/") != 0 || status.size() < 12)
        return std::nullopt;
    reply.code = std::atoi(status.c_str() + 9);
    if (reply.code < 100 || reply.code > 999)
        return std::nullopt;
    // Each later line is split at its first colon. Lines without one, such as the blank line, are
    // skipped, and a repeated name keeps its last value.
    while (lineEnd != std::string::npos)
    {
        size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            reply.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
    std::string length = reply.Header("content-length");
    if (!length.empty())
    {
        char* end = nullptr;
        long long value = std::strtoll(length.c_str(), &end, 10);
        // The value must be digits only, so "12x" fails, as does a negative length.
        if (!end || *end || value < 0)
            return std::nullopt;
        reply.contentLength = value;
    }
    return reply;
}

bool CHttpGet::ParseHeaders()
{
    // Takes header bytes one block at a time until the blank line; the body stays buffered.
    while (!m_headersDone && m_connection.RecvBytesAvailable() > 0)
    {
        char block[512];
        size_t got = m_connection.PeekBytes(block, sizeof block);
        // Header bytes held from earlier blocks are joined with the newly peeked block, so a blank
        // line split across two blocks is still found.
        std::string seen = m_header + std::string(block, got);
        size_t end = HttpHeadEnd(seen);
        if (end == std::string::npos)
        {
            m_connection.DiscardBytes(got);
            m_header = seen;
            if (m_header.size() > kMaxHeaderBytes)
                return false;
            continue;
        }
        // Only the bytes up to the blank line are consumed; the body stays buffered. For example,
        // with 100 header bytes held and the end found at 150, 50 bytes are discarded and the rest
        // of the block stays.
        m_connection.DiscardBytes(end - m_header.size());
        m_header = seen.substr(0, end);
        m_headersDone = true;
    }
    if (!m_headersDone)
        return true;
    std::optional<SHttpReplyHead> reply = ParseHttpReplyHead(m_header);
    if (!reply)
        return false;
    m_reply = std::move(*reply);
    return true;
}

CHttpGet::Status CHttpGet::Run()
{
    if (m_failed)
        return Failed;
    m_connection.Run();
    if (m_connection.GetState() == CNetConnection::StateError)
        return Fail(m_connection.GetErrorText());
    if (m_connection.GetState() == CNetConnection::StateConnected && m_requestSent < m_request.size())
    {
        // The request goes out as far as the send buffer takes it, and the rest follows in later
        // runs.
        m_requestSent +=
            m_connection.SendBytes(m_request.data() + m_requestSent, m_request.size() - m_requestSent);
        m_connection.FlushSend();
    }
    if (!m_headersDone && !ParseHeaders())
        return Fail("malformed reply header");
    if (!m_headersDone)
        return m_connection.IsLost() ? Fail("connection closed before the reply") : Running;
    if (m_reply.contentLength >= 0 &&
        m_bodyTaken + static_cast<int64_t>(BodyBytesAvailable()) >= m_reply.contentLength)
        return Finished;
    return m_connection.IsLost() ? Finished : Running;
}

size_t CHttpGet::BodyBytesAvailable() const
{
    if (!m_headersDone)
        return 0;
    size_t available = m_connection.RecvBytesAvailable();
    if (m_reply.contentLength >= 0)
        available = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(available), m_reply.contentLength - m_bodyTaken));
    return available;
}

size_t CHttpGet::GetBytes(void* out, size_t count)
{
    // The count is capped by BodyBytesAvailable, so nothing is read before the headers are
    // complete or past the content length.
    size_t got = m_connection.RecvBytes(out, std::min(count, BodyBytesAvailable()));
    m_bodyTaken += static_cast<int64_t>(got);
    return got;
}
