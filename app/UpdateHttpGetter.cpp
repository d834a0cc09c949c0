// The update check's HTTP GET.
#include "app/UpdateHttpGetter.h"


void CUpdateHttpGetter::AddHeader(const std::string& header)
{
    // A header is one line: anything that could end it early is refused.
    if (header.find_first_of("\r\n") == std::string::npos)
        m_headers.push_back(header);
}

bool CUpdateHttpGetter::Connect(const std::string& url)
{
    std::optional<SHttpUrl> parts = ParseHttpUrl(url);
    if (!parts)
        return false;
    // An HTTP/1.0 request with a Host line; Connection: close lets the server mark the body's end
    // by closing.
    std::string request = "GET " + parts->path + " HTTP/1.0\r\nHost: " + parts->hostPort + "\r\n";
    for (const std::string& header : m_headers)
        request += header + "\r\n";
    request += "Connection: close\r\n\r\n";
    // Clearing the body and the overflow flag lets a second Connect start afresh.
    m_body.clear();
    m_tooLong = false;
    return m_get.ConnectRaw(parts->host, parts->port, request);
}

void CUpdateHttpGetter::TakeBody()
{
    char buffer[4096];
    while (size_t available = m_get.BodyBytesAvailable())
    {
        // Read in chunks of at most 4096 bytes; a read that returns nothing ends the loop even if
        // bytes were reported.
        size_t taken = m_get.GetBytes(buffer, std::min(available, sizeof buffer));
        if (taken == 0)
            break;
        // Past kMaxBody (1048576 bytes) the chunk is not appended and reading stops, leaving the
        // rest unread.
        if (m_body.size() + taken > kMaxBody)
        {
            m_tooLong = true;
            return;
        }
        m_body.append(buffer, taken);
    }
}

int CUpdateHttpGetter::Run()
{
    CHttpGet::Status status = m_get.Run();
    // The body is drained on every call, including the one that finishes, so the last bytes are in
    // before 1 is returned.
    TakeBody();
    if (m_tooLong || status == CHttpGet::Failed)
        return -1;
    return status == CHttpGet::Finished ? 1 : 0;
}
