// One file download from the host: an HTTP GET on a connection of its own to the game port,
// opened with a FILEX frame so the host hands it to its image server. Run() is one step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CDataFile;
class CHttpGet;
class CSocketWatchList;

// What a download is for; decides what happens when it ends.
enum FileTransferKind
{
    TransferPicture = 0,
    TransferCampaignFile = 1,
    TransferPortrait = 2,
    TransferTokenPicture = 3,
    TransferDrawingSnapshot = 4,
    TransferMaskSnapshot = 5,
    TransferModuleFile = 6,
    TransferModuleThumbnail = 7,
};

class CImageClient
{
public:
    static constexpr size_t kMaxPathLength = 259;
    static constexpr size_t kRecvBufferSize = 16384;
    // Refills of the receive buffer within one step.
    static constexpr int kMaxReadsPerStep = 64;

    // hostAddress: the host's IPv4 address (host byte order); port: the game port joined.
    CImageClient(uint32_t hostAddress, int port, const std::string& path, bool keepInMemory, int kind);
    virtual ~CImageClient();
    CImageClient(const CImageClient&) = delete;
    CImageClient& operator=(const CImageClient&) = delete;

    // One step: 0 running, 1 finished, negative on error (no file, a refusal, a broken reply).
    int Run();

    // Adds what a wait watches on the download's connection.
    void Watch(CSocketWatchList& watches) const;

    const std::string& GetPath() const { return m_path; }
    int GetKind() const { return m_kind; }
    uint64_t GetReceived() const { return m_received; }
    // The file once data arrived (kept in memory or saved), or nullptr.
    CDataFile* GetFile() const { return m_file.get(); }
    const std::string& GetErrorText() const { return m_error; }
    // The host answered without the file: it has none of that name, or gives it not to this
    // user (it tells the two apart to nobody).
    bool WasRefused() const { return m_refused; }
    void SetNodePath(const std::string& path) { m_nodePath = path; }
    const std::string& GetNodePath() const { return m_nodePath; }

    // The request bytes sent for a path: the FILEX frame head (on a new connection), then the
    // GET request, asking to keep the connection for more when told to.
    static std::string BuildRequest(const std::string& path, const std::string& hostHeader, bool frameHead = true,
                                    bool keepAlive = false);
    // The path as requested: a drive prefix (up to a colon before the first separator) and
    // leading separators dropped.
    static std::string CleanPath(const std::string& path);
    // Whether a cleaned path may go into a request line: no control character could end the
    // line early. Blanks are kept ("extension/House Rules/x.xml"): the host reads the path
    // up to the last blank, before the protocol version.
    static bool SendablePath(const std::string& path);

private:
    int RunOnce();
    int Fail(const std::string& text);
    int Finish();

    std::unique_ptr<CHttpGet> m_request;
    std::string m_path;
    int m_kind;
    bool m_keepInMemory;
    uint64_t m_received = 0;
    std::unique_ptr<CDataFile> m_file;
    std::string m_nodePath;
    std::string m_error;
    bool m_failed = false;
    bool m_refused = false;
};
