// Identities at the table and their messages.
#include "net/IdentityManager.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/NodeName.h"
#include "database/PlayerNodeAccess.h"
#include "database/StringValue.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"

#include <algorithm>

namespace
{
void Send(const CNetMessage& message, CNetUser* user)
{
    // Each send helper does nothing when NetSender gives no sender.
    if (INetSender* sender = NetSender())
        sender->Send(message, user);
}

void SendToAll(const CNetMessage& message)
{
    if (INetSender* sender = NetSender())
        sender->SendToAll(message);
}

void SendToHost(const CNetMessage& message)
{
    if (INetSender* sender = NetSender())
        sender->SendToHost(message);
}

CNetMessage TwoTexts(const char* code, const std::string& first, const std::string& second)
{
    CNetMessage message(code);
    message.WriteStdString(first);
    message.WriteStdString(second);
    return message;
}

CDataBaseNode* FindFromRoot(const std::string& path)
{
    return CampaignRoot().FindNode(path, false);
}

// The text of a character's label node as it stands, without making the node; empty when
// there is none.
std::string LabelText(const std::string& parentPath, const std::string& id, const std::string& labelPath)
{
    // An empty label path gives an empty text without looking up the parent at all.
    CDataBaseNode* parent = labelPath.empty() ? nullptr : FindFromRoot(parentPath);
    CDataBaseNode* node = parent ? parent->GetChildByKey(id) : nullptr;
    CDataBaseNode* label = node ? node->FindNode(labelPath, true) : nullptr;
    const CStringValue* value = label ? label->GetValueAs<CStringValue>() : nullptr;
    // The text is cut to kMaxLabelLength, the same limit SetIdentityLabel applies.
    return value ? value->Text().substr(0, CIdentityManager::kMaxLabelLength) : std::string();
}
} // namespace

CIdentityManager& IdentityManager()
{
    // One manager, made on first use.
    static CIdentityManager manager;
    return manager;
}

CIdentityManager::CIdentityManager() = default;

CIdentityManager::~CIdentityManager()
{
    // The database may be gone by now: no observer is removed here, only forgotten.
    m_records.clear();
}

void CIdentityManager::Clear()
{
    // The nodes may be gone with their database: they are forgotten, not told.
    m_records.clear();
    // Local identities are owned by m_local, so clearing it destroys them; m_currentLocal is reset
    // so it points at none.
    m_local.clear();
    m_currentLocal = nullptr;
    m_turn.clear();
    m_pending.clear();
}

bool CIdentityManager::IsPlainId(const std::string& id)
{
    if (id.empty() || id.size() > kMaxIdLength)
        return false;
    return std::none_of(id.begin(), id.end(),
                        [](unsigned char c)
                        { return c < 32 || c == 127 || c == '.' || c == '/' || c == '\\' || c == '@' || c == ':'; });
}

// A linear search. Ids are unique, since AddIdentity refuses one already present.
IdentityRecord* CIdentityManager::FindIdentity(const std::string& id)
{
    for (IdentityRecord& record : m_records)
        if (record.id == id)
            return &record;
    return nullptr;
}

const IdentityRecord* CIdentityManager::FindConst(const std::string& id) const
{
    for (const IdentityRecord& record : m_records)
        if (record.id == id)
            return &record;
    return nullptr;
}

size_t CIdentityManager::CountOwnedBy(const std::string& user) const
{
    // Compared with kMaxIdentitiesPerUser in GrantRefusal.
    return static_cast<size_t>(
        std::count_if(m_records.begin(), m_records.end(), [&](const IdentityRecord& r) { return r.owner == user; }));
}

void CIdentityManager::Unobserve(IdentityRecord& record)
{
    if (record.node)
        record.node->RemoveObserver(this);
    if (record.labelNode)
        record.labelNode->RemoveObserver(this);
    // The links are cleared even when a node was missing, so a record never keeps a node it no
    // longer observes.
    record.node = nullptr;
    record.labelNode = nullptr;
}

void CIdentityManager::StopObservingNodes()
{
    // Records stay; only their node links and observers go.
    for (IdentityRecord& record : m_records)
        Unobserve(record);
}

