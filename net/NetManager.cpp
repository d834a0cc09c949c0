// The network manager of a session.
#include "net/NetManager.h"

#include "net/ApplicationClosing.h"
#include "net/DownloadQueue.h"
#include "net/ImageClient.h"
#include "net/ImageServer.h"
#include "net/LoginPrompts.h"
#include "net/NetFrame.h"
#include "net/NetLoginHandshake.h"
#include "net/NetMessageDispatcher.h"
#include "net/NetMessageTable.h"
#include "net/NetPeer.h"
#include "net/NetUser.h"
#include "net/RefusalAnswers.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/MessageBox.h"
#include "platform/net/NetConnection.h"
#include "platform/net/NetListener.h"
#include "platform/net/PlaceToGiveUp.h"
#include "platform/net/SocketWatchList.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

int GamePort = kDefaultGamePort;
CNetManager* NetworkManager = nullptr;

namespace
{
std::string PeerText(CNetPeer* peer)
{
    if (peer->role == CNetPeer::HostLink)
        return "The host";
    if (peer->user)
        return "'" + peer->user->GetName() + "'";
    uint32_t a = peer->Connection() ? peer->Connection()->GetRemoteAddress() : 0;
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// Default handler for losing the host link. It marks the program as closing and tells the person
// to restart.
void DefaultHostLost()
{
    ApplicationClosing = true;
    qv::ShowMessageBox("Network error", "The connection to the host was lost. Restart to reconnect.",
                       unsigned(qv::kMbOk) | qv::kMbIconError);
}
} // namespace

// Only the first manager constructed becomes the global NetworkManager and the message sender;
// later ones leave both globals untouched.
CNetManager::CNetManager(bool isHost)
    : m_isHost(isHost), m_hostLost(&DefaultHostLost), m_downloads(std::make_unique<CDownloadQueue>()),
      m_incoming(std::make_unique<CNetMessage>())
{
    if (!NetworkManager)
    {
        NetworkManager = this;
        SetNetSender(this);
    }
}

CNetManager::~CNetManager()
{
    // Users hold raw pointers to connections that the peers own. Detaching them before the peers
    // are cleared keeps no user pointing at a destroyed connection.
    for (CNetUser* user : m_users)
        user->SetConnection(nullptr);
    m_users.clear();
    m_pending.clear();
    m_hostPeer = nullptr;
    m_peers.clear();
    m_retired.clear();
    m_closing.clear();
    m_listener.reset();
    // The globals are reset only by the manager that set them, and the sender only if it still
    // points here.
    if (NetworkManager == this)
    {
        NetworkManager = nullptr;
        if (NetSender() == this)
            SetNetSender(nullptr);
    }
}

// --- Listening and connecting

int CNetManager::StartListening(int port)
{
    // The listener is kept even when it fails to listen, so ListeningPort reports 0 rather than a
    // port.
    m_listener = std::make_unique<CNetListener>(port);
    if (!m_listener->IsListening())
    {
        LogConsoleFormat(LogNetwork, LogError, "Could not listen on port %d: %s", port,
                         m_listener->GetErrorText().c_str());
        return -1;
    }
    return 0;
}

int CNetManager::ListeningPort() const
{
    return m_listener && m_listener->IsListening() ? m_listener->GetPort() : 0;
}

int CNetManager::Connect(const std::string& userName, const std::string& hostAddress, int port)
{
    // A new connect drops any earlier host link first, so only one host peer exists at a time.
    if (m_hostPeer)
        Retire(m_hostPeer);
    auto connection = std::make_unique<CNetConnection>();
    connection->Connect(hostAddress, port);
    m_hostPeer = AddPeer(std::move(connection), CNetPeer::HostLink);
    // Login state is reset for this attempt: password count, whether the host has asked yet, and
    // whether the loss notice was shown.
    m_hostLostShown = false;
    m_loggedInToHost = false;
    m_hostPort = port;
    m_loginPassword.clear();
    m_passwordRefusals = 0;
    m_passwordAsked = false;
    CNetMessage request;
    // The first request carries an empty password. A host that wants one refuses it, and
    // TakeLoginReply then prompts.
    CNetLoginHandshake::BuildLoginRequest(request, userName, "");
    Send(request, m_hostPeer->Connection()); // waits in the buffer until connected
    return 0;
}

// Call repeatedly until the result is not LoginWaiting. Each call runs the socket, flushes queued
// sends and handles at most one complete frame. Frames other than CONNR are ignored while logging
// in. Malformed frames and socket errors map to LoginPasswordRefused, which also stands for
// "cannot connect".
int CNetManager::PollLogin(const std::string& userName)
{
    if (!m_hostPeer)
        return LoginPasswordRefused;
    CNetConnection* connection = m_hostPeer->Connection();
    connection->Run();
    m_hostPeer->FlushQueue();
    // Frames that arrived before the host closed are read first: a refusal is its answer.
    if (connection->GetState() == CNetConnection::StateConnected || connection->IsLost())
    {
        CNetFrame::Result taken = CNetFrame::Take(*connection, *m_incoming);
        if (taken == CNetFrame::Malformed)
        {
            Retire(m_hostPeer);
            return LoginPasswordRefused;
        }
        if (taken == CNetFrame::Complete)
            return m_incoming->HasCode("CONNR") ? TakeLoginReply(userName) : LoginWaiting;
    }
    if (connection->GetState() == CNetConnection::StateError)
    {
        Retire(m_hostPeer);
        return LoginPasswordRefused;
    }
    if (connection->GetState() == CNetConnection::StateClosed)
    {
        Retire(m_hostPeer);
        return LoginClosed;
    }
    return LoginWaiting;
}

void CNetManager::WaitForHost(int timeoutMs) const
{
    if (m_hostPeer)
        CNetConnection::WaitForAny({m_hostPeer->Connection()}, timeoutMs);
}

void CNetManager::WatchHost(CSocketWatchList& watches) const
{
    if (m_hostPeer)
        m_hostPeer->Connection()->Watch(watches);
}

// Reads the host's CONNR and decides the login's outcome. An accepted reply is checked for the
// package and version, a password refusal prompts and resends, and any other refusal code is
// returned as it stands.
int CNetManager::TakeLoginReply(const std::string& userName)
{
    NetLoginReply reply;
    if (!CNetLoginHandshake::ReadLoginReply(*m_incoming, reply))
    {
        Retire(m_hostPeer);
        return LoginPasswordRefused;
    }
    // An accepted login that names a package needs the same package locally. Without a digest
    // callback, an unknown package or a different 20-byte digest ends the login as a mismatch.
    if (reply.result == LoginWaiting && !reply.info.package.empty())
    {
        uint8_t local[20] = {};
        bool found = m_packageDigest && m_packageDigest(reply.info.package, local);
        if (!found || std::memcmp(local, reply.info.packageDigest, sizeof local) != 0)
        {
            Retire(m_hostPeer);
            return LoginPackageMismatch;
        }
    }
    if (reply.result == LoginPasswordRefused)
    {
        // The host asks for the password by refusing the first login's empty one, which is no
        // wrong password; it closes the connection after the last wrong one it allows.
        if (std::exchange(m_passwordAsked, true))
            ++m_passwordRefusals;
        const int triesLeft = kMaxPasswordAttempts - m_passwordRefusals;
        if (triesLeft <= 0)
        {
            Retire(m_hostPeer);
            return LoginWrongPassword;
        }
        std::string notice;
        if (m_passwordRefusals > 0)
            notice = "Wrong password, " + std::to_string(triesLeft) + (triesLeft == 1 ? " try left" : " tries left");
        std::string password;
        if (!AskLoginPassword(password, notice))
        {
            Retire(m_hostPeer);
            return LoginPromptCancelled;
        }
        // The password is cut to kMaxPasswordLength characters before it is sent.
        m_loginPassword = password.substr(0, CNetLoginHandshake::kMaxPasswordLength);
        CNetMessage request;
        CNetLoginHandshake::BuildLoginRequest(request, userName, m_loginPassword);
        Send(request, m_hostPeer->Connection());
        return LoginWaiting;
    }
    // The version is checked after password handling, so it applies to an accepted reply and to
    // every refusal other than a password one.
    if (reply.major != CNetLoginHandshake::kVersionMajor || reply.minor != CNetLoginHandshake::kVersionMinor)
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "The host is running version %u.%02u of the software.\nThe local version is "
                      "%u.%02u.\nPlease update to the latest version.",
                      reply.major, reply.minor, CNetLoginHandshake::kVersionMajor,
                      CNetLoginHandshake::kVersionMinor);
        qv::ShowMessageBox("Application version error", text, unsigned(qv::kMbOk) | qv::kMbIconError);
        Retire(m_hostPeer);
        return LoginPasswordRefused;
    }
    // Any remaining non-zero result, such as a refused name, is passed back to the caller
    // unchanged.
    if (reply.result != LoginWaiting)
    {
        Retire(m_hostPeer);
        return reply.result;
    }
    // The host address and campaign are kept for later file downloads over the joined port.
    m_loggedInToHost = true;
    m_hostCampaign = reply.info;
    m_hostAddress = m_hostPeer->Connection()->GetRemoteAddress();
    if (m_loginAccepted)
        m_loginAccepted(m_hostCampaign);
    return LoginDone;
}

