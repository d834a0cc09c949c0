// The network manager of a session: on the host it listens on the game port, takes in
// connections, keeps the logged-in users in login order and relays requests; on a client
// it holds the one connection to the host. It offers the three sends and runs the pump,
// one step of all network work, from the main loop's 30 ms timer and whenever one of the
// sockets it serves can move bytes (Watch). Nothing here blocks.
#pragma once

#include "net/AddressRateBudgets.h"
#include "net/LogRateLimiter.h"
#include "net/NetLoginHandshake.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CDownloadQueue;
class CImageClient;
class CImageServer;
class CNetConnection;
class CNetListener;
class CSocketWatchList;
class ILoginPrompts;
class CNetPeer;
class CNetUser;

// The TCP port of the game protocol (1802 unless the command line says otherwise).
extern int GamePort;
constexpr int kDefaultGamePort = 1802;

// What other subsystems hear about users coming and going (chat lines, window viewers,
// identities, script events plug in here).
class INetSessionObserver
{
public:
    virtual ~INetSessionObserver() = default;
    virtual void OnUserLoggedIn(CNetUser& /*user*/) {}
    // Called before the user's queued messages are discarded and its connection released.
    virtual void OnUserDisconnected(CNetUser& /*user*/) {}
};

class CNetManager : public INetSender
{
public:
    // Limits that keep one peer from hurting the others. A full table of connections waiting
    // to log in still takes a new address: the address holding the most makes way.
    static constexpr size_t kMaxPendingConnections = 64;
    // Names logged in at once from one address: a dozen friends behind one router and a few
    // more, not one person under many names. What they hold and the host's work they cause
    // are bounded per address anyway; what is kept per name (a send queue, an upload under
    // way, strokes waiting) is bounded per name and, for the queues, for all together.
    static constexpr size_t kUsersPerAddress = 16;
    // One address cannot fill the table of connections waiting to log in, yet all its players
    // may sit at the password prompt at once.
    static constexpr size_t kMaxPendingPerAddress = kUsersPerAddress;
    // Time to send the login; once the host has asked for the password, a person types it.
    static constexpr uint64_t kPendingTimeoutMs = 30000;
    static constexpr uint64_t kPasswordWaitMs = 300000;
    // Wrong passwords one connection may try; the first login's empty password, which asks for
    // one, is none.
    static constexpr int kMaxPasswordAttempts = 3;
    static constexpr int kMaxFramesPerTick = 256;
    // What one connection's frames may take of a tick: a sender whose messages cost the
    // host more than they should (strokes on a slow machine) leaves the others their turn.
    static constexpr uint64_t kMaxMsPerConnectionTick = 20;
    static constexpr int kMaxOffences = 8;
    // One offence is forgiven per this many milliseconds: a player who slips now and then
    // stays, one who keeps sending what is refused goes.
    static constexpr uint64_t kOffenceForgiveMs = 5000;
    static constexpr size_t kDefaultSendQueueLimit = 8u << 20;
    // What all queues together may hold: past it the peer with the longest queue counts as
    // not reading, so that slow or silent peers together never swell the host.
    static constexpr size_t kDefaultAllQueuesLimit = 128u << 20;
    static constexpr int kMaxAcceptsPerTick = 512;
    // A feed sends while its connection's queue holds less than this share of the queue's
    // limit: one part more (a record, a long text) stays far within the limit.
    static constexpr size_t kFeedRoomDivisor = 8;
    // What a feed started now may send at once, ahead of its turn, while its connection's
    // queue holds less than half its limit: a small share goes whole when it is made, a big
    // one's first parts with it.
    static constexpr size_t kFeedAtOnceBytes = 64u << 10;
    // What all feeds together send in one pump, in turns, so that the host's thread does
    // bounded work per tick however much the joining players hold. A part counts at least
    // kFeedPartCost.
    static constexpr size_t kFeedBytesPerPump = 1u << 20;
    static constexpr size_t kFeedPartCost = 64;
    static constexpr uint64_t kClosingTimeoutMs = 5000;
    // File connections one logged-in user's address may hold at once, for each of its users (a
    // joining player fetches its files on two), up to what one address may hold however many
    // names log in from it: room for a dozen friends behind one router joining together, half
    // the server. An address without a logged-in user gets none. A full file server still takes
    // another address: the one holding the most makes way.
    static constexpr size_t kFileConnectionsPerUser = 4;
    static constexpr size_t kFileConnectionsPerAddress = 32;
    // Logins one address may make: a few at once (players behind one router join together),
    // then one every two seconds; a reconnecting loop cannot fill the log and the chat.
    static constexpr int64_t kLoginsAtOnce = 16;
    static constexpr int64_t kLoginsPerMinute = 30;