void CIdentityManager::AddIdentity(const std::string& id, const std::string& owner, uint8_t flag)
{
    // A duplicate is ignored: the first record keeps its owner and colour, and no events fire
    // again.
    if (id.empty() || id.size() > kMaxIdLength || FindIdentity(id))
        return;
    IdentityRecord record;
    record.id = id;
    record.owner = owner;
    // Whoever hears of the identity later is sent its colour: the one its pointers are drawn in.
    if (m_events.knownColour)
        if (std::optional<uint32_t> colour = m_events.knownColour(id))
            record.colour = *colour | 0xFF000000u;
    m_records.push_back(record);
    if (m_events.needsPortrait)
        m_events.needsPortrait(id);
    // A player asks the host for the portrait, unless the owner is about to upload it.
    if (flag == 0 && NetSender() && !NetSender()->IsHost() && IsPlainId(id))
    {
        CNetMessage ask("CHPRQ");
        ask.WriteStdString(id);
        SendToHost(ask);
    }
    if (m_events.activation)
        m_events.activation(id, owner, true);
    if (m_events.ownership)
        m_events.ownership(id, false);
}

void CIdentityManager::RemoveLocalIdentity(const std::string& id)
{
    auto it = std::find_if(m_local.begin(), m_local.end(), [&](const auto& identity) { return identity->id == id; });
    if (it == m_local.end())
        return;
    // The next one becomes current while the old one still exists: whoever hears of the change
    // (the hot keys) still finds it.
    if (it->get() == m_currentLocal)
    {
        auto next = std::next(it);
        // The new current is the next identity, else the previous one, else none. In [a,b,c],
        // removing current c makes b current; removing an only identity leaves none.
        SetCurrentLocal(next != m_local.end() ? next->get() : (it != m_local.begin() ? std::prev(it)->get() : nullptr));
    }
    m_local.erase(it);
}

void CIdentityManager::SetCurrentLocal(CIdentity* identity)
{
    // Setting the same identity fires no events.
    if (identity == m_currentLocal)
        return;
    // activeChanging fires while the old identity is still current, and activeChanged once the new
    // one is.
    if (m_events.activeChanging)
        m_events.activeChanging();
    m_currentLocal = identity;
    if (m_events.activeChanged)
        m_events.activeChanged();
}

bool CIdentityManager::SetActiveIdentity(const std::string& id)
{
    // Returns false, leaving the current identity unchanged, when the id is not one of the local
    // user's.
    for (auto& identity : m_local)
        if (identity->id == id)
        {
            SetCurrentLocal(identity.get());
            return true;
        }
    return false;
}

void CIdentityManager::RemoveIdentity(const std::string& id)
{
    IdentityRecord* record = FindIdentity(id);
    // The owner is copied because the record is erased below, before the events that need it.
    std::string owner = record ? record->owner : std::string();
    if (record)
        Unobserve(*record);
    if (m_turn == id)
        m_turn.clear();
    bool hadLocal = std::any_of(m_local.begin(), m_local.end(), [&](const auto& i) { return i->id == id; });
    RemoveLocalIdentity(id);
    // Losing a local identity while another stays current tells the host which one the user now
    // speaks as.
    if (hadLocal && m_currentLocal)
        SendToHost(TwoTexts("IDEAQ", LocalUserName(), m_currentLocal->id));
    std::erase_if(m_records, [&](const IdentityRecord& r) { return r.id == id; });
    // The record pointer is only tested here, never read, so the events fire only for an identity
    // that was known.
    if (record && m_events.activation)
        m_events.activation(id, owner, false);
    if (record && m_events.ownership)
        m_events.ownership(id, false);
}

void CIdentityManager::RemoveUserIdentities(const std::string& user)
{
    std::vector<std::string> ids;
    // The ids are collected first because RemoveIdentity erases from m_records, which this loop
    // walks.
    for (const IdentityRecord& record : m_records)
        if (record.owner == user)
        {
            CNetMessage logout("LGOTR");
            logout.WriteStdString(record.id);
            // Each identity's release is broadcast before it is removed here.
            SendToAll(logout);
            ids.push_back(record.id);
        }
    for (const std::string& id : ids)
        RemoveIdentity(id);
}

