// Runs each received message through the message table: the sender rule and the size
// bound are checked first, then the code's handler, then the host's relay.
#pragma once

class CNetConnection;
struct NetMessageEntry;
class CNetManager;
class CNetMessage;
class CNetUser;

class CNetMessageDispatcher
{
public:
    // 1 when the connection stays with its owner, 0 when it changed hands or is closing.
    static int Dispatch(CNetManager& manager, CNetMessage& message, CNetConnection* connection,
                        CNetUser* user);

private:
    // The code's handler, then (on the host) its relay.
    static int RunHandler(CNetManager& manager, const NetMessageEntry& entry, CNetMessage& message,
                          CNetConnection* connection, CNetUser* user);
};