    explicit CNetManager(bool isHost);
    ~CNetManager() override;
    CNetManager(const CNetManager&) = delete;
    CNetManager& operator=(const CNetManager&) = delete;

    // --- The shell's calls
    // Host: listens on the port on all interfaces. 0 on success; -1 (and a Network error in
    // the log) when the port cannot be bound.
    int StartListening(int port = GamePort);
    // The port actually listened on (0 when not listening).
    int ListeningPort() const;
    // One network step: accept, read and dispatch, flush the send queues.
    void Pump();

    // Adds the sockets the pump serves to a wait, each as it can move bytes now: the loop
    // that runs the pump wakes when one of them is ready instead of waiting for its timer.
    void Watch(CSocketWatchList& watches) const;

    // What the pump runs after flushing the send queues: the file server and the front file
    // download plug in here.
    void SetFileTransferStep(std::function<void()> step) { m_fileTransferStep = std::move(step); }

    // --- Files over the game port
    // Host: which normalised request paths the file server may answer (none until set), asked
    // with the users logged in from the request's address: files go by who asks for them.
    using FileGate = std::function<bool(const std::string& path, const std::vector<const CNetUser*>& askers)>;
    void SetFileGate(FileGate gate);
    // Host: hands a connection that asked for a file (FILEX) to the file server; false (the
    // connection is to be closed) when no user is logged in from its address, the address
    // holds its share of file connections already, or the server is full and no address holds
    // more than this one.
    bool ServeFileRequest(CNetConnection* connection);
    size_t FileServerConnectionCount() const;
    // Client: queues a download from the host; it runs one step per pump tick at the front
    // of the list. Nothing is queued without a host connection.
    CImageClient* RequestFile(const std::string& path, int kind, bool keepInMemory);
    // Downloads queued or waiting to be asked for again.
    size_t QueuedDownloadCount() const;
    // What happens when a download of a kind ends (success flag); kinds without one do
    // nothing more (the campaign, ruleset and extension files are saved by the download).
    void SetDownloadHandler(int kind, std::function<void(CImageClient&, bool)> handler);

    // --- Client: connect and log in
    int Connect(const std::string& userName, const std::string& hostAddress, int port);
    // One step of the login wait: 1 logged in, 0 still waiting, negative a refusal. Asks the
    // prompts for the password when the host wants one.
    int PollLogin(const std::string& userName);
    // Client: waits until the host connection can move bytes (connected, able to send what
    // waits, an answer arrived, closed), at most timeoutMs; at once without a connection.
    void WaitForHost(int timeoutMs) const;
    // Client: adds the host connection to a wait, as WaitForHost watches it.
    void WatchHost(CSocketWatchList& watches) const;
    // Client: how a package the host names is found here: its digest, false when there is no
    // such package (then it cannot match).
    void SetPackageDigestLookup(std::function<bool(const std::string& package, uint8_t digest[20])> lookup)
    {
        m_packageDigest = std::move(lookup);
    }
    // What runs once the login is accepted, with the host's campaign (the session record
    // takes the names and writes its session file).
    void SetLoginAcceptedHandler(std::function<void(const NetCampaignInfo&)> handler)
    {
        m_loginAccepted = std::move(handler);
    }
    // Client, after the login: asks for the file list (CNDBQ), downloads what is missing or
    // different, one file at a time; 1 when every file is current, -1 when the person gave
    // up. A lost connection is the host-lost end.
    int DownloadCampaignData(ILoginPrompts& prompts);
    // Client: what a CNDCR tells the extension list: the host provides that extension.
    void SetHostExtensionSink(std::function<void(const std::string& extension)> sink)
    {
        m_hostExtension = std::move(sink);
    }
    // Client: CON2Q, the player is ready for the shared state.
    void SendClientReady();
    // The campaign, setting and ruleset the host named in its answer to the login.
    const NetCampaignInfo& HostCampaignInfo() const { return m_hostCampaign; }
    bool HasHostConnection() const { return m_hostPeer != nullptr; }
    // What runs when the host connection is lost after login (it is released first); by
    // default the "Network error" box and the closing flag. The shell ends the program.
    void SetHostLostHandler(std::function<void()> handler) { m_hostLost = std::move(handler); }

