// The sends of the network manager as the rest of the program uses them. The manager
// implements this; until a session starts there is none and nothing is sent. Tests put in
// a recording fake.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CNetMessage;
class CNetUser;

class INetSender
{
public:
    virtual ~INetSender() = default;
    // True on the host (false on a client and in local mode).
    virtual bool IsHost() const = 0;
    // To one user's connection, at once or queued; -1 when the user has no connection.
    virtual int Send(const CNetMessage& message, CNetUser* user) = 0;
    // On a client to the host; -1 when there is no host connection (so nothing on the host).
    virtual int SendToHost(const CNetMessage& message) = 0;
    // On the host to every logged-in user with a connection, in login order.
    virtual int SendToAll(const CNetMessage& message) = 0;
    // The logged-in users in login order.
    virtual std::vector<CNetUser*> LoggedInUsers() const = 0;
    // The logged-in user with exactly that name, or nullptr.
    virtual CNetUser* FindUser(const char* name) const = 0;
    // What the system says the round trip of the user's connection takes (it times what the
    // user's machine answers by itself); none when it cannot say.
    virtual std::optional<uint64_t> RoundTripMs(const CNetUser* /*user*/) const { return std::nullopt; }
    // Host: what goes to the user at the pace she reads it (see CNetManager::StartFeed). False
    // (and nothing kept) when the sender keeps no feeds: the caller then sends it all at once.
    virtual bool StartFeed(CNetUser* /*user*/, std::function<bool()> /*sendNext*/, bool /*now*/)
    {
        return false;
    }
};

// The network manager in use, or nullptr while no session runs.
INetSender* NetSender();
void SetNetSender(INetSender* sender);
// True when a sender exists and it is the host.
inline bool NetIsHost() { return NetSender() && NetSender()->IsHost(); }
