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
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "net/RefusalAnswers.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"

#include <memory>
#include <string>
#include <string_view>

namespace
{
std::string RefusalText(const CNetUser* sender, const char* what, std::string_view path, const char* why)
{
    return std::string("Refused ") + what + " of \"" + qv::EscapeXmlText(path.substr(0, 200)) + "\" from '" +
           (sender ? sender->GetName() : std::string()) + "': " + why;
}

// The network layer holds refusals to a rate and counts them against the sender.
void LogRefusal(const CNetUser* sender, const char* what, std::string_view path, const char* why)
{
    LogConsoleMessage(RefusalText(sender, what, path, why), LogNetwork, LogWarning);
}

CNetMessage Deletion(const std::string& path)
{
    CNetMessage gone("DATDR");
    gone.WriteStdString(path);
    return gone;
}

// Whether the node's announcement puts the host's value back in the player's program, whatever
// the value's size: a program that said at login it keeps what it was sent, and was sent the
// value as it is now. Any other keeps its refused value on an announcement.
bool PutsBack(const CDataBaseNode& node, const CNetUser* player)
{
    return player && player->PutsBackRefusedChanges() && node.GetValue() &&
           node.GetValue()->SentAsItIs(*player);
}

// The host's copy at the path, to the player whose change of it was not taken: the node's
// value (or the announcement that puts back what the player's program keeps of it), or, where
// the host has no node, its deletion. Only what the player holds goes.
size_t SendHostCopy(CNetUser& player, const std::string& path)
{
    CNodeDeletionScope scope;
    const CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    if (node && !node->IsDeleting())
    {
        if (!node->IsHolder(&player) && node->GetOwner() != &player)
            return 0;
        if (!PutsBack(*node, &player))
            return node->SendValueAlone(&player);
        CNetMessage announcement;
        if (!node->BuildAnnounceMessage(announcement) || !NetSender() ||
            NetSender()->Send(announcement, &player) < 0)
            return 0;
        return size_t(announcement.GetLength()) + CNetMessage::kHeaderSize;
    }
    CNetMessage gone = Deletion(path);
    if (gone.IsBad() || !NetSender() || NetSender()->Send(gone, &player) < 0)
        return 0;
    return size_t(gone.GetLength()) + CNetMessage::kHeaderSize;
}

// What SendHostCopy would send the player now, reckoned without writing a large value out.
size_t PriceOfHostCopy(const CNetUser* player, const std::string& path)
{
    const CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    if (!node || node->IsDeleting())
        return size_t(Deletion(path).GetLength()) + CNetMessage::kHeaderSize;
    CNetMessage announcement;
    if (PutsBack(*node, player) && node->BuildAnnounceMessage(announcement))
        return size_t(announcement.GetLength()) + CNetMessage::kHeaderSize;
    return node->PriceOfValueAlone();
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

// The first record of the path that does not exist; the path itself when all do.
std::string_view FirstMissing(std::string_view path)
{
    for (size_t end = path.find('.'); end != std::string_view::npos; end = path.find('.', end + 1))
        if (!CampaignRoot().FindNode(path.substr(0, end), false))
            return path.substr(0, end);
    return path;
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

// Whether the part cannot be read as a value of its type: no honest program sends it.
bool IsUnreadable(const CDataBaseValue* existing, const SPlayerChange& change)
{
    std::unique_ptr<CDataBaseValue> fresh;
    if (!existing)
        existing = (fresh = CreateDataBaseValue(change.type, nullptr)).get();
    return existing && change.size > 0 &&
           existing->HoldingAfter(change.sender, change.part, change.size).malformed;
}

// A value the player's program sent of a record it holds but does not own: what its scripts
// wrote there goes to the host, which keeps its own value and sends it back. A change that
// leaves the value as it is (a script writing what it reads) needs no answer. A record the
// player does not hold, or may never write, is refused as no honest program asks.
void RefuseChangeOfHeldRecord(CDataBaseNode& node, std::string_view path, const SPlayerChange& change,
                              const char* why)
{
    const CDataBaseValue* value = node.GetValue();
    if (!value || node.GetType() != change.type || node.IsModuleNode() || node.IsStatic() ||
        !node.IsHolder(change.sender))
    {
        LogRefusal(change.sender, "a change", path, why);
        return;
    }
    if (value->IsSameAs(change.sender, change.part, change.size))
        return;
    CNodeSharingReceiver::KeepHostCopy(change.sender, LogNetwork,
                                       RefusalText(change.sender, "a change", path, why), std::string(),
                                       std::string(path));
}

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
                RefuseChangeOfHeldRecord(*node, path, change, why);
            return nullptr;
        }
        if (node->GetType() != change.type)
            return nullptr;
        if (const CPlayerHoldings::SRefusal why =
                holdings.Refusal(sender, node, node->GetName(), change.type, change.part, change.size))
        {
            CDataBaseValue* value = node->GetValue();
            if (IsUnreadable(value, change))
                LogRefusal(sender, "a change", path, why.logged.c_str());
            else
                CNodeSharingReceiver::KeepHostCopy(
                    sender, LogNetwork, RefusalText(sender, "a change", path, why.logged.c_str()),
                    CRefusalAnswers::NotTakenText("your change of", path, why.told), std::string(path));
            if (value)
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
    if (const CPlayerHoldings::SRefusal why = holdings.Refusal(sender, nullptr, name, change.type, change.part,
                                                               change.size, MissingRecords(campaignPath)))
    {
        // The player's program made the records already: it drops them again.
        if (IsUnreadable(nullptr, change))
            LogRefusal(sender, "a new node", path, why.logged.c_str());
        else
            CNodeSharingReceiver::KeepHostCopy(sender, LogNetwork,
                                               RefusalText(sender, "a new node", path, why.logged.c_str()),
                                               CRefusalAnswers::NotTakenText("your new record", path, why.told),
                                               std::string(FirstMissing(campaignPath)));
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
    if (!host)
        node->SetCameFromHost();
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
        // A record made for a value of which nothing was taken, nor is to come, goes again.
        if (counted && made && !node->IsDeleting() && node->GetValue() &&
            !node->GetValue()->KeepsNodeMadeFor(sender))
        {
            node->Delete();
            return false;
        }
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
    else if (!host && node->GetValue() && node->GetValue()->PutBackHostCopy())
    {
        // The host did not take this program's change: its value is back as it last sent it.
        if (CDataBaseNode* parent = node->GetParent())
            parent->NotifyChildUpdated(1);
    }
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

void CNodeSharingReceiver::KeepHostCopy(const CNetUser* player, LogCategory category, std::string line,
                                        std::string told, std::string path)
{
    CRefusalAnswers::SKeptChange change{std::move(line), std::move(told), path, {}};
    // A record the player may write is its own; a missing one it made under one of its own.
    const CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    change.own = player && (!node || !WriteRefusal(*node, player));
    change.putBack.price = [player, path] { return PriceOfHostCopy(player, path); };
    change.putBack.send = [path](CNetUser& user) { return SendHostCopy(user, path); };
    CRefusalAnswers::Instance().Report(player, category, std::move(change));
}

const char* CNodeSharingReceiver::WriteRefusal(const CDataBaseNode& node, const CNetUser* sender)
{
    return CPlayerNodeAccess::WriteRefusal(node, sender);
}
