// Sending database nodes: DATAR (a node and its value, or an announcement) and the deletion
// messages DATDR and DATDQ. Everything goes through the network manager's send interface.
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/FormattedTextValue.h"
#include "database/NodeDeletionScope.h"
#include "database/NodeFeed.h"
#include "database/PlayerNodeAccess.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"

bool CDataBaseNode::BuildAnnounceMessage(CNetMessage& message) const
{
    message.SetCode("DATAR");
    message.SetLength(0);
    message.SetReadPosition(0);
    message.WriteStdString(GetPathString(true));
    uint8_t type = m_type;
    message.WriteBytes(&type, 1);
    message.WriteStdString(m_owner ? m_owner->GetName() : std::string());
    return !message.IsBad() && message.GetLength() <= CNetMessage::kMaxFramePayload;
}

bool CDataBaseNode::BuildValueMessage(CNetMessage& message) const
{
    bool built = BuildAnnounceMessage(message);
    if (built && m_value)
        m_value->AppendValuePart(message);
    if (!built || message.IsBad() || message.GetLength() > CNetMessage::kMaxFramePayload)
    {
        // Refused rather than cut: a cut value would be stored as if it were whole.
        LogConsoleFormat(LogNetwork, LogWarning, "The value of \"%s\" is too large to be sent",
                         GetPathString(true).substr(0, 200).c_str());
        return false;
    }
    return true;
}

int CDataBaseNode::SendValue(CNetUser* user) const
{
    INetSender* sender = NetSender();
    if (!sender)
        return -1;
    // A formatted text may be longer than a frame: it goes in chunks.
    if (auto* text = dynamic_cast<const CFormattedTextValue*>(m_value.get()))
        return text->SendValue(user);
    CNetMessage message("DATAR");
    if (sender->IsHost() && m_value && m_value->HoldBackSend(user))
    {
        // The value follows once it can be told; the node exists for the user meanwhile.
        if (!BuildAnnounceMessage(message))
            return -1;
        return user ? sender->Send(message, user) : sender->SendToAll(message);
    }
    if (!BuildValueMessage(message))
        return -1;
    int result = !sender->IsHost() ? sender->SendToHost(message)
                 : user            ? sender->Send(message, user)
                                   : sender->SendToAll(message);
    if (result >= 0 && m_value)
        m_value->OnValueSent(user);
    return result;
}

size_t CDataBaseNode::SendValueAlone(CNetUser* user) const
{
    INetSender* sender = NetSender();
    if (!sender || !sender->IsHost() || !user || (m_partFlags & (PartModuleClient | PartModuleCommon)))
        return 0;
    if (auto* text = dynamic_cast<const CFormattedTextValue*>(m_value.get()))
        return text->SendWholeText(user);
    CNetMessage message("DATAR");
    const bool built =
        m_value && m_value->HoldBackSend(user) ? BuildAnnounceMessage(message) : BuildValueMessage(message);
    if (!built || sender->Send(message, user) < 0)
        return 0;
    return size_t(message.GetLength()) + CNetMessage::kHeaderSize;
}

size_t CDataBaseNode::PriceOfValueAlone() const
{
    if (auto* text = dynamic_cast<const CFormattedTextValue*>(m_value.get()))
        return size_t(text->Holding().bytes) + CNetMessage::kHeaderSize;
    CNetMessage message("DATAR");
    return BuildValueMessage(message) ? size_t(message.GetLength()) + CNetMessage::kHeaderSize : 0;
}

int CDataBaseNode::ShareWithUser(CNetUser* user, bool announceOnly)
{
    return ShareFromHere(user, announceOnly, true, true);
}

int CDataBaseNode::ShareAloneWithUser(CNetUser* user, bool announceOnly, bool addHolder)
{
    return ShareFromHere(user, announceOnly, addHolder, false);
}

int CDataBaseNode::ShareFromHere(CNetUser* user, bool announceOnly, bool addHolder, bool withSubtree)
{
    if (ProgramMode == ModeLocal || !NetSender())
        return 0;
    if ((m_partFlags & (PartModuleClient | PartModuleCommon)) || (user && !user->GetConnection()))
        return -1;
    CNodeDeletionScope scope;
    if (!withSubtree)
        return ShareNodeItself(user, announceOnly, addHolder) ? 0 : -1;
    if (user && NetSender()->IsHost())
    {
        // She holds all of it from now on; it goes to her at the pace she reads it.
        if (addHolder)
            GainHolder(user);
        if (!InDeletion())
            CNodeFeed::Share(*this, *user, announceOnly);
        return 0;
    }
    ShareNode(user, announceOnly, addHolder);
    return 0;
}