// --- Peers

CNetPeer* CNetManager::PeerOf(CNetConnection* connection) const
{
    if (!connection)
        return nullptr;
    auto found = m_peers.find(connection);
    return found == m_peers.end() ? nullptr : found->second.get();
}

CNetPeer* CNetManager::AddPeer(std::unique_ptr<CNetConnection> connection, int role)
{
    // The key is read before the connection is moved into the peer.
    CNetConnection* key = connection.get();
    auto peer =
        std::make_unique<CNetPeer>(std::move(connection), static_cast<CNetPeer::Role>(role), qv::NowMs());
    CNetPeer* raw = peer.get();
    m_peers[key] = std::move(peer);
    if (role == CNetPeer::Pending)
        m_pending.push_back(raw);
    return raw;
}

// Idempotent: a peer already Gone is skipped. Ownership moves to m_retired rather than being
// destroyed, so raw peer pointers held further up the current pump stay valid until FreeRetired
// runs at its end.
void CNetManager::Retire(CNetPeer* peer)
{
    if (!peer || peer->role == CNetPeer::Gone)
        return;
    peer->role = CNetPeer::Gone;
    if (peer->Connection())
        peer->Connection()->Close(false);
    std::erase(m_pending, peer);
    if (peer == m_hostPeer)
    {
        m_hostPeer = nullptr;
        m_loggedInToHost = false;
    }
    // A peer whose connection was already taken out has a null key here and is not found in the
    // map.
    auto node = m_peers.extract(peer->Connection());
    if (!node.empty())
        m_retired.push_back(std::move(node.mapped()));
}

