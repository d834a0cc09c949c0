// The receivers of DATAR, DATAQ, DATDQ and DATDR.
#include "database/NodeSharingReceiver.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseValue.h"
#include "database/NodeDeletionScope.h"
#include "database/PlayerHoldings.h"
#include "database/PlayerNodeAccess.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"

#include <string>
#include <string_view>

namespace
{
// The network layer holds refusals to a rate and counts them against the sender.
void LogRefusal(const CNetUser* sender, const char* what, std::string_view path, const char* why)
{
    std::string shown = qv::EscapeXmlText(path.substr(0, 200));
    LogConsoleFormat(LogNetwork, LogWarning, "Refused %s of \"%s\" from '%s': %s", what, shown.c_str(),
                     sender ? sender->GetName().c_str() : "", why);
}

// The deepest node above the (missing) node of the path that exists; the root at least.
CDataBaseNode& DeepestExisting(std::string_view path)
{
    CDataBaseNode& root = CampaignRoot();
    for (;;)
    {
        size_t dot = path.rfind('.');
        path = dot == std::string_view::npos ? std::string_view() : path.substr(0, dot);
        if (path.empty())
            return root;
        if (CDataBaseNode* node = root.FindNode(path, false))
            return *node;
    }
}

// The records of the path that do not exist yet.
size_t MissingRecords(std::string_view path)
{
    size_t missing = 0;
    for (size_t end = 0; end != std::string_view::npos;)
    {
        end = path.find('.', end + 1);
        if (!CampaignRoot().FindNode(path.substr(0, end), false))
            ++missing;
    }
    return missing;
}

// A player's value part for a node (existing or not), as the host takes it in.
struct SPlayerChange
{
    CNetUser* sender;
    unsigned type;
    const uint8_t* part;
    size_t size;
    bool announcement;
};

// The host's node for a player's DATAR: the existing node the player may write, or a new
// one under a parent the player owns, within the players' allowances; nullptr (and a warning)
// otherwise. A client announces the plain nodes it makes on the way to a shared node; such an
// echo of a node the player may not write changes nothing and is dropped without a word. made
// tells whether the node was made for the change, deepest the node the path already reached.
CDataBaseNode* HostTarget(std::string_view path, const SPlayerChange& change, bool& made,
                          CDataBaseNode*& deepest)
{
    CNetUser* sender = change.sender;
    size_t at = path.find('@');
    if (at != std::string_view::npos && at + 1 < path.size())
    {
        // A module's tree: looked up, never made, and never a player's to write.
        if (CampaignRoot().FindNode(path, false))
            LogRefusal(sender, "a change", path, "module data cannot be changed by a player");
        return nullptr;
    }
    std::string_view campaignPath = path.substr(0, at);
    CPlayerHoldings& holdings = CPlayerHoldings::Instance();
    if (CDataBaseNode* node = CampaignRoot().FindNode(campaignPath, false))
    {
        if (const char* why = CNodeSharingReceiver::WriteRefusal(*node, sender))
        {
            if (!change.announcement)
                LogRefusal(sender, "a change", path, why);
            return nullptr;
        }
        if (node->GetType() != change.type)
            return nullptr;
        if (const char* why =
                holdings.Refusal(sender, node, node->GetName(), change.type, change.part, change.size))
        {
            LogRefusal(sender, "a change", path, why);
            if (CDataBaseValue* value = node->GetValue())
                value->DropIncoming(sender);
            return nullptr;
        }
        made = false;
        return node;
    }
    deepest = &DeepestExisting(campaignPath);
    if (const char* why = CNodeSharingReceiver::WriteRefusal(*deepest, sender))
    {
        LogRefusal(sender, "a new node", path, why);
        return nullptr;
    }
    const size_t dot = campaignPath.rfind('.');
    const std::string_view name = dot == std::string_view::npos ? campaignPath : campaignPath.substr(dot + 1);
    if (const char* why = holdings.Refusal(sender, nullptr, name, change.type, change.part, change.size,
                                           MissingRecords(campaignPath)))
    {
        LogRefusal(sender, "a new node", path, why);
        return nullptr;
    }
    made = true;
    return CampaignRoot().FindOrCreateNode(campaignPath, false, change.type, sender);
}
} // namespace

