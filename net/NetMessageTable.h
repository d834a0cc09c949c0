// The one table of every message code of the game protocol: who may send it, the largest
// payload it may carry, how the host passes it on, and its handler. The dispatcher checks
// sender and size from here before any handler runs. Subsystems plug their handlers in
// with RegisterNetMessageHandler; until then a code's entry logs once and drops.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CNetConnection;
class CNetManager;
class CNetMessage;
class CNetUser;

// Who may send a code: the host (arriving at a client), a logged-in player (arriving at
// the host), a connection that has not logged in yet (arriving at the host).
enum NetSenderRule : unsigned
{
    SentByHost = 1u << 0,
    SentByPlayer = 1u << 1,
    SentBeforeLogin = 1u << 2,
};

// How the host passes a request on after applying it: the same frame with the last letter
// changed to "R".
enum class NetRelay
{
    None,
    ToEveryUser,         // every user in login order, the sender included
    ToAll,               // SendToAll
    ToEveryoneButSender, // every user except the sender
    ToAllRebuilt,        // a fresh frame with the first text of the payload (the identity id)
};

// What a handler did with a message.
enum class NetHandled
{
    Applied,         // taken in; the host relays it when the code says so
    Dropped,         // ignored or refused; nothing is relayed
    RefuseAndClose,  // the connection is closed once what was sent to it has left
    ConnectionTaken, // the connection changed hands (a user's now, or the file server's)
};

// One message as a handler sees it. connection is the one it came from (nullptr for the
// host connection of a client); user is the sending user on the host, nullptr before login
// and on a client.
struct NetIncoming
{
    CNetManager& manager;
    CNetMessage& message;
    CNetConnection* connection;
    CNetUser* user;
};

using NetMessageHandler = std::function<NetHandled(NetIncoming&)>;

struct NetMessageEntry
{
    char code[6];     // five letters and a zero
    unsigned senders; // NetSenderRule bits
    int maxPayload;   // largest payload accepted, in bytes
    NetRelay relay;   // on the host, after Applied
    NetMessageHandler handler;
    bool placeholder; // no subsystem has plugged its handler in yet
};

class CNetMessageTable
{
public:
    // The table of the protocol, in matching order.
    static CNetMessageTable& Instance();

    // The entry of exactly this five-letter code, or nullptr.
    const NetMessageEntry* Find(const char* code) const;
    const std::vector<NetMessageEntry>& Entries() const { return m_entries; }

    // Plugs a handler in for a code; a four-letter name sets both its "Q" and "R" forms.
    // False (and a Runtime error in the log) for a name the protocol does not have.
    bool SetHandler(const std::string& code, NetMessageHandler handler);
    // Puts the placeholder back for a code (for tests and for subsystems shutting down).
    void ResetHandler(const std::string& code);

private:
    CNetMessageTable();
    std::vector<NetMessageEntry> m_entries;
};

// The call a subsystem makes to handle a code: RegisterNetMessageHandler("CHAT", ...).
inline bool RegisterNetMessageHandler(const std::string& code, NetMessageHandler handler)
{
    return CNetMessageTable::Instance().SetHandler(code, std::move(handler));
}
