// One file download from the host over the game port.
#include "net/ImageClient.h"

#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "platform/ConsoleLog.h"
#include "platform/net/HttpGet.h"
#include "platform/net/SocketWatchList.h"
#include "platform/net/Ipv4Text.h"

#include <algorithm>
#include <limits>

std::string CImageClient::CleanPath(const std::string& path)
{
    // A drive or address prefix ends before the first separator; a colon further on belongs
    // to a file's name ("images/level:1.png").
    size_t colon = path.find_last_of(':', path.find_first_of("/\\"));
    std::string cleaned = colon == std::string::npos ? path : path.substr(colon + 1);
    size_t start = cleaned.find_first_not_of("\\/");
    cleaned = start == std::string::npos ? std::string() : cleaned.substr(start);
    return cleaned.substr(0, kMaxPathLength);
}

bool CImageClient::SendablePath(const std::string& path)
{
    return std::none_of(path.begin(), path.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

std::string CImageClient::BuildRequest(const std::string& path, const std::string& hostHeader, bool frameHead,
                                       bool keepAlive)
{
    std::string request = frameHead ? std::string("\xFF\xFF\xFF\xFF", 4) + "FILEX" : std::string();
    request += "GET /" + path + " HTTP/1.0\r\n";
    request += "User-Agent:Zarnith (Mozilla)\r\nAccept:*/*\r\nHost: " + hostHeader + "\r\n";
    if (keepAlive)
        request += "Connection: keep-alive\r\n";
    return request + "\r\n";
}

CImageClient::CImageClient(uint32_t hostAddress, int port, const std::string& path, bool keepInMemory, int kind)
    : m_request(std::make_unique<CHttpGet>(kRecvBufferSize)), m_path(CleanPath(path)), m_kind(kind),
      m_keepInMemory(keepInMemory)
{
    std::string host = Ipv4Text(hostAddress);
    if (!SendablePath(m_path) ||
        !m_request->ConnectRaw(host, port, BuildRequest(m_path, host + ":" + std::to_string(port))))
    {
        m_failed = true;
        m_error = "bad request";
    }
}

CImageClient::~CImageClient() = default;

int CImageClient::Fail(const std::string& text)
{
    m_failed = true;
    m_error = text;
    return -1;
}

void CImageClient::Watch(CSocketWatchList& watches) const
{
    m_request->Watch(watches);
}

int CImageClient::Run()
{
    // One step drains what has arrived, refilling the receive buffer from the socket a
    // bounded number of times, so that a step is not limited to one buffer's worth.
    for (int read = 0;; ++read)
    {
        uint64_t before = m_received;
        int result = RunOnce();
        if (result != 0 || m_received == before || read + 1 >= kMaxReadsPerStep)
            return result;
    }
}

int CImageClient::RunOnce()
{
    if (m_failed)
        return -1;
    CHttpGet::Status status = m_request->Run();
    if (status == CHttpGet::Failed)
        return Fail(m_request->GetErrorText());
    if (!m_request->HeadersComplete())
        return 0;
    // A refusal is a failed download, never an empty success.
    if (m_request->GetReplyCode() != 200)
    {
        m_refused = true;
        return Fail(m_request->GetReplyCode() == 404 ? "file not found" : "refused by the host");
    }
    if (!m_file)
    {
        int64_t length = m_request->GetContentLength();
        if (length < 0 || length > std::numeric_limits<uint32_t>::max())
        {
            LogConsoleFormat(LogRuntime, LogError, "Protocol error trying to transfer file '%s'", m_path.c_str());
            LogConsoleFormat(LogRuntime, LogError, "File write error transferring file '%s'", m_path.c_str());
            return Fail("protocol error");
        }
        // An empty file is a file too.
        m_file = std::make_unique<CDataFile>();
        m_file->SetContents(nullptr, static_cast<uint32_t>(length));
    }
    uint64_t size = m_file->GetLength();
    size_t available = m_request->BodyBytesAvailable();
    if (available && m_received < size)
    {
        size_t take = static_cast<size_t>(std::min<uint64_t>(available, size - m_received));
        size_t got = m_request->GetBytes(m_file->GetContents() + m_received, take);
        m_received += got;
    }
    if (status != CHttpGet::Finished && m_received < size)
        return 0;
    if (m_received < size)
        return Fail("connection closed before the end of the file");
    return Finish();
}

int CImageClient::Finish()
{
    if (m_keepInMemory)
        return 1;
    std::string file;
    std::string module;
    bool saved = SplitModuleReference(m_path, file, module) ? m_file->SaveToModuleCache(file, module) == 1
                                                            : m_file->Save(m_path, true, false) == 1;
    if (!saved)
    {
        LogConsoleFormat(LogRuntime, LogError, "File write error transferring file '%s'", m_path.c_str());
        return Fail("the file could not be saved");
    }
    return 1;
}