void CIdentityManager::SetCurrentIdentityOfUser(const std::string& id, const std::string& user)
{
    for (IdentityRecord& record : m_records)
    {
        // Only the user's own records are touched. Each one that was current hears false, then the
        // named one hears true; an id the user does not own leaves it with none current.
        if (record.owner != user)
            continue;
        if (record.current)
        {
            record.current = false;
            if (m_events.stateChange)
                m_events.stateChange(record.id, user, "current", "false");
        }
        if (record.id == id)
        {
            record.current = true;
            if (m_events.stateChange)
                m_events.stateChange(id, user, "current", "true");
        }
    }
}

void CIdentityManager::SetIdentityLabel(const std::string& id, const std::string* label)
{
    IdentityRecord* record = FindIdentity(id);
    if (!record)
        return;
    // A null label clears the label.
    record->label = label ? label->substr(0, kMaxLabelLength) : std::string();
    // Copies: the script event below may change the records.
    const std::string owner = record->owner;
    const std::string text = record->label;
    if (m_events.stateChange)
        m_events.stateChange(id, owner, "label", text);
    // Only the local user's own identities carry a CIdentity to rename.
    if (owner != LocalUserName())
        return;
    auto local = std::find_if(m_local.begin(), m_local.end(), [&](const auto& identity) { return identity->id == id; });
    // An empty label shows as kUnnamed. An unchanged name fires no events.
    const std::string shown = text.empty() ? CIdentity::kUnnamed : text;
    if (local == m_local.end() || (*local)->label == shown)
        return;
    // The name of the identity the local user speaks as names its hot keys too: they hear of
    // the change before and after it.
    const bool active = local->get() == m_currentLocal;
    if (active && m_events.activeChanging)
        m_events.activeChanging();
    (*local)->label = shown;
    if (active && m_events.activeRenamed)
        m_events.activeRenamed();
}

void CIdentityManager::SetIdentityColor(uint32_t colour, const std::string& id)
{
    IdentityRecord* record = FindIdentity(id);
    if (!record)
        return;
    // As in AddIdentity, the alpha byte is forced opaque.
    record->colour = colour | 0xFF000000u;
    if (m_events.stateChange)
        m_events.stateChange(id, record->owner, "color", "false");
    if (m_events.colourChanged)
        m_events.colourChanged(id);
}

void CIdentityManager::SetTurn(const std::string& id)
{
    // The old holder hears false before the new one hears true. An unknown id leaves no holder at
    // all.
    if (const IdentityRecord* holder = TurnHolder(); holder && m_events.stateChange)
        m_events.stateChange(holder->id, holder->owner, "turn", "false");
    const IdentityRecord* next = FindConst(id);
    m_turn = next ? id : std::string();
    if (next && m_events.stateChange)
        m_events.stateChange(next->id, next->owner, "turn", "true");
    // Only the host broadcasts. A client reaches here from CHSLR and does not send it back.
    if (NetIsHost())
    {
        CNetMessage turn("CHSLR");
        turn.WriteStdString(id);
        SendToAll(turn);
    }
}

void CIdentityManager::SetUserState(const std::string& user, int state, bool fromNetwork)
{
    // The event fires either way; only a change made here is sent on.
    if (m_events.userState)
        m_events.userState(user, state);
    if (fromNetwork)
        return;
    // The host tells everyone with CHINR, while a client asks the host with CHINQ.
    CNetMessage message(NetIsHost() ? "CHINR" : "CHINQ");
    message.WriteStdString(user);
    message.WriteInt(state);
    if (NetIsHost())
        SendToAll(message);
    else
        SendToHost(message);
}