void CNetManager::FreeRetired()
{
    m_retired.clear();
}

// Only a pending peer can become a user. The known-user record with that name is reused or created
// and bound to this connection.
CNetUser* CNetManager::AcceptUser(CNetConnection* connection, const std::string& name, bool putsBack)
{
    CNetPeer* peer = PeerOf(connection);
    if (!peer || peer->role != CNetPeer::Pending)
        return nullptr;
    CNetUser* user = FindOrAddKnownUser(name);
    user->SetConnection(connection);
    user->SetAddress(connection->GetRemoteAddress());
    user->SetPutsBackRefusedChanges(putsBack);
    peer->role = CNetPeer::LoggedIn;
    peer->user = user;
    std::erase(m_pending, peer);
    m_users.push_back(user);
    LogConsoleFormat(LogNetwork, LogNotice, "'%s' connected", name.c_str());
    // Observers are notified over a copy, so an observer may add or remove observers during the
    // call.
    for (INetSessionObserver* observer : std::vector<INetSessionObserver*>(m_observers))
        observer->OnUserLoggedIn(*user);
    return user;
}

// Logged-in users are only marked doomed, so their disconnect runs from LetGoDoomed. The host link
// is retired at once. Other peers close gracefully when asked and the closing list has room,
// otherwise abruptly.
void CNetManager::CloseConnection(CNetConnection* connection, bool graceful)
{
    CNetPeer* peer = PeerOf(connection);
    if (!peer || peer->role == CNetPeer::Gone)
        return;
    if (peer->role == CNetPeer::LoggedIn)
    {
        peer->doomed = true; // goes through the disconnect steps at the next safe point
        return;
    }
    if (peer == m_hostPeer)
    {
        Retire(peer);
        return;
    }
    // Graceful close: queued data is flushed once and the rest dropped. The connection is detached
    // from the peer and kept in m_closing until it finishes closing or times out in RunClosing.
    if (graceful && m_closing.size() < kMaxPendingConnections * 4)
    {
        peer->FlushQueue();
        peer->DiscardQueue();
        auto node = m_peers.extract(connection);
        std::unique_ptr<CNetConnection> taken = peer->TakeConnection();
        peer->role = CNetPeer::Gone;
        std::erase(m_pending, peer);
        m_retired.push_back(std::move(node.mapped()));
        taken->Close(true);
        if (taken->GetState() == CNetConnection::StateClosing)
            m_closing.push_back({std::move(taken), qv::NowMs()});
        return;
    }
    connection->Close(false);
    Retire(peer);
}

// Hands a pending peer's connection to another owner, such as the file server. The emptied peer is
// retired. Returns null for any peer that is not pending.
std::unique_ptr<CNetConnection> CNetManager::TakeConnection(CNetConnection* connection)
{
    CNetPeer* peer = PeerOf(connection);
    if (!peer || peer->role != CNetPeer::Pending)
        return nullptr;
    peer->FlushQueue();
    peer->DiscardQueue();
    auto node = m_peers.extract(connection);
    std::unique_ptr<CNetConnection> taken = peer->TakeConnection();
    peer->role = CNetPeer::Gone;
    std::erase(m_pending, peer);
    m_retired.push_back(std::move(node.mapped()));
    return taken;
}

// While a request from this connection is being handled, AddOffence counts at most one offence for
// it.
void CNetManager::BeginPlayerRequest(CNetConnection* connection)
{
    m_requestConnection = connection;
    m_requestCounted = false;
}

void CNetManager::EndPlayerRequest(CNetConnection* connection)
{
    if (m_requestConnection == connection)
        m_requestConnection = nullptr;
}

// Offences decay with time: one is forgiven for each full kOffenceForgiveMs since the last. With a
// 10000 ms interval and 3 offences, a new one 25000 ms later forgives 2 and leaves 1 + 1 = 2.
// Reaching kMaxOffences dooms the peer.
void CNetManager::AddOffence(CNetConnection* connection, const char* what)
{
    if (connection && connection == m_requestConnection)
    {
        if (m_requestCounted)
            return;
        m_requestCounted = true;
    }
    CNetPeer* peer = PeerOf(connection);
    if (!peer || peer->doomed)
        return;
    uint64_t now = qv::NowMs();
    uint64_t forgiven = (now - peer->lastOffence) / kOffenceForgiveMs;
    peer->offences = forgiven >= uint64_t(peer->offences) ? 0 : peer->offences - int(forgiven);
    peer->lastOffence = now;
    if (++peer->offences >= kMaxOffences)
    {
        std::string text = PeerText(peer) + " sent too many " + what + "; disconnected";
        if (AllowRefusalLine(text))
            LogConsoleMessage(text, LogNetwork, LogWarning);
        peer->doomed = true;
    }
}

// Rate-limits refusal lines. When a line is allowed, a note on how many lines were left out since
// is appended to it.
bool CNetManager::AllowRefusalLine(std::string& text)
{
    if (!m_refusalLog.Allow(qv::NowMs()))
        return false;
    text += m_refusalLog.TakeLeftOut("refusals not shown");
    return true;
}

