// What the host and a client do with the four node messages they receive: DATAR (a node
// and maybe its value), DATAQ (a player asks for a node it owns), DATDQ (a player deletes a
// node it owns) and DATDR (the host deletes a node). On the host a player changes only
// what it may write; everything else is refused, logged and left as it was.
#pragma once

#include "platform/ConsoleLog.h"

#include <string>

class CDataBaseNode;
class CNetMessage;
class CNetUser;

class CNodeSharingReceiver
{
public:
    // sender: the connection's user on the host; nullptr for what a client gets from the
    // host. Each returns true when the message was taken in (false: dropped or refused; a
    // malformed payload also marks the message bad).
    static bool ReceiveNode(CNetMessage& message, CNetUser* sender);          // DATAR
    static bool ReceiveNodeRequest(CNetMessage& message, CNetUser* sender);   // DATAQ (host)
    static bool ReceiveDeleteRequest(CNetMessage& message, CNetUser* sender); // DATDQ (host)
    static bool ReceiveDelete(CNetMessage& message);                          // DATDR (client)
    // Why a player may not write the node: the one check of CPlayerNodeAccess, which the
    // window requests follow too; nullptr when it may.
    static const char* WriteRefusal(const CDataBaseNode& node, const CNetUser* sender);
    // Host: the player's honest-looking change of what lies at the path was not taken (an
    // allowance reached, a record not its own): the line is logged, the player told (unless
    // told is empty), and the player's copy gets the host's back with the next pump tick (the
    // host's value, or the deletion of a record the host does not have).
    static void KeepHostCopy(const CNetUser* player, LogCategory category, std::string line, std::string told,
                             std::string path);
};