void CIdentityManager::BindIdentityNode(const std::string& id, const std::string& parentPath,
                                        const std::string& labelPath)
{
    IdentityRecord* record = FindIdentity(id);
    CDataBaseNode* parent = record ? FindFromRoot(parentPath) : nullptr;
    CDataBaseNode* node = parent ? parent->GetChildByKey(id) : nullptr;
    // Nothing is bound unless the record, the parent and the child keyed by the id all exist.
    if (!node)
        return;
    // The old links are dropped first, so rebinding never leaves this manager observing a former
    // node.
    Unobserve(*record);
    record->node = node;
    node->AddObserver(this);
    // The label lives inside the character: a path that climbs out of it or names a module
    // would bind (and make) a node that is not the character's.
    if (!CPlayerNodeAccess::StaysBelow(labelPath))
        return;
    // The label node is made if it is missing. A node that exists with another type is left
    // unbound.
    CDataBaseNode* label = node->FindOrCreateNode(labelPath, true, NodeTypeString);
    if (!label || label->GetType() != NodeTypeString)
        return;
    record->labelNode = label;
    label->AddObserver(this);
    // Reading the label at once gives the identity the node's current text and sends it to
    // everyone.
    OnNodeUpdated(label);
}

void CIdentityManager::OnNodeUpdated(CDataBaseNode* node)
{
    if (!node || node->GetType() != NodeTypeString)
        return;
    // The ids are collected first, because SetIdentityLabel fires script events that may change
    // the records.
    std::vector<std::string> ids;
    for (const IdentityRecord& record : m_records)
        if (record.labelNode == node)
            ids.push_back(record.id);
    const CStringValue* value = node->GetValueAs<CStringValue>();
    std::string text = value ? value->Text() : std::string();
    for (const std::string& id : ids)
    {
        SetIdentityLabel(id, &text);
        // Every connection gets the new label, so all sides show the same name.
        SendToAll(TwoTexts("IDELR", id, text));
    }
}

void CIdentityManager::OnNodeDeleted(CDataBaseNode* node)
{
    // Label links are cleared before the character check, so a deleted label node is never read
    // again.
    for (IdentityRecord& record : m_records)
        if (record.labelNode == node)
            record.labelNode = nullptr;
    for (IdentityRecord& record : m_records)
    {
        if (record.node != node)
            continue;
        std::string id = record.id;
        record.node = nullptr;
        // The host announces the release to all with LGOTR, while a client asks the host to
        // release it with LGOTQ.
        CNetMessage logout(NetIsHost() ? "LGOTR" : "LGOTQ");
        logout.WriteStdString(id);
        if (NetIsHost())
            SendToAll(logout);
        else
            SendToHost(logout);
        // RemoveIdentity erases from m_records, which this loop walks. The return just after stops
        // at the first matching record.
        RemoveIdentity(id);
        if (m_events.ownership)
            m_events.ownership(id, true);
        return;
    }
}

void CIdentityManager::SendIdentitiesToUser(CNetUser* user)
{
    for (const IdentityRecord& record : m_records)
    {
        CNetMessage login("LGINR");
        login.WriteStdString(record.id);
        login.WriteStdString(record.owner);
        // Flag 0 lets a newcomer that is a client ask the host for each portrait.
        uint8_t flag = 0;
        login.WriteBytes(&flag, 1);
        Send(login, user);
        Send(TwoTexts("IDELR", record.id, record.label), user);
        CNetMessage colour("PNTCR");
        colour.WriteStdString(record.id);
        // The colour travels as the same 32 bits in a signed int.
        colour.WriteInt(static_cast<int32_t>(record.colour));
        Send(colour, user);
        // Only an identity marked current is re-announced, so the newcomer knows who speaks as
        // what.
        if (record.current)
            Send(TwoTexts("IDEAQ", record.owner, record.id), user);
    }
}

void CIdentityManager::SendIdentityRequest(const std::string& id, const std::string& parentPath,
                                           const std::string& labelPath, int32_t flags)
{
    CNetMessage request("IDENQ");
    request.WriteStdString(id);
    request.WriteStdString(parentPath);
    request.WriteStdString(labelPath);
    request.WriteInt(flags);
    // A message that failed to write, or no session, leaves nothing pending and sends nothing.
    if (request.IsBad() || !NetSender())
        return;
    // Each id has at most one pending request; asking again replaces its paths.
    std::erase_if(m_pending, [&](const auto& p) { return p.first == id; });
    m_pending.push_back({id, {parentPath, labelPath}});
    SendToHost(request);
}