    // --- Sends
    bool IsHost() const override { return m_isHost; }
    int Send(const CNetMessage& message, CNetConnection* connection);
    int Send(const CNetMessage& message, CNetUser* user) override;
    int SendToHost(const CNetMessage& message) override;
    int SendToAll(const CNetMessage& message) override;
    std::vector<CNetUser*> LoggedInUsers() const override { return m_users; }
    CNetUser* FindUser(const char* name) const override;
    std::optional<uint64_t> RoundTripMs(const CNetUser* user) const override;

    // Client: asks the host for an identity list (IDLSQ: int32 tag, node path, field path);
    // nothing is sent for an empty path. Returns what SendToHost returns, or -1.
    int SendIdentityListRequest(int tag, const char* nodePath, const char* fieldPath);

    // --- Receiving and dispatch
    // One complete frame from the connection's receive buffer, or nullptr. A frame that can
    // never fit the buffer sets *malformed.
    static std::unique_ptr<CNetMessage> ReceiveMessage(CNetConnection* connection, bool* malformed = nullptr);
    // Runs the message through the table: 1 when the connection stays with its owner, 0 when
    // it changed hands or is being closed.
    int Dispatch(CNetMessage& message, CNetConnection* connection, CNetUser* user);

    // Host: the steps for a user whose connection was lost or who is sent away.
    void OnUserDisconnected(CNetUser* user);

    // --- For the login and file-server handlers
    // Makes the pending connection the named user's connection (the known record is reused);
    // putsBack: the user's program puts back its copy of a change the host refuses.
    CNetUser* AcceptUser(CNetConnection* connection, const std::string& name, bool putsBack);
    // Closes a connection (gracefully: what is buffered still leaves) and forgets it.
    void CloseConnection(CNetConnection* connection, bool graceful);
    // Hands a pending connection to a new owner (the file server); nullptr when unknown.
    std::unique_ptr<CNetConnection> TakeConnection(CNetConnection* connection);
    // Counts a refused message against the connection; past the limit the peer is let go. While
    // a player's message is handled (between the two calls below) it counts once, whatever
    // refuses it and however many of its parts.
    void AddOffence(CNetConnection* connection, const char* what);
    void BeginPlayerRequest(CNetConnection* connection);
    void EndPlayerRequest(CNetConnection* connection);
    // Logs a Network warning about a refused message or connection, at most a few lines per
    // ten seconds however many peers are refused.
    void LogRefusal(const std::string& text);
    // The one limiter of every refusal's log line: true when the line may be written now (the
    // count of lines left out before it is added to the text).
    bool AllowRefusalLine(std::string& text);
    // Wrong passwords tried on this connection so far, this one (password) counted: an empty
    // password before the host asked for one only asks for it. The peer's time to log in starts
    // again from here.
    int CountPasswordAttempt(CNetConnection* connection, const std::string& password);
    // Whether the connection's address may log in now: it holds fewer than kUsersPerAddress
    // logged-in names, and its pace allows one more (counted when it may).
    enum class LoginRoom
    {
        Taken,
        AddressFull, // kUsersPerAddress names are logged in from the address
        Paced,       // the address logged in too often of late
    };
    LoginRoom TakeLogin(CNetConnection* connection);
    // True the first time the user of the connection says it is ready (CON2Q) on this login.
    bool TakeReady(CNetConnection* connection);
    // Host: what the logged-in connection is sent at the pace its peer reads it: each pump,
    // while the connection's queue runs low, sendNext sends its next part (true while more are
    // left). A connection's feeds go one after the other in the order they were started; with
    // now, a new one first sends at once, ahead of those, as long as each part sends something
    // and within kFeedAtOnceBytes, and waits its turn for the rest (a part that must wait for
    // the feeds before it sends nothing). Parts keep their order; what else is sent meanwhile
    // may come between them. Feeds end with their connection. False (and nothing kept) for a
    // connection that is not a logged-in user's.
    bool StartFeed(CNetConnection* connection, std::function<bool()> sendNext, bool now = false);
    bool StartFeed(CNetUser* user, std::function<bool()> sendNext, bool now) override;
    // Whether the user's connection has a feed that is not done.
    bool IsFeeding(const CNetUser* user) const;

    // The session password a host checks at login (empty: none).
    void SetSessionPassword(const std::string& password) { m_password = password; }
    const std::string& SessionPassword() const { return m_password; }

    void AddObserver(INetSessionObserver* observer);
    void RemoveObserver(INetSessionObserver* observer);

