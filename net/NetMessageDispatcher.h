// Runs each received message through the message table: the sender rule and the size
// bound are checked first, then the code's handler, then the host's relay.
#pragma once

class CNetConnection;
class CNetManager;
class CNetMessage;
class CNetUser;

class CNetMessageDispatcher
{
public:
    // 1 when the connection stays with its owner, 0 when it changed hands or is closing.
    static int Dispatch(CNetManager& manager, CNetMessage& message, CNetConnection* connection,
                        CNetUser* user);
};