void CNetManager::LogRefusal(const std::string& text)
{
    std::string line = text;
    if (AllowRefusalLine(line))
        LogConsoleMessage(line, LogNetwork, LogWarning);
}

// Returns how many password attempts this peer has used. The first empty password is the host's
// ask and is not counted. Every call also refreshes lastLoginStep, which restarts the pending
// timeout. An unknown connection gives INT_MAX, which exceeds any limit.
int CNetManager::CountPasswordAttempt(CNetConnection* connection, const std::string& password)
{
    CNetPeer* peer = PeerOf(connection);
    if (!peer)
        return INT_MAX;
    peer->lastLoginStep = qv::NowMs();
    const bool asking = password.empty() && !peer->passwordAsked;
    peer->passwordAsked = true;
    return asking ? peer->passwordAttempts : ++peer->passwordAttempts;
}

// Refuses when the address already has kUsersPerAddress users. Otherwise one unit is taken from
// that address's login budget, or the login is reported as paced.
CNetManager::LoginRoom CNetManager::TakeLogin(CNetConnection* connection)
{
    if (!connection || UsersFrom(connection->GetRemoteAddress()) >= kUsersPerAddress)
        return LoginRoom::AddressFull;
    return m_loginBudgets.Take(connection->GetRemoteAddress(), 1, qv::NowMs()) ? LoginRoom::Taken
                                                                                 : LoginRoom::Paced;
}

// True only the first time for each peer.
bool CNetManager::TakeReady(CNetConnection* connection)
{
    CNetPeer* peer = PeerOf(connection);
    if (!peer || peer->ready)
        return false;
    peer->ready = true;
    return true;
}

// With now set, parts are sent at once until the peer's queue reaches half its limit,
// kFeedAtOnceBytes have been sent in this call, or a part sends nothing. A feed whose part returns
// false is finished and not kept; otherwise the rest is left for RunFeeds.
bool CNetManager::StartFeed(CNetConnection* connection, std::function<bool()> sendNext, bool now)
{
    CNetPeer* peer = PeerOf(connection);
    if (!peer || peer->role != CNetPeer::LoggedIn || peer->doomed || !sendNext)
        return false;
    const size_t start = peer->sentBytes;
    while (now && peer->role == CNetPeer::LoggedIn && !peer->doomed &&
           peer->QueuedBytes() < m_queueLimit / 2 && peer->sentBytes - start < kFeedAtOnceBytes)
    {
        const size_t before = peer->sentBytes;
        if (!sendNext())
            return true;
        // A part that sent no bytes stops the immediate sending, so the loop cannot spin without
        // progress.
        now = peer->sentBytes != before;
    }
    peer->feeds.push_back(std::move(sendNext));
    return true;
}

bool CNetManager::StartFeed(CNetUser* user, std::function<bool()> sendNext, bool now)
{
    return user && StartFeed(user->GetConnection(), std::move(sendNext), now);
}

bool CNetManager::IsFeeding(const CNetUser* user) const
{
    CNetPeer* peer = user ? PeerOf(user->GetConnection()) : nullptr;
    return peer && !peer->feeds.empty();
}

// When the pending list is full, PlaceToGiveUp may pick one held place for the new address to
// take. The places are built in m_pending order, so the returned index selects the same peer.
bool CNetManager::MakePendingRoom(uint32_t address)
{
    if (m_pending.size() < kMaxPendingConnections)
        return true;
    // A login not sent yet is spare; one that was asked for the password is a person typing.
    std::vector<HeldPlace> places;
    for (const CNetPeer* peer : m_pending)
        places.push_back({peer->Connection()->GetRemoteAddress(), !peer->passwordAsked, peer->lastLoginStep});
    std::optional<size_t> giveUp = PlaceToGiveUp(places, address);
    if (!giveUp)
        return false;
    CNetPeer* leaving = m_pending[*giveUp];
    LogRefusal(PeerText(leaving) + " made way for a new connection; connection closed");
    CloseConnection(leaving->Connection(), false);
    return true;
}

size_t CNetManager::PendingFrom(uint32_t address) const
{
    size_t count = 0;
    // Each matching pending peer adds 1 through the bool.
    for (CNetPeer* peer : m_pending)
        count += peer->Connection() && peer->Connection()->GetRemoteAddress() == address;
    return count;
}

