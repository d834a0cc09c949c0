// The scene's throws on the network: "DIETQ" to the host, "DIETR" from it.
#pragma once

#include "chat/DiceThrowSender.h"

// Sends through the program's network manager; nothing without a session (local mode).
class CNetThrowSender : public IDiceThrowSender
{
public:
    void SendThrow(const std::vector<uint8_t>& payload) override;
};

// Plugs the throw handler in: every received throw is spawned in the program's scene as far as
// it has room; a message without one sound record is dropped, so the host passes on only what
// a user can replay, and every other throw whatever its own scene holds.
void RegisterSceneMessages();
