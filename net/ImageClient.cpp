// One file download from the host over the game port.
#include "net/ImageClient.h"

#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/net/HttpGet.h"
#include "platform/net/Ipv4Text.h"
#include "platform/net/SocketWatchList.h"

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

CImageClient::CImageClient(uint32_t hostAddress, int port, const std::string& path, bool keepInMemory,
                           int kind)
    : m_hostAddress(hostAddress), m_port(port), m_path(CleanPath(path)), m_kind(kind),
      m_keepInMemory(keepInMemory)
{
    Restart();
}

CImageClient::~CImageClient() = default;

void CImageClient::Restart()
{
    m_request.reset();
    m_received = 0;
    m_file.reset();
    m_digest.Reset();
    m_got = {};
    m_error.clear();
    m_failed = m_transient = m_refused = false;
    if (!SendablePath(m_path))
        Fail("bad request", false);
}

bool CImageClient::Start()
{
    // Asked for when its turn comes: a download waiting behind others holds no connection the
    // host would let go of meanwhile, and its wait for bytes starts now.
    m_request = std::make_unique<CHttpGet>(kRecvBufferSize);
    m_lastMoveMs = qv::NowMs();
    std::string host = Ipv4Text(m_hostAddress);
    return m_request->ConnectRaw(host, m_port, BuildRequest(m_path, host + ":" + std::to_string(m_port)));
}

int CImageClient::Fail(const std::string& text, bool transient)
{
    m_failed = true;
    m_transient = transient;
    m_error = text;
    return -1;
}

std::unique_ptr<CDataFile> CImageClient::TakeFile()
{
    return std::move(m_file);
}

void CImageClient::Watch(CSocketWatchList& watches) const
{
    if (m_request)
        m_request->Watch(watches);
}

int CImageClient::Run()
{
    // One step drains what has arrived, refilling the receive buffer from the socket, up to a
    // bounded number of bytes so that the window is answered between steps.
    const uint64_t start = m_received;
    for (;;)
    {
        uint64_t before = m_received;
        int result = RunOnce();
        if (result != 0 || m_received == before || m_received - start >= kMaxBytesPerStep)
            return result;
    }
}

int CImageClient::RunOnce()
{
    if (m_failed)
        return -1;
    if (!m_request && !Start())
        return Fail(m_request->GetErrorText());
    CHttpGet::Status status = m_request->Run();
    if (status == CHttpGet::Failed)
        return Fail(m_request->GetErrorText());
    if (!m_request->HeadersComplete())
        return IdleTooLong() ? Fail(IdleText()) : 0;
    // A refusal is a failed download, never an empty success.
    if (m_request->GetReplyCode() != 200)
    {
        m_refused = true;
        return Fail(m_request->GetReplyCode() == 404 ? "file not found" : "refused by the host", false);
    }
    if (!m_file)
    {
        int64_t length = m_request->GetContentLength();
        if (length < 0 || length >= std::numeric_limits<uint32_t>::max())
        {
            LogConsoleFormat(LogRuntime, LogError, "Protocol error trying to transfer file '%s'", m_path.c_str());
            LogConsoleFormat(LogRuntime, LogError, "File write error transferring file '%s'", m_path.c_str());
            return Fail("protocol error", false);
        }
        // An empty file is a file too. The bytes are all written as they arrive: none is
        // cleared first.
        auto contents = std::make_unique_for_overwrite<char[]>(size_t(length) + 1);
        contents[length] = 0;
        m_file = std::make_unique<CDataFile>();
        m_file->AdoptContents(std::move(contents), static_cast<uint32_t>(length));
        m_lastMoveMs = qv::NowMs();
    }
    uint64_t size = m_file->GetLength();
    size_t available = m_request->BodyBytesAvailable();
    if (available && m_received < size)
    {
        size_t take = static_cast<size_t>(std::min<uint64_t>(available, size - m_received));
        char* into = m_file->GetContents() + m_received;
        size_t got = m_request->GetBytes(into, take);
        // Hashed as it arrives: the check at the end costs nothing.
        m_digest.Update(into, got);
        m_received += got;
        if (got)
            m_lastMoveMs = qv::NowMs();
    }
    if (status != CHttpGet::Finished && m_received < size)
        return IdleTooLong() ? Fail(IdleText()) : 0;
    if (m_received < size)
        return Fail("connection closed before the end of the file");
    return Finish();
}

bool CImageClient::IdleTooLong() const
{
    return qv::NowMs() - m_lastMoveMs >= kIdleLimitMs;
}

std::string CImageClient::IdleText()
{
    return "nothing arrived for " + std::to_string(kIdleLimitMs / 1000) + " seconds";
}

int CImageClient::Finish()
{
    m_digest.Final();
    m_digest.GetDigest(m_got.data());
    // Bytes other than the file announced (it changed while it was sent, or since it was
    // announced) are never kept.
    if (m_expected && m_got != *m_expected)
    {
        m_file.reset();
        return Fail("the file that came is not the one announced");
    }
    if (m_keepInMemory)
        return 1;
    std::string file;
    std::string module;
    // Stored as they came: what is sent is pictures and packed data, and compressing a map's
    // picture would hold the program for seconds.
    bool saved = SplitModuleReference(m_path, file, module)
                     ? m_file->SaveToModuleCache(file, module, false) == 1
                     : m_file->Save(m_path, true, false, false) == 1;
    if (!saved)
    {
        LogConsoleFormat(LogRuntime, LogError, "File write error transferring file '%s'", m_path.c_str());
        return Fail("the file could not be saved", false);
    }
    // What was checked as it came is not read and hashed again while the cache stays as written.
    if (module.empty() && !FilesOnHost())
        KeepSummary(StampOfPackEntry(DataFileContext().sessionCachePath, m_path),
                    {m_file->GetLength(), m_got});
    return 1;
}
