// The update check's HTTP GET.
#include "app/UpdateHttpGetter.h"

#include <cstdlib>

void CUpdateHttpGetter::AddHeader(const std::string& header)
{
    // A header is one line: anything that could end it early is refused.
    if (header.find_first_of("\r\n") == std::string::npos)
        m_headers.push_back(header);
}

bool CUpdateHttpGetter::Connect(const std::string& url)
{
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return false;
    std::string rest = url.substr(scheme.size());
    size_t slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string host = hostPort;
    int port = 80;
    size_t colon = hostPort.rfind(':');
    if (colon != std::string::npos)
    {
        host = hostPort.substr(0, colon);
        char* end = nullptr;
        long value = std::strtol(hostPort.c_str() + colon + 1, &end, 10);
        if (!end || *end || value <= 0 || value > 65535)
            return false;
        port = static_cast<int>(value);
    }
    if (host.empty() || path.find_first_of("\r\n ") != std::string::npos)
        return false;
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + hostPort + "\r\n";
    for (const std::string& header : m_headers)
        request += header + "\r\n";
    request += "Connection: close\r\n\r\n";
    m_body.clear();
    m_tooLong = false;
    return m_get.ConnectRaw(host, port, request);
}

void CUpdateHttpGetter::TakeBody()
{
    char buffer[4096];
    while (size_t available = m_get.BodyBytesAvailable())
    {
        size_t taken = m_get.GetBytes(buffer, std::min(available, sizeof buffer));
        if (taken == 0)
            break;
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
    TakeBody();
    if (m_tooLong || status == CHttpGet::Failed)
        return -1;
    return status == CHttpGet::Finished ? 1 : 0;
}