    // Bytes a connection may have waiting in its queue before its peer counts as not
    // reading and is let go.
    void SetSendQueueLimit(size_t bytes) { m_queueLimit = bytes; }
    void SetAllQueuesLimit(size_t bytes) { m_allQueuesLimit = bytes; }
    size_t PendingConnectionCount() const { return m_pending.size(); }
    size_t QueuedBytes(CNetUser* user) const;

private:
    CNetPeer* PeerOf(CNetConnection* connection) const;
    // The peer is let go: its queue is dropped and it leaves at the next safe point.
    void LetGoNotReading(CNetPeer* peer);
    // While all queues together hold more than their limit, the longest is let go.
    void KeepQueuesWithinLimit();
    size_t PendingFrom(uint32_t address) const;
    // Whether a new connection from the address finds a place among those waiting to log in:
    // when all are taken, one of the address holding the most (more than this one) makes way.
    bool MakePendingRoom(uint32_t address);
    CNetPeer* AddPeer(std::unique_ptr<CNetConnection> connection, int role);
    void Retire(CNetPeer* peer);
    void AcceptWaiting();
    void PumpPending();
    void PumpUsers();
    void PumpHostLink();
    void FlushQueues();
    // Each connection's front feed in turn sends parts while its queue has room, within
    // kFeedBytesPerPump.
    void RunFeeds();
    void LetGoDoomed();
    void RunClosing();
    void FreeRetired();
    // Takes and dispatches frames from the peer, up to the per-tick limit (all of them when
    // the peer is lost). False when the connection left its owner or must be closed.
    bool DispatchFrames(CNetPeer* peer, CNetUser* user);
    // Passes a handled request on; the message's code is changed to its "R" form in place.
    void Relay(CNetMessage& message, int relay, CNetUser* sender);
    void HostConnectionLost();
    void RunFrontDownload();
    int TakeLoginReply(const std::string& userName);
    // One step of the campaign download (the state lives in the download's own record).
    int RunCampaignDownload(struct SCampaignDownload& download, ILoginPrompts& prompts);
    bool LoggedInFrom(uint32_t address) const;
    size_t UsersFrom(uint32_t address) const;
    std::vector<const CNetUser*> UsersAt(uint32_t address) const;

    bool m_isHost;
    std::unique_ptr<CNetListener> m_listener;
    std::unordered_map<CNetConnection*, std::unique_ptr<CNetPeer>> m_peers;
    std::vector<CNetPeer*> m_pending; // accept order
    std::vector<CNetUser*> m_users;   // login order
    CNetPeer* m_hostPeer = nullptr;
    std::vector<std::unique_ptr<CNetPeer>> m_retired;
    struct Closing
    {
        std::unique_ptr<CNetConnection> connection;
        uint64_t since;
    };
    std::vector<Closing> m_closing;
    std::vector<INetSessionObserver*> m_observers;
    std::function<void()> m_hostLost;
    NetCampaignInfo m_hostCampaign;
    std::function<void()> m_fileTransferStep;
    std::unique_ptr<CImageServer> m_imageServer;
    FileGate m_fileGate;
    std::unique_ptr<CDownloadQueue> m_downloads;
    std::unordered_map<int, std::function<void(CImageClient&, bool)>> m_downloadHandlers;
    std::function<bool(const std::string&, uint8_t*)> m_packageDigest;
    std::function<void(const NetCampaignInfo&)> m_loginAccepted;
    std::function<void(const std::string&)> m_hostExtension;
    std::string m_loginPassword;
    int m_passwordRefusals = 0; // wrong passwords of this login
    bool m_passwordAsked = false; // the host asked for the password
    uint32_t m_hostAddress = 0;
    int m_hostPort = 0;
    std::string m_password;
    size_t m_queueLimit = kDefaultSendQueueLimit;
    size_t m_allQueuesLimit = kDefaultAllQueuesLimit;
    CLogRateLimiter m_refusalLog{20, 10000};
    CAddressRateBudgets m_loginBudgets{kLoginsAtOnce, kLoginsPerMinute, 60000};
    // The connection whose message is being handled, and whether it counted as an offence.
    CNetConnection* m_requestConnection = nullptr;
    bool m_requestCounted = false;
    size_t m_feedTurn = 0; // which feed starts the next pump's turns
    uint64_t m_lastCapWarning = 0;
    int m_refusedSinceWarning = 0;
    bool m_hostLostShown = false;
    bool m_loggedInToHost = false;
    std::unique_ptr<CNetMessage> m_incoming; // reused for every received frame
    friend class CNetMessageDispatcher;
};

// The one network manager of the session, or nullptr.
extern CNetManager* NetworkManager;