void CIdentityManager::OnIdentityReply(int32_t result, const std::string& requested, const std::string& granted,
                                       int32_t /*flags*/)
{
    auto held =
        std::find_if(m_local.begin(), m_local.end(), [&](const auto& identity) { return identity->id == granted; });
    // A granted id the user already holds only becomes current again; no second CIdentity is made.
    if (result == IdentityGranted && held != m_local.end())
    {
        // Taken again (a character the player holds): it speaks as it, once.
        SetCurrentLocal(held->get());
    }
    else if (result == IdentityGranted && IsPlainId(granted))
    {
        auto identity = std::make_unique<CIdentity>();
        identity->id = granted;
        // The character's name, when this program holds its node already, names the identity from
        // the start: its hot keys are read under that name.
        auto pending = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& p) { return p.first == requested; });
        const std::string label =
            pending == m_pending.end() ? std::string() : LabelText(pending->second.parentPath, granted, pending->second.labelPath);
        // Without a label text the identity is named by its granted id.
        identity->label = label.empty() ? granted : label;
        CIdentity* made = identity.get();
        m_local.push_back(std::move(identity));
        SetCurrentLocal(made);
    }
    auto pending = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& p) { return p.first == requested; });
    // A reply matching no pending request adds no record, binds no node and fires no reply event.
    if (pending == m_pending.end())
        return;
    // A grant counts only for a plain id, so an odd id from the host is never added or bound.
    bool ok = result == IdentityGranted && IsPlainId(granted);
    if (ok)
    {
        AddIdentity(granted, LocalUserName(), 0);
        BindIdentityNode(granted, pending->second.parentPath, pending->second.labelPath);
    }
    m_pending.erase(pending);
    if (m_events.reply)
        m_events.reply(ok, requested, ok ? granted : std::string());
}

void CIdentityManager::SendIdentityList(CNetUser* user, int32_t tag, const std::string& parentPath,
                                         const std::string& fieldPath)
{
    auto entry = [&](const std::string& name, const std::string& text)
    {
        CNetMessage message("IDLSR");
        message.WriteInt(tag);
        message.WriteStdString(name);
        message.WriteStdString(text);
        Send(message, user);
    };
    // A null user is treated like a missing parent: refused and logged.
    CDataBaseNode* parent = user ? FindFromRoot(parentPath) : nullptr;
    const char* why = nullptr;
    if (!parent)
        why = "there is no such node";
    else if (!CPlayerNodeAccess::IsIdentityParent(*parent))
        why = "characters are not listed there";
    else if (!fieldPath.empty() && !CPlayerNodeAccess::StaysBelow(fieldPath))
        why = "the field is not the character's";
    if (why)
        LogConsoleFormat(LogNetwork, LogWarning, "Refused the character list of \"%.200s\" for '%s': %s",
                         parentPath.c_str(), user ? user->GetName().c_str() : "", why);
    else
        for (const auto& child : parent->Children())
        {
            // The characters the user may pick: its own and those nobody else owns.
            if (CPlayerNodeAccess::ClaimRefusal(*parent, child.get(), user))
                continue;
            CDataBaseNode* field = nullptr;
            if (!fieldPath.empty())
                field = child->GetOwner() == user
                            ? child->FindOrCreateNode(fieldPath, true, NodeTypeString)
                            : child->FindNode(fieldPath, true);
            const CStringValue* value =
                field && field->GetType() == NodeTypeString ? field->GetValueAs<CStringValue>() : nullptr;
            entry(child->GetName(), value ? value->Text() : std::string());
        }
    // The empty entry ends the list, including after a refusal, so the asker always gets an end.
    entry(std::string(), std::string());
}