void CDataBaseNode::ShareNode(CNetUser* user, bool announceOnly, bool addHolder)
{
    if (!ShareNodeItself(user, announceOnly, addHolder))
        return;
    std::vector<CDataBaseNode*> children;
    CollectChildren(children);
    for (CDataBaseNode* child : children)
        if (child->m_parent == this && !child->m_deleting)
            child->ShareNode(user, announceOnly, false);
}

bool CDataBaseNode::ShareNodeItself(CNetUser* user, bool announceOnly, bool addHolder)
{
    if (m_partFlags & (PartModuleClient | PartModuleCommon))
        return false;
    INetSender* sender = NetSender();
    // The user holds the node and its whole subtree from now on: recorded once, at the top
    // (owner events only where that is new), before the value goes, so that what the value
    // sends along (a picture's tokens) already finds the user among the holders.
    if (addHolder && sender->IsHost() && user)
    {
        GainHolder(user);
        if (m_deleting)
            return false;
    }
    // A player sends what it may write, and what its scripts wrote of a record the host gave it:
    // the host keeps its own value of that one and sends it back. It sends nothing the host
    // would take as no honest program's (records it makes where it owns nothing, module data).
    // Nodes of its own further down still go.
    bool sendsItself = sender->IsHost() || CPlayerNodeAccess::HostTakesChangeFromHere(*this);
    if (!sendsItself && m_type != NodeTypePlain && !announceOnly &&
        CPlayerNodeAccess::HostKeepsChangeFromHere(*this))
    {
        CPlayerNodeAccess::NoteChangeKeptByHost(*this);
        sendsItself = true;
    }
    if (sendsItself && (m_type == NodeTypePlain || announceOnly))
    {
        CNetMessage message;
        if (BuildAnnounceMessage(message))
        {
            if (sender->IsHost())
            {
                if (user && m_value && m_value->AnnouncementPutsBackOlder(*user))
                    SendValue(user);
                else if (user)
                    sender->Send(message, user);
            }
            else
                sender->SendToHost(message);
        }
    }
    else if (sendsItself)
        SendValue(user);
    return true;
}

void CDataBaseNode::ShareWithHolders(CNetUser* except, bool announceOnly)
{
    // A copy: sharing adds holders below, and handlers may change the list.
    std::vector<CNetUser*> holders = m_holders;
    for (CNetUser* holder : holders)
        if (holder != except)
            ShareWithUser(holder, announceOnly);
}

int CDataBaseNode::ShareWithAllUsers()
{
    if (!NetIsHostRole() || (m_partFlags & (PartModuleClient | PartModuleCommon)))
        return -1;
    CNodeDeletionScope scope;
    for (CNetUser* user : NetSender()->LoggedInUsers())
        if (user)
            GainHolder(user);
    ShareWithHolders(nullptr, false);
    return 0;
}

void CDataBaseNode::SendOwnedNodes(CNetUser* user, int depth)
{
    // What sharing one deletes (its handlers may) is freed only once all are shared.
    CNodeDeletionScope scope;
    std::vector<CDataBaseNode*> owned;
    CollectOwnedNodes(user, depth, owned);
    for (CDataBaseNode* node : owned)
        if (!node->InDeletion())
            node->ShareWithUser(user, false);
}

void CDataBaseNode::CollectOwnedNodes(const CNetUser* user, int depth, std::vector<CDataBaseNode*>& owned)
{
    if (!user || depth > 2)
        return;
    if (m_owner == user && !m_isRoot)
    {
        owned.push_back(this);
        return;
    }
    for (const auto& child : m_children)
        if (!child->m_static)
            child->CollectOwnedNodes(user, depth + 1, owned);
}

bool CDataBaseNode::ApplyValuePayload(unsigned type, const uint8_t* data, size_t size, const CNetUser* sender)
{
    return m_value && type == m_type && m_value->ApplyPayloadFrom(sender, data, size);
}

void CDataBaseNode::SendDeletion()
{
    if (m_networkDeleted || IsModuleNode() || m_isRoot || ProgramMode == ModeLocal)
        return;
    INetSender* sender = NetSender();
    if (!sender)
        return;
    bool host = sender->IsHost();
    if (!host && !(m_owner && m_owner->GetName() == LocalUserName()))
        return;
    CNetMessage message(host ? "DATDR" : "DATDQ");
    message.WriteStdString(GetPathString(true));
    if (message.IsBad() || message.GetLength() > CNetMessage::kMaxFramePayload)
        return;
    if (host)
        sender->SendToAll(message);
    else
        sender->SendToHost(message);
}