bool CNodeSharingReceiver::ReceiveNode(CNetMessage& message, CNetUser* sender)
{
    std::string path = message.ReadString();
    const uint8_t* typeByte = message.ReadBytes(1);
    std::string owner = message.ReadString();
    if (message.IsBad() || !typeByte)
        return false;
    int signedType = static_cast<int8_t>(typeByte[0]);
    if (!IsDataBaseNodeType(static_cast<unsigned>(signedType)) || signedType < 0)
        return false;
    unsigned type = static_cast<unsigned>(signedType);
    const uint8_t* value = message.Payload() + message.GetReadPosition();
    size_t valueSize = static_cast<size_t>(message.Remaining());
    bool announcement = valueSize == 0;
    bool host = NetIsHostRole();

    CNodeDeletionScope scope;
    bool made = false;
    CDataBaseNode* deepest = nullptr;
    CDataBaseNode* node =
        host ? HostTarget(path, SPlayerChange{sender, type, value, valueSize, announcement}, made, deepest)
             : CampaignRoot().FindOrCreateNode(path, false, type, nullptr);
    if (!node || node->IsDeleting() || node->GetType() != type)
        return false;
    // The node and the records made on the way to it are the player's to account for; a node
    // it did not make costs it only what its changes add.
    CPlayerHoldings& holdings = CPlayerHoldings::Instance();
    const bool counted = host && sender;
    if (counted)
    {
        holdings.Adopt(*node, sender, made);
        for (CDataBaseNode* parent = node->GetParent();
             made && parent && parent != deepest && !parent->IsRoot(); parent = parent->GetParent())
        {
            holdings.Adopt(*parent, sender, true);
            holdings.Recount(*parent);
        }
    }
    if (!announcement)
    {
        // A text that arrives in pieces is applied, told and passed on when its last piece is in.
        const bool whole = node->GetType() == NodeTypePlain ||
                           node->ApplyValuePayload(type, value, valueSize, host ? sender : nullptr);
        // The pieces of a text before its last change nothing yet.
        if (counted && (whole || made) && !node->IsDeleting())
            holdings.Recount(*node);
        if (!whole || node->IsDeleting())
            return true;
        if (CDataBaseNode* parent = node->GetParent())
            parent->NotifyChildUpdated(1);
    }
    else if (counted)
        holdings.Recount(*node);
    if (!host && !node->IsDeleting())
        node->SetOwner(owner == LocalUserName() && !owner.empty() ? FindOrAddKnownUser(owner) : nullptr,
                       true);
    if (node->IsDeleting())
        return true;
    node->NotifyUpdated(true);
    if (host && !node->IsDeleting())
        node->ShareWithHolders(sender, announcement);
    return true;
}

bool CNodeSharingReceiver::ReceiveNodeRequest(CNetMessage& message, CNetUser* sender)
{
    std::string path = message.ReadString();
    if (message.IsBad() || !sender)
        return false;
    CNodeDeletionScope scope;
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    if (!node || node->GetOwner() != sender)
        return false;
    node->ShareWithUser(sender, false);
    return true;
}

bool CNodeSharingReceiver::ReceiveDeleteRequest(CNetMessage& message, CNetUser* sender)
{
    std::string path = message.ReadString();
    if (message.IsBad() || !sender)
        return false;
    CNodeDeletionScope scope;
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    // A node already gone (the host deleted it first) is no one's to refuse.
    if (!node || node->IsDeleting())
        return false;
    if (const char* why = CNodeSharingReceiver::WriteRefusal(*node, sender))
    {
        LogRefusal(sender, "the deletion", path, why);
        return false;
    }
    node->ReleaseImages();
    node->Delete();
    return true;
}

bool CNodeSharingReceiver::ReceiveDelete(CNetMessage& message)
{
    std::string path = message.ReadString();
    if (message.IsBad())
        return false;
    CNodeDeletionScope scope;
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    if (!node || node->IsRoot())
        return false;
    node->Delete();
    return true;
}

const char* CNodeSharingReceiver::WriteRefusal(const CDataBaseNode& node, const CNetUser* sender)
{
    return CPlayerNodeAccess::WriteRefusal(node, sender);
}