const char* CIdentityManager::GrantRefusal(CNetUser* requester, const std::string& key, CDataBaseNode* parent,
                                           const std::string& labelPath) const
{
    // An empty key passes: GrantIdentity then makes a character under a fresh name.
    if (!key.empty() && !IsPlainId(key))
        return "the id is not a plain name";
    if (CountOwnedBy(requester->GetName()) >= kMaxIdentitiesPerUser)
        return "the player holds too many identities";
    if (!labelPath.empty() && !CPlayerNodeAccess::StaysBelow(labelPath))
        return "the label is not inside the character";
    if (!parent)
        return "there is no such parent node";
    // An identity recorded as someone else's is refused before the node's own holders are asked.
    if (const IdentityRecord* record = FindConst(key); record && record->owner != requester->GetName())
        return "the identity is another user's";
    return CPlayerNodeAccess::ClaimRefusal(*parent, key.empty() ? nullptr : parent->GetChildByKey(key),
                                           requester);
}

int CIdentityManager::GrantIdentity(CNetUser* requester, const std::string& requested, const std::string& parentPath,
                                    const std::string& labelPath, int32_t flags)
{
    // With no requester there is no one to answer, so no reply is sent.
    if (!requester)
        return IdentityOwnedElsewhere;
    const std::string& name = requester->GetName();
    int result = IdentityGranted;
    // The identity is named by its node's key, which a name starting with a digit is kept
    // under with "id-" before it.
    std::string granted = requested.empty() ? std::string() : NodeName::MakeKey(requested);
    CDataBaseNode* parent = FindFromRoot(parentPath);
    const char* why = GrantRefusal(requester, granted, parent, labelPath);
    bool made = false;
    // The grant is marked in use when another logged-in user speaks as the id. The character is
    // still taken below, but the reply is the last step.
    if (!why && !granted.empty())
        if (INetSender* sender = NetSender())
            for (CNetUser* user : sender->LoggedInUsers())
                if (user != requester && user->GetCurrentIdentity() == granted)
                    result = IdentityInUse;
    if (!why)
    {
        // The requester takes the character (an unowned one even when another user speaks as
        // it), or a new one is made for it.
        CDataBaseNode* child = granted.empty() ? nullptr : parent->GetChildByKey(granted);
        if (!child)
        {
            // With no id asked, the parent supplies a unique child name.
            if (granted.empty())
                granted = parent->MakeUniqueChildName();
            child = parent->CreateChild(granted, NodeTypePlain);
            made = true;
            // A child made under another name, or not held by the requester, is refused, though it
            // has been made.
            if (!child || child->GetName() != granted || !child->AddHolder(name, true, false))
                why = "the character could not be made";
        }
        else if (!child->GetOwner())
            child->AddHolder(name, true, false);
    }
    if (why)
    {
        LogConsoleFormat(LogNetwork, LogWarning,
                         "Refused the identity \"%.120s\" under \"%.200s\" for '%s': %s", requested.c_str(),
                         parentPath.c_str(), name.c_str(), why);
        result = IdentityOwnedElsewhere;
        // A refusal echoes the asked id as the granted one.
        granted = requested;
    }

    CNetMessage reply("IDENR");
    reply.WriteInt(result);
    reply.WriteStdString(requested);
    reply.WriteStdString(granted);
    reply.WriteInt(flags);
    Send(reply, requester);
    // A refusal or an in-use answer stops here: nothing is broadcast, added or bound.
    if (result != IdentityGranted)
        return result;

    requester->SetCurrentIdentity(granted);
    // A new character under the id of one deleted while its player was away: what the old one
    // owned is not the new one's.
    if (made && m_events.ownership)
        m_events.ownership(granted, true);
    CNetMessage login("LGINR");
    login.WriteStdString(granted);
    login.WriteStdString(name);
    // Only the low byte of flags travels: 0x1FF gives 0xFF.
    uint8_t flag = static_cast<uint8_t>(flags & 0xFF);
    login.WriteBytes(&flag, 1);
    SendToAll(login);
    // The host's own record is added with flag 0, but AddIdentity asks for no portrait on the
    // host.
    AddIdentity(granted, name, 0);
    BindIdentityNode(granted, parentPath, labelPath);
    // The requester now speaks as the granted identity; the IDEAQ broadcast tells every client so.
    SetCurrentIdentityOfUser(granted, name);
    SendToAll(TwoTexts("IDEAQ", name, granted));
    return result;
}