void CNetManager::AddObserver(INetSessionObserver* observer)
{
    // Null and duplicate observers are ignored.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CNetManager::RemoveObserver(INetSessionObserver* observer)
{
    std::erase(m_observers, observer);
}

size_t CNetManager::QueuedBytes(CNetUser* user) const
{
    CNetPeer* peer = user ? PeerOf(user->GetConnection()) : nullptr;
    return peer ? peer->QueuedBytes() : 0;
}

CNetUser* CNetManager::FindUser(const char* name) const
{
    if (!name)
        return nullptr;
    for (CNetUser* user : m_users)
        if (user->GetName() == name)
            return user;
    return nullptr;
}

std::optional<uint64_t> CNetManager::RoundTripMs(const CNetUser* user) const
{
    const CNetConnection* connection = user ? user->GetConnection() : nullptr;
    return connection ? connection->RoundTripMs() : std::nullopt;
}

// --- Sends

int CNetManager::Send(const CNetMessage& message, CNetConnection* connection)
{
    CNetPeer* peer = PeerOf(connection);
    if (!peer || peer->role == CNetPeer::Gone)
        return -1;
    if (message.GetLength() > CNetMessage::kMaxFramePayload || message.IsBad())
    {
        // Our own mistake: a frame the peer would refuse, or fields that did not fit.
        LogConsoleFormat(LogNetwork, LogError, "%.5s does not fit a frame (%d bytes); not sent",
                         message.GetCode(), message.GetLength());
        return -1;
    }
    if (peer->doomed)
        return 0;
    // sentBytes counts every frame handed over, whether written now or queued; feeds measure their
    // progress by it.
    peer->sentBytes += static_cast<size_t>(CNetFrame::FrameSize(message));
    if (peer->TryWriteNow(message))
        return 0;
    // A queue past its per-peer limit lets the peer go. Otherwise the total across all peers is
    // checked.
    if (!peer->Enqueue(message, m_queueLimit))
        LetGoNotReading(peer);
    else
        KeepQueuesWithinLimit();
    return 0;
}

// The queue is dropped at once, so its bytes no longer count toward the total limit.
void CNetManager::LetGoNotReading(CNetPeer* peer)
{
    LogConsoleFormat(LogNetwork, LogWarning, "%s is not reading its messages (%zu bytes waiting); disconnected",
                     PeerText(peer).c_str(), peer->QueuedBytes());
    peer->DiscardQueue();
    peer->doomed = true;
}

// While the total queued bytes exceed m_allQueuesLimit, the peer with the longest queue is let go,
// never the host link. Each pass empties one queue, so the loop ends.
void CNetManager::KeepQueuesWithinLimit()
{
    for (;;)
    {
        size_t all = 0;
        CNetPeer* longest = nullptr;
        for (const auto& [connection, peer] : m_peers)
        {
            all += peer->QueuedBytes();
            if (peer.get() != m_hostPeer && (!longest || peer->QueuedBytes() > longest->QueuedBytes()))
                longest = peer.get();
        }
        if (all <= m_allQueuesLimit || !longest || longest->QueuedBytes() == 0)
            return;
        LetGoNotReading(longest);
    }
}

int CNetManager::Send(const CNetMessage& message, CNetUser* user)
{
    return user ? Send(message, user->GetConnection()) : -1;
}

int CNetManager::SendToHost(const CNetMessage& message)
{
    return m_hostPeer ? Send(message, m_hostPeer->Connection()) : -1;
}

// Always returns 0, whatever the individual sends return.
int CNetManager::SendToAll(const CNetMessage& message)
{
    for (CNetUser* user : std::vector<CNetUser*>(m_users))
        if (user->GetConnection())
            Send(message, user->GetConnection());
    return 0;
}

// An empty or null node path is refused with -1, as is a request whose fields did not fit.
int CNetManager::SendIdentityListRequest(int tag, const char* nodePath, const char* fieldPath)
{
    if (!nodePath || !*nodePath)
        return -1;
    CNetMessage request("IDLSQ");
    request.WriteInt(tag);
    request.WriteString(nodePath);
    request.WriteString(fieldPath);
    return request.IsBad() ? -1 : SendToHost(request);
}

// ToAllRebuilt sends only the message's first string, in a new LGOTR, to all users. Every other
// relay rewrites the code's fifth byte to 'R' in place, so "ABCDQ" becomes "ABCDR", before
// sending.
void CNetManager::Relay(CNetMessage& message, int relay, CNetUser* sender)
{
    if (static_cast<NetRelay>(relay) == NetRelay::ToAllRebuilt)
    {
        message.SetReadPosition(0);
        CNetMessage out("LGOTR");
        out.WriteString(message.ReadString());
        SendToAll(out);
        return;
    }
    uint8_t code[5];
    std::memcpy(code, message.GetCode(), 5);
    code[4] = 'R';
    message.SetCodeBytes(code);
    switch (static_cast<NetRelay>(relay))
    {
    case NetRelay::ToEveryUser:
    case NetRelay::ToAll:
        SendToAll(message);
        break;
    case NetRelay::ToEveryoneButSender:
        for (CNetUser* user : std::vector<CNetUser*>(m_users))
            if (user != sender && user->GetConnection())
                Send(message, user->GetConnection());
        break;
    case NetRelay::None:
    case NetRelay::ToAllRebuilt:
        break;
    }
}

// --- Receiving

std::unique_ptr<CNetMessage> CNetManager::ReceiveMessage(CNetConnection* connection, bool* malformed)
{
    if (malformed)
        *malformed = false;
    if (!connection)
        return nullptr;
    auto message = std::make_unique<CNetMessage>();
    switch (CNetFrame::Take(*connection, *message))
    {
    case CNetFrame::Complete:
        return message;
    case CNetFrame::Malformed:
        if (malformed)
            *malformed = true;
        return nullptr;
    case CNetFrame::None:
        return nullptr;
    }
    return nullptr;
}

int CNetManager::Dispatch(CNetMessage& message, CNetConnection* connection, CNetUser* user)
{
    return CNetMessageDispatcher::Dispatch(*this, message, connection, user);
}

// Frames from the host link are dispatched with a null connection, which marks them as the host's.
// Returns false when the peer was let go, closed, or a handler returned 0; returns true when the
// input ran out or this tick's share was used.
bool CNetManager::DispatchFrames(CNetPeer* peer, CNetUser* user)
{
    CNetConnection* connection = peer->Connection();
    CNetConnection* from = peer->role == CNetPeer::HostLink ? nullptr : connection;
    // A lost connection's complete frames are all handled before the loss is; they are at
    // most one buffer's worth. Frames left for the next tick wait in the socket or the buffer.
    const uint64_t start = qv::NowMs();
    // A lost connection is drained completely. Otherwise at most kMaxFramesPerTick frames are
    // handled within kMaxMsPerConnectionTick, and always at least one.
    for (int handled = 0; connection->IsLost() || (handled < kMaxFramesPerTick &&
                                                   (handled == 0 || qv::NowMs() - start < kMaxMsPerConnectionTick));)
    {
        if (peer->role == CNetPeer::Gone || peer->doomed)
            return false;
        CNetFrame::Result taken = CNetFrame::Take(*connection, *m_incoming);
        if (taken == CNetFrame::None)
        {
            // The buffer is drained: read what else the socket holds, within this tick's share.
            if (connection->IsLost())
                return true;
            // More socket data is read only when the buffer is empty. If the socket adds nothing,
            // the tick for this peer ends.
            size_t before = connection->RecvBytesAvailable();
            connection->Run();
            if (connection->RecvBytesAvailable() == before)
                return true;
            continue;
        }
        if (taken == CNetFrame::Malformed)
        {
            std::string text = PeerText(peer) + " sent a frame longer than " +
                               std::to_string(CNetFrame::kMaxFrameSize) + " bytes; connection closed";
            if (peer->role == CNetPeer::LoggedIn || peer->role == CNetPeer::HostLink)
            {
                // A user goes through the disconnect steps, the host link through its loss.
                LogConsoleMessage(text, LogNetwork, LogWarning);
                peer->doomed = true;
            }
            else
            {
                LogRefusal(text);
                CloseConnection(connection, false);
            }
            return false;
        }
        ++handled;
        // A handler returning 0 stops this peer's frames for the tick.
        if (Dispatch(*m_incoming, from, user) == 0)
            return false;
    }
    return true;
}

// --- The pump

void CNetManager::Pump()
{
    if (m_listener)
    {
        AcceptWaiting();
        PumpPending();
        PumpUsers();
        // What the players' refused changes give back goes once for all their frames of the tick.
        CRefusalAnswers::Instance().Flush();
    }
    if (m_hostPeer && m_loggedInToHost)
        PumpHostLink();
    FlushQueues();
    RunFeeds();
    if (m_imageServer)
        m_imageServer->Run();
    if (!m_isHost)
        RunFrontDownload();
    if (m_fileTransferStep)
        m_fileTransferStep();
    LetGoDoomed();
    RunClosing();
    FreeRetired();
}

// Watches the same sockets Pump handles, and no others.
void CNetManager::Watch(CSocketWatchList& watches) const
{
    // Exactly what Pump runs: a socket the pump leaves alone would wake the loop again and again.
    if (m_listener)
    {
        m_listener->Watch(watches);
        for (const CNetPeer* peer : m_pending)
            peer->Connection()->Watch(watches);
        for (const CNetUser* user : m_users)
            if (const CNetPeer* peer = PeerOf(user->GetConnection()); peer && peer->role == CNetPeer::LoggedIn)
                peer->Connection()->Watch(watches);
    }
    if (m_hostPeer && m_loggedInToHost)
        m_hostPeer->Connection()->Watch(watches);
    for (const Closing& closing : m_closing)
        closing.connection->Watch(watches);
    if (m_imageServer)
        m_imageServer->Watch(watches);
    if (!m_isHost)
        m_downloads->Watch(watches);
}

void CNetManager::AcceptWaiting()
{
    uint64_t now = qv::NowMs();
    // At most kMaxAcceptsPerTick connections are accepted per pump.
    for (int i = 0; i < kMaxAcceptsPerTick; ++i)
    {
        std::unique_ptr<CNetConnection> connection = m_listener->Accept();
        if (!connection)
            break;
        // A connection is refused when its address already holds kMaxPendingPerAddress pending
        // logins, or when the full pending list has no place to give up.
        if (PendingFrom(connection->GetRemoteAddress()) >= kMaxPendingPerAddress ||
            !MakePendingRoom(connection->GetRemoteAddress()))
        {
            connection->Close(false);
            ++m_refusedSinceWarning;
            continue;
        }
        AddPeer(std::move(connection), CNetPeer::Pending);
    }
    // Refusals are reported at most once every 10000 ms with their count. A zero m_lastCapWarning
    // means no warning yet.
    if (m_refusedSinceWarning && (m_lastCapWarning == 0 || now - m_lastCapWarning >= 10000))
    {
        LogConsoleFormat(LogNetwork, LogWarning, "Too many connections waiting to log in; %d refused",
                         m_refusedSinceWarning);
        m_refusedSinceWarning = 0;
        m_lastCapWarning = now;
    }
}

void CNetManager::PumpPending()
{
    // Iterates over a copy, since dispatching can log a peer in, hand it over or retire it,
    // changing m_pending.
    for (CNetPeer* peer : std::vector<CNetPeer*>(m_pending))
    {
        if (peer->role != CNetPeer::Pending)
            continue;
        CNetConnection* connection = peer->Connection();
        connection->Run();
        if (connection->GetState() == CNetConnection::StateConnected || connection->IsLost())
            DispatchFrames(peer, nullptr);
        if (peer->role != CNetPeer::Pending)
            continue; // logged in, handed over or refused
        // A lost or doomed pending peer is retired. A silent one times out after
        // kPendingTimeoutMs, or after kPasswordWaitMs once the password has been asked for.
        if (connection->IsLost() || peer->doomed)
            Retire(peer);
        else if (qv::NowMs() - peer->lastLoginStep >=
                 (peer->passwordAsked ? kPasswordWaitMs : kPendingTimeoutMs))
        {
            LogRefusal(PeerText(peer) + " did not log in in time; connection closed");
            CloseConnection(connection, false);
        }
    }
}

void CNetManager::PumpUsers()
{
    // Iterates over a copy, since disconnects remove users from m_users.
    for (CNetUser* user : std::vector<CNetUser*>(m_users))
    {
        CNetPeer* peer = PeerOf(user->GetConnection());
        if (!peer || peer->role != CNetPeer::LoggedIn)
            continue;
        CNetConnection* connection = peer->Connection();
        connection->Run();
        bool stays = DispatchFrames(peer, user);
        // A doomed or lost user goes through the full disconnect. A user whose dispatch stopped or
        // whose connection was cleared only leaves the list.
        if (peer->doomed || connection->IsLost())
            OnUserDisconnected(user);
        else if (!stays || !user->GetConnection())
            std::erase(m_users, user);
    }
}

void CNetManager::PumpHostLink()
{
    CNetPeer* peer = m_hostPeer;
    CNetConnection* connection = peer->Connection();
    connection->Run();
    if (connection->GetState() == CNetConnection::StateConnected || connection->IsLost())
        DispatchFrames(peer, nullptr);
    // Dispatch may have retired or replaced the host peer, so the loss is handled only if this
    // peer is still the host link.
    if (m_hostPeer == peer && (connection->IsLost() || peer->doomed))
        HostConnectionLost();
}

void CNetManager::HostConnectionLost()
{
    // The loss is announced once per connect, and only if the login had completed.
    bool wasLoggedIn = m_loggedInToHost;
    Retire(m_hostPeer);
    // A program already closing tells nobody.
    if (wasLoggedIn && !m_hostLostShown && !ApplicationClosing)
    {
        m_hostLostShown = true;
        LogConsoleMessage("The connection to the host was lost", LogNetwork, LogError);
        if (m_hostLost)
            m_hostLost();
    }
}

void CNetManager::FlushQueues()
{
    for (auto& [connection, peer] : m_peers)
        if (peer->role != CNetPeer::Gone && !peer->doomed)
            peer->FlushQueue();
}

void CNetManager::RunFeeds()
{
    // Only logged-in users' peers are fed.
    std::vector<CNetPeer*> fed;
    for (CNetUser* user : m_users)
        if (CNetPeer* peer = PeerOf(user->GetConnection()); peer && !peer->feeds.empty())
            fed.push_back(peer);
    if (fed.empty())
        return;
    // The turns start one further each pump: nobody's feed always goes first.
    std::rotate(fed.begin(), fed.begin() + static_cast<std::ptrdiff_t>(m_feedTurn++ % fed.size()), fed.end());
    // A peer whose queue holds room bytes or more is skipped this pump.
    const size_t room = m_queueLimit / kFeedRoomDivisor;
    size_t budget = kFeedBytesPerPump;
    // Passes go round the peers one part each until the pump's byte budget is spent or no peer
    // could take a turn.
    for (bool turned = true; turned && budget > 0;)
    {
        turned = false;
        for (CNetPeer* peer : fed)
        {
            // A peer that left or is let go keeps its feeds until it is freed, unfed.
            if (budget == 0 || peer->feeds.empty() || peer->role != CNetPeer::LoggedIn || peer->doomed ||
                peer->QueuedBytes() >= room)
                continue;
            const size_t before = peer->sentBytes;
            // A part may start another feed: that one joins the back, the front stays in place.
            const bool more = peer->feeds.front()();
            // Each part costs at least kFeedPartCost, so parts that send nothing still use up the
            // budget and the loop ends.
            budget -= std::min(budget, std::max(peer->sentBytes - before, kFeedPartCost));
            if (!more)
                peer->feeds.pop_front();
            turned = true;
        }
    }
}

// Doomed peers are collected first, since letting them go changes m_peers.
void CNetManager::LetGoDoomed()
{
    std::vector<CNetPeer*> doomed;
    for (auto& [connection, peer] : m_peers)
        if (peer->doomed && peer->role != CNetPeer::Gone)
            doomed.push_back(peer.get());
    for (CNetPeer* peer : doomed)
    {
        if (peer->role == CNetPeer::LoggedIn)
            OnUserDisconnected(peer->user);
        else if (peer == m_hostPeer)
            HostConnectionLost();
        else
        {
            peer->Connection()->Close(false);
            Retire(peer);
        }
    }
}

// A closing connection is dropped once it has left StateClosing or kClosingTimeoutMs have passed.
void CNetManager::RunClosing()
{
    uint64_t now = qv::NowMs();
    std::erase_if(m_closing,
                  [now](Closing& closing)
                  {
                      closing.connection->Run();
                      return closing.connection->GetState() != CNetConnection::StateClosing ||
                             now - closing.since >= kClosingTimeoutMs;
                  });
}

// The user leaves the list before observers hear of it. Pending refusal answers are dropped, the
// connection is closed and retired, and finally the user is detached from it. The user record
// itself is kept.
void CNetManager::OnUserDisconnected(CNetUser* user)
{
    if (!user)
        return;
    std::erase(m_users, user);
    CNetPeer* peer = PeerOf(user->GetConnection());
    if (!user->GetName().empty())
        LogConsoleFormat(LogNetwork, LogNotice, "'%s' disconnected", user->GetName().c_str());
    for (INetSessionObserver* observer : std::vector<INetSessionObserver*>(m_observers))
        observer->OnUserDisconnected(*user);
    // What was not told or sent back yet was for this connection: a next one starts afresh.
    CRefusalAnswers::Instance().LetGo(*user);
    if (peer)
    {
        peer->DiscardQueue();
        peer->Connection()->Close(false);
        Retire(peer);
    }
    user->SetConnection(nullptr);
}

// --- Files over the game port

bool CNetManager::LoggedInFrom(uint32_t address) const
{
    return UsersFrom(address) > 0;
}

// Counts users whose connection's remote address matches.
size_t CNetManager::UsersFrom(uint32_t address) const
{
    size_t count = 0;
    for (CNetUser* user : m_users)
        count += user->GetConnection() && user->GetConnection()->GetRemoteAddress() == address;
    return count;
}

std::vector<const CNetUser*> CNetManager::UsersAt(uint32_t address) const
{
    std::vector<const CNetUser*> users;
    for (CNetUser* user : m_users)
        if (user->GetConnection() && user->GetConnection()->GetRemoteAddress() == address)
            users.push_back(user);
    return users;
}

void CNetManager::SetFileGate(FileGate gate)
{
    m_fileGate = std::move(gate);
}

// Gives a pending connection to the file server. Returns false, leaving the caller to close it,
// when no user is logged in from that address, the address holds too many file connections, or the
// server is full.
bool CNetManager::ServeFileRequest(CNetConnection* connection)
{
    CNetPeer* peer = PeerOf(connection);
    if (!peer)
        return false;
    // File connections leave the list of those waiting to log in: they are bounded here, per
    // address, so that nobody can hold the server's slots the players download through.
    const uint32_t address = connection->GetRemoteAddress();
    const size_t users = UsersFrom(address);
    if (users == 0)
    {
        LogRefusal(PeerText(peer) + " asked for a file with no user logged in from there; connection closed");
        return false;
    }
    // The file server is created on first use. It checks that an address still has a logged-in
    // user, and asks the file gate, with that address's users, whether a path may be served.
    if (!m_imageServer)
        m_imageServer = std::make_unique<CImageServer>([this](uint32_t address) { return LoggedInFrom(address); },
                                                       [this](const std::string& path, uint32_t address)
                                                       { return m_fileGate && m_fileGate(path, UsersAt(address)); });
    // The players behind one router join together, each fetching its files at once.
    if (m_imageServer->ConnectionsFrom(address) >=
        std::min(users * kFileConnectionsPerUser, kFileConnectionsPerAddress))
    {
        LogRefusal(PeerText(peer) + " holds too many file requests; connection closed");
        return false;
    }
    if (!m_imageServer->MakeRoomFor(address))
    {
        LogRefusal(PeerText(peer) + " asked for a file while the file server is full; connection closed");
        return false;
    }
    std::unique_ptr<CNetConnection> taken = TakeConnection(connection);
    if (!taken)
        return false;
    m_imageServer->AttachConnection(std::move(taken));
    return true;
}

size_t CNetManager::FileServerConnectionCount() const
{
    return m_imageServer ? m_imageServer->ConnectionCount() : 0;
}

// Only a client logged in to the host can download. Returns null otherwise.
CImageClient* CNetManager::RequestFile(const std::string& path, int kind, bool keepInMemory)
{
    if (m_isHost || !m_hostPeer || !m_loggedInToHost)
        return nullptr;
    // The port that was joined, whatever GamePort says now.
    return m_downloads->Add(
        std::make_unique<CImageClient>(m_hostAddress, m_hostPort, path, keepInMemory, kind));
}

size_t CNetManager::QueuedDownloadCount() const
{
    return m_downloads->Count();
}

// Registers a handler per transfer kind; a later registration for the same kind replaces the
// earlier one.
void CNetManager::SetDownloadHandler(int kind, std::function<void(CImageClient&, bool)> handler)
{
    m_downloadHandlers[kind] = std::move(handler);
}

void CNetManager::RunFrontDownload()
{
    // A finished download goes to its kind's handler. A kind with no handler inside the known
    // range is dropped silently; outside it a warning is logged.
    m_downloads->Run(
        [this](CImageClient& download, bool ok)
        {
            int kind = download.GetKind();
            auto handler = m_downloadHandlers.find(kind);
            if (handler != m_downloadHandlers.end() && handler->second)
                handler->second(download, ok);
            else if (kind < TransferPicture || kind > TransferModuleThumbnail)
                LogConsoleFormat(LogNetwork, LogWarning, "Unknown data transfer type %u for file %s",
                                 unsigned(kind), download.GetPath().c_str());
        });
}

// Sends an empty CON2Q to the host.
void CNetManager::SendClientReady()
{
    SendToHost(CNetMessage("CON2Q"));
}
