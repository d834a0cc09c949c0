// One file download from the host: an HTTP GET on a connection of its own to the game port,
// opened with a FILEX frame so the host hands it to its image server. Run() is one step.
#pragma once

#include "database/SHA1.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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
    using Digest = std::array<uint8_t, CSHA1::kDigestSize>;

    static constexpr size_t kMaxPathLength = 259;
    static constexpr size_t kRecvBufferSize = 512 * 1024;
    // Bytes taken within one step at most: a fast line fills the file in steps of this, and the
    // window is answered between them.
    static constexpr uint64_t kMaxBytesPerStep = uint64_t(8) << 20;
    // A download on which nothing arrived for this long is given up (the host lets go of a
    // connection that moves nothing well before).
    static constexpr uint64_t kIdleLimitMs = 30000;

    // hostAddress: the host's IPv4 address (host byte order); port: the game port joined.
    CImageClient(uint32_t hostAddress, int port, const std::string& path, bool keepInMemory, int kind);
    virtual ~CImageClient();
    CImageClient(const CImageClient&) = delete;
    CImageClient& operator=(const CImageClient&) = delete;

    // One step: 0 running, 1 finished, negative on error (no file, a refusal, a broken reply,
    // a file other than the one announced).
    int Run();
    // Asks anew, as if just made (the path, kind, node path and the digest expected stay). The
    // connection is opened at the first step.
    void Restart();

    // The SHA-1 the file must have (announced with it); a download of other bytes is not kept.
    void ExpectDigest(const Digest& digest) { m_expected = digest; }
    const std::optional<Digest>& ExpectedDigest() const { return m_expected; }

    // Adds what a wait watches on the download's connection.
    void Watch(CSocketWatchList& watches) const;

    const std::string& GetPath() const { return m_path; }
    int GetKind() const { return m_kind; }
    uint64_t GetReceived() const { return m_received; }
    // The file once data arrived (kept in memory or saved), or nullptr.
    CDataFile* GetFile() const { return m_file.get(); }
    // Takes the file of a finished download.
    std::unique_ptr<CDataFile> TakeFile();
    // The SHA-1 of the file of a finished download.
    const Digest& GetDigest() const { return m_got; }
    const std::string& GetErrorText() const { return m_error; }
    // The host answered without the file: it has none of that name, or gives it not to this
    // user (it tells the two apart to nobody).
    bool WasRefused() const { return m_refused; }
    // The failure is the line's or the host's of the moment (cut off, nothing arriving, bytes
    // that were not the file announced): asking again may bring the file.
    bool MayAskAgain() const { return m_failed && m_transient; }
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
    // Opens the connection and sends the request; false when it could not even begin.
    bool Start();
    int RunOnce();
    int Fail(const std::string& text, bool transient = true);
    int Finish();
    bool IdleTooLong() const;
    static std::string IdleText();

    uint32_t m_hostAddress;
    int m_port;
    std::unique_ptr<CHttpGet> m_request;
    std::string m_path;
    int m_kind;
    bool m_keepInMemory;
    uint64_t m_received = 0;
    uint64_t m_lastMoveMs = 0;
    std::unique_ptr<CDataFile> m_file;
    CSHA1 m_digest;
    Digest m_got{};
    std::optional<Digest> m_expected;
    std::string m_nodePath;
    std::string m_error;
    bool m_failed = false;
    bool m_transient = false;
    bool m_refused = false;
};
