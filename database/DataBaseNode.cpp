// One node of a database tree: children, creation, deletion, notifications, holders, owner
// and categories.
#include "database/PlayerHoldings.h"
#include "database/DataBaseNode.h"

#include "database/DataBaseBoundControl.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNodeObserver.h"
#include "database/DataBaseScriptHook.h"
#include "database/NodeDeletionScope.h"
#include "database/NodeName.h"
#include "database/PlayerNodeAccess.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

// Per-node data most nodes never need, made on first use by Extras(), so a plain node pays only
// one null pointer.
struct CDataBaseNode::SExtras
{
    std::vector<IDataBaseNodeObserver*> observers;
    // SIZE_MAX means no deletion walk is running; RemoveObserver moves the cursor while one is.
    size_t notifyCursor = SIZE_MAX; // the observer being told of the deletion
    std::vector<IDataBaseBoundControl*> controls;
    std::vector<CNodeCategory> categories;
    std::vector<CNodeCategory> legacyDefinitions;
    // The category that CreateChildInCategory gives new children.
    CNodeCategory newChildCategory;
    // The holders again, hashed, once a node has many: empty until built, then kept equal.
    std::unordered_set<const CNetUser*> holderIndex;
};

namespace
{
// Compares a child key with the key made of prefix and rest, byte-wise.
int CompareKey(std::string_view key, std::string_view prefix, std::string_view rest)
{
    // Compares without building prefix+rest: key "id-7" against "id-" and "7" matches the 3-byte
    // head, then "7" equals "7", giving 0; key "ab" against "id-" already differs in the head.
    size_t head = std::min(key.size(), prefix.size());
    if (int c = key.substr(0, head).compare(prefix.substr(0, head)))
        return c;
    // A key that is a proper start of the prefix sorts before every key that carries the whole
    // prefix.
    if (key.size() < prefix.size())
        return -1;
    return key.substr(prefix.size()).compare(rest);
}

std::string_view KeyPrefix(std::string_view name)
{
    // Names that NodeName::NeedsIdPrefix accepts are stored with "id-" in front, so searches
    // compare against that stored form.
    return NodeName::NeedsIdPrefix(name) ? "id-" : "";
}
} // namespace

// --- Construction ------------------------------------------------------------------------

CDataBaseNode::CDataBaseNode(std::string moduleName) : m_name(std::move(moduleName))
{
    m_isRoot = true;
}

CDataBaseNode::CDataBaseNode(std::string name, CDataBaseNode* parent)
    : m_name(std::move(name)), m_parent(parent)
{
    // A new child starts with its parent's holders, owner and static flag.
    m_holders = parent->m_holders;
    m_owner = parent->m_owner;
    m_static = parent->m_static;
}

CDataBaseNode::~CDataBaseNode()
{
    // Children first, so that every node is released before the memory of its parent goes.
    while (!m_children.empty())
    {
        // Each child is moved out of the vector before it is destroyed, so its destructor runs
        // while it is no longer listed; taking from the back avoids shifting the rest.
        std::unique_ptr<CDataBaseNode> child = std::move(m_children.back());
        m_children.pop_back();
        child.reset();
    }
    // The script hook and the holdings hear of the release only after every child has been
    // released.
    if (IDataBaseScriptHook* hook = DataBaseScriptHook())
        hook->OnNodeReleased(this);
    CPlayerHoldings::Instance().Release(this);
}

const std::string& CDataBaseNode::EmptyName()
{
    static const std::string empty;
    return empty;
}

CDataBaseNode::SExtras& CDataBaseNode::Extras()
{
    if (!m_extras)
        m_extras = std::make_unique<SExtras>();
    return *m_extras;
}

CDataBaseNode* CDataBaseNode::GetRoot()
{
    CDataBaseNode* node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node;
}

// A node that is neither a root nor attached to one, such as a detached node, has the empty module
// name.
const std::string& CDataBaseNode::GetModuleName() const
{
    const CDataBaseNode* node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node->m_isRoot ? node->m_name : EmptyName();
}

// --- Children --------------------------------------------------------------------------------

size_t CDataBaseNode::LowerBound(std::string_view prefix, std::string_view rest) const
{
    // Returns the first index whose key is not less than prefix+rest; the children are kept sorted
    // by key.
    size_t low = 0, high = m_children.size();
    // Files and generated names arrive in key order: try the end first.
    if (high > 0 && CompareKey(m_children[high - 1]->m_name, prefix, rest) < 0)
        return high;
    while (low < high)
    {
        size_t middle = low + (high - low) / 2;
        if (CompareKey(m_children[middle]->m_name, prefix, rest) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Unlike LowerBound, the search returns as soon as it meets an equal key.
CDataBaseNode* CDataBaseNode::GetChild(std::string_view name) const
{
    // A lookup stops at the first equal key: scripts read children this way in every pass of
    // a list's filter and sort.
    std::string_view prefix = KeyPrefix(name);
    size_t low = 0, high = m_children.size();
    while (low < high)
    {
        size_t middle = low + (high - low) / 2;
        int order = CompareKey(m_children[middle]->m_name, prefix, name);
        if (order == 0)
            return m_children[middle].get();
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

CDataBaseNode* CDataBaseNode::GetChildByKey(std::string_view key) const
{
    // Takes an already stored key, so no "id-" is added.
    size_t index = LowerBound("", key);
    if (index < m_children.size() && m_children[index]->m_name == key)
        return m_children[index].get();
    return nullptr;
}

std::string CDataBaseNode::MakeUniqueChildName()
{
    char buffer[32];
    for (;;)
    {
        // %05d pads to five digits: counter 7 gives "id-00007", while 123456 gives "id-123456".
        std::snprintf(buffer, sizeof buffer, "id-%05d", m_idCounter);
        // Past the largest counter the numbers start again at 1 (a file may hold any counter),
        // so the search always ends.
        m_idCounter = m_idCounter == INT32_MAX ? 1 : m_idCounter + 1;
        // The counter moves on even past names that are taken, and the loop tries until a name is
        // free.
        if (!GetChildByKey(buffer))
            return buffer;
    }
}

// Finds a child whose key differs from key only by ' ' and '_' swapped: for "a b" with a child
// "a_b", the prefix "a " matches nothing, "a_" matches, the recursion finds no further space, and
// "a_b", being unlike key, is looked up and found.
const CDataBaseNode* CDataBaseNode::FindChildWrittenAlike(std::string_view key) const
{
    // Element names carry every space as '_': try both at each such position, following only
    // prefixes that some child's key starts with.
    std::string candidate(key);
    auto search = [&](auto& self, size_t from) -> const CDataBaseNode*
    {
        size_t at = candidate.find_first_of(" _", from);
        if (at == std::string::npos)
            return candidate == key ? nullptr : GetChildByKey(candidate);
        for (char c : {' ', '_'})
        {
            candidate[at] = c;
            std::string_view prefix(candidate.data(), at + 1);
            size_t index = LowerBound("", prefix);
            // Only prefixes that begin some child's key are followed further, which keeps the
            // search small for keys with many spaces.
            if (index < m_children.size() && m_children[index]->m_name.starts_with(prefix))
                if (const CDataBaseNode* found = self(self, at + 1))
                    return found;
        }
        // The character is put back before returning, so the caller's level sees its own candidate
        // again.
        candidate[at] = key[at];
        return nullptr;
    };
    return search(search, 0);
}

bool CDataBaseNode::RefuseChild(std::string_view key) const
{
    std::string shown = qv::EscapeXmlText(key.substr(0, 64));
    if (key.size() > 64)
        shown += "...";
    std::string reason;
    int depth = 0;
    size_t pathLength = key.size();
    const CDataBaseNode* node = this;
    // depth counts the ancestors, and pathLength adds each ancestor's name plus one separator.
    for (; node->m_parent; node = node->m_parent)
        ++depth, pathLength += node->m_name.size() + 1;
    if (node->m_isRoot && !node->m_name.empty())
        pathLength += node->m_name.size() + 1; // "@" and the module
    // The checks run in this order and only the first failure is logged, so an invalid name is
    // never tested for depth or path length.
    if (!NodeName::IsValidKey(key))
        reason = key.empty()                         ? "the name is empty"
                 : key.size() > NodeName::kMaxLength ? "the name is too long"
                                                     : "the name holds characters a node name cannot have";
    else if (depth + 1 > kMaxDepth)
        reason = "the tree would be nested too deeply";
    else if (pathLength > kMaxPathLength)
        reason = "its path would be longer than " + std::to_string(kMaxPathLength) + " characters";
    else if (const CDataBaseNode* alike = FindChildWrittenAlike(key))
        reason = "the file would hold it under the same element name as \"" +
                 qv::EscapeXmlText(alike->m_name) + "\"";
    else
        return false;
    LogConsoleFormat(LogDatabase, LogWarning, "Refused to create a node named \"%s\" under \"%s\": %s",
                     shown.c_str(), GetPathString(true).c_str(), reason.c_str());
    return true;
}

CDataBaseNode* CDataBaseNode::CreateChild(std::string_view name, unsigned type, const CNodeCategory* category,
                                          int partFlags, bool silent)
{
    std::string_view prefix = KeyPrefix(name);
    size_t index = LowerBound(prefix, name);
    // An existing child is returned as it is: the type, category, part flags and silent given here
    // are not applied to it.
    if (index < m_children.size() && CompareKey(m_children[index]->m_name, prefix, name) == 0)
        return m_children[index].get();
    // No child is made under a node that is being deleted, or has an ancestor that is.
    if (InDeletion())
        return nullptr;
    std::string key = NodeName::MakeKey(name);
    if (RefuseChild(key))
        return nullptr;
    const CDataBaseNode* root = GetRoot();

    CNodeDeletionScope scope;
    auto owned = std::unique_ptr<CDataBaseNode>(new CDataBaseNode(std::move(key), this));
    CDataBaseNode* child = owned.get();
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(owned));
    // Part flags are kept in 8 bits.
    child->m_partFlags = static_cast<uint8_t>(partFlags);
    // In a module tree a child given no part flag counts as part of the module's db part.
    if (root->m_isRoot && !root->m_name.empty() && child->m_partFlags == 0)
        child->m_partFlags = PartModuleDb;
    if (IsDataBaseNodeType(type))
    {
        child->m_value = CreateDataBaseValue(type, child);
        // When no value object can be made, the node stays plain.
        child->m_type = static_cast<uint8_t>(child->m_value ? type : unsigned(NodeTypePlain));
    }
    if (category)
        child->SetCategory(*category);
    // silent skips both the update and the added notification.
    if (!silent)
    {
        NotifyChildUpdated(0);
        NotifyChildAdded(child);
    }
    // A notification handler may have deleted the new child; the caller then gets nullptr.
    if (child->m_deleting)
        return nullptr;
    // Only plain campaign nodes are sent at creation; nodes with a value and module nodes are not
    // sent here.
    if (child->m_type == NodeTypePlain && !child->IsModuleNode())
    {
        if (NetIsHostRole())
            child->ShareWithHolders(nullptr, true);
        else if (NetIsClientRole())
            child->ShareWithUser(nullptr, true);
    }
    // Sending may start the child's deletion as well.
    return child->m_deleting ? nullptr : child;
}

CDataBaseNode* CDataBaseNode::CreateChildInCategory(std::string_view name, unsigned type)
{
    // Without extras the empty category is used.
    const CNodeCategory& category = GetNewChildCategory();
    return CreateChild(name, type, &category, 0, false);
}

void CDataBaseNode::CollectChildren(std::vector<CDataBaseNode*>& list) const
{
    for (const auto& child : m_children)
        list.push_back(child.get());
}

// Own children first (none for a module node), then the children of this node's counterpart in
// every module tree, in module name order; one name can so appear once per tree.
void CDataBaseNode::CollectMergedChildren(std::vector<CDataBaseNode*>& list) const
{
    if (!IsModuleNode())
        CollectChildren(list);
    for (auto& [name, root] : ModuleTrees())
        if (CDataBaseNode* counterpart = FindCounterpart(root.get(), this))
            counterpart->CollectChildren(list);
}

// --- Write permission and notifications ----------------------------------------------------

bool CDataBaseNode::IsWritable() const
{
    // Static nodes and nodes from a module's client or common part are read-only; otherwise
    // ownership decides.
    if (m_static || (m_partFlags & (PartModuleClient | PartModuleCommon)))
        return false;
    return CPlayerNodeAccess::IsOwnedHere(*this);
}

bool CDataBaseNode::InDeletion() const
{
    for (const CDataBaseNode* node = this; node; node = node->m_parent)
        if (node->m_deleting)
            return true;
    return false;
}

// Order: send the change (local changes only), tell the parent chain, run the script hook, then
// the bound controls, then the observers.
void CDataBaseNode::NotifyUpdated(bool fromNetwork)
{
    CNodeDeletionScope scope;
    // A record's deletion has gone out before its windows close: what they hand in then would
    // bring its fields back on the players, or be refused by the host.
    if (!fromNetwork && !InDeletion())
    {
        if (NetIsHostRole())
            ShareWithHolders(nullptr, false);
        else if (NetIsClientRole())
            ShareWithUser(nullptr, false);
    }
    if (m_parent)
        m_parent->NotifyChildUpdated(1);
    // m_updateGuard keeps a hook that changes the node again from entering OnUpdate a second time.
    if (!m_updateGuard && !m_deleting)
    {
        if (IDataBaseScriptHook* hook = DataBaseScriptHook())
        {
            m_updateGuard = true;
            hook->OnUpdate(this);
            m_updateGuard = false;
        }
    }
    if (!m_extras)
        return;
    // Index loops: a receiver that unregisters itself (or is deleted with the node) cannot
    // leave the walk on freed list storage.
    for (size_t i = 0; m_extras && i < m_extras->controls.size(); ++i)
        m_extras->controls[i]->OnValueChanged();
    for (size_t i = 0; m_extras && i < m_extras->observers.size(); ++i)
        m_extras->observers[i]->OnNodeUpdated(this);
}

void CDataBaseNode::NotifyBoundControls(const IDataBaseBoundControl* except)
{
    CNodeDeletionScope scope;
    for (size_t i = 0; m_extras && i < m_extras->controls.size(); ++i)
        if (m_extras->controls[i] != except)
            m_extras->controls[i]->OnValueChanged();
}

// A module node reports through its campaign counterpart; without one nobody is told. Depth: the
// direct parent of a change gets the caller's value and every ancestor above it 1, so adding under
// C tells C 0, then its parent and the root 1.
void CDataBaseNode::NotifyChildUpdated(int deep)
{
    CDataBaseNode* node = this;
    if (node->IsModuleNode())
    {
        node = node->GetCampaignCounterpart();
        if (!node)
            return;
    }
    CNodeDeletionScope scope;
    for (size_t i = 0; node->m_extras && i < node->m_extras->observers.size(); ++i)
        node->m_extras->observers[i]->OnChildUpdated(deep);
    if (node->m_parent)
        node->m_parent->NotifyChildUpdated(1);
    if (!node->m_deleting)
        if (IDataBaseScriptHook* hook = DataBaseScriptHook())
            hook->OnChildUpdate(node);
}

// Unlike NotifyChildUpdated, only this node's own (or its counterpart's) observers and the hook
// hear of the child; ancestors are not told.
void CDataBaseNode::NotifyChildAdded(CDataBaseNode* child)
{
    CDataBaseNode* node = this;
    if (node->IsModuleNode())
    {
        node = node->GetCampaignCounterpart();
        if (!node)
            return;
    }
    CNodeDeletionScope scope;
    for (size_t i = 0; node->m_extras && i < node->m_extras->observers.size(); ++i)
        node->m_extras->observers[i]->OnChildAdded(child, node);
    if (!node->m_deleting && !child->m_deleting)
        if (IDataBaseScriptHook* hook = DataBaseScriptHook())
            hook->OnChildAdded(node, child);
}

void CDataBaseNode::AddObserver(IDataBaseNodeObserver* observer)
{
    // A node that is being deleted takes no new observers.
    if (!observer || m_deleting)
        return;
    // Adding an observer twice registers it once: it hears each change once.
    auto& list = Extras().observers;
    if (std::find(list.begin(), list.end(), observer) == list.end())
        list.push_back(observer);
}

void CDataBaseNode::RemoveObserver(IDataBaseNodeObserver* observer)
{
    if (!m_extras)
        return;
    auto& list = m_extras->observers;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i] != observer)
            continue;
        // The deletion walk's cursor moves on first when its observer (or one before it) goes.
        if (m_extras->notifyCursor != SIZE_MAX && i <= m_extras->notifyCursor)
            --m_extras->notifyCursor;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

void CDataBaseNode::AddBoundControl(IDataBaseBoundControl* control)
{
    // Unlike observers, a control added twice is listed twice, and RemoveBoundControl takes out
    // one entry.
    if (control && !m_deleting)
        Extras().controls.push_back(control);
}

void CDataBaseNode::RemoveBoundControl(IDataBaseBoundControl* control)
{
    if (!m_extras)
        return;
    auto& list = m_extras->controls;
    auto it = std::find(list.begin(), list.end(), control);
    if (it != list.end())
        list.erase(it);
}

// --- Deletion ------------------------------------------------------------------------------------

void CDataBaseNode::Delete()
{
    // Roots, detached nodes and nodes already in deletion are left alone.
    if (m_deleting || m_isRoot || !m_parent)
        return;
    CNodeDeletionScope scope;
    DeleteContents(false);
    Detach();
}

void CDataBaseNode::DeleteContents(bool networkDeleted)
{
    // m_deleting is set first, so CreateChild, AddObserver and the notifications already treat the
    // node as going while the steps below run.
    m_deleting = true;
    if (networkDeleted)
        m_networkDeleted = true;
    SendDeletion();
    if (IDataBaseScriptHook* hook = DataBaseScriptHook())
        hook->OnDelete(this);
    if (m_extras)
    {
        auto& observers = m_extras->observers;
        for (m_extras->notifyCursor = 0; m_extras->notifyCursor < observers.size(); ++m_extras->notifyCursor)
            observers[m_extras->notifyCursor]->OnNodeDeleted(this);
        m_extras->notifyCursor = SIZE_MAX;
        observers.clear();
        m_extras->controls.clear();
    }
    while (!m_children.empty())
    {
        CDataBaseNode* child = m_children.front().get();
        // Children are marked as deleted over the network before their own DeleteContents runs.
        child->m_networkDeleted = true;
        if (child->m_deleting)
        {
            // Already being deleted further up the stack: only take it out of the map.
            child->Detach();
            continue;
        }
        // Deletion goes depth first: each child's contents are cleared before the child leaves
        // this node's children.
        child->DeleteContents(true);
        child->Detach();
    }
    // The value object goes with the node's memory, after every notification has ended.
}

void CDataBaseNode::Detach()
{
    CDataBaseNode* parent = m_parent;
    if (!parent)
        return;
    auto& siblings = parent->m_children;
    // The node is looked up by its key first; when the lower bound holds another node, a linear
    // scan finds it.
    auto it = siblings.begin() + static_cast<std::ptrdiff_t>(parent->LowerBound("", m_name));
    if (it == siblings.end() || it->get() != this)
        it =
            std::find_if(siblings.begin(), siblings.end(), [this](const auto& p) { return p.get() == this; });
    if (it == siblings.end())
        return;
    std::unique_ptr<CDataBaseNode> self = std::move(*it);
    siblings.erase(it);
    // m_parent is cleared once the node leaves the list, so InDeletion and GetRoot stop at it from
    // here on.
    m_parent = nullptr;
    CNodeDeletionScope scope;
    CNodeDeletionScope::Bury(std::move(self));
    // Called with merged true, so the category is kept while any child, in any module tree, still
    // uses it.
    parent->DropUnusedCategory(GetCategory(), true);
    parent->NotifyChildUpdated(0);
}

void CDataBaseNode::ReleaseImages()
{
    if (m_type == NodeTypeImage && m_value)
        m_value->ReleaseImageData();
    for (const auto& child : m_children)
        child->ReleaseImages();
}

// With flags 2, a child of flags 2 is deleted, a child of 3 is searched further and keeps flags 1,
// and a child of 1 is left; a child without part flags is deleted as well.
void CDataBaseNode::RemoveParts(int flags)
{
    CNodeDeletionScope scope;
    std::vector<CDataBaseNode*> children;
    CollectChildren(children);
    for (CDataBaseNode* child : children)
    {
        // The list is a snapshot: children already removed by an earlier deletion in this loop are
        // skipped.
        if (child->m_deleting || child->m_parent != this)
            continue;
        if ((child->m_partFlags & ~flags) == 0)
            child->Delete();
        else if (child->m_partFlags & flags)
            child->RemoveParts(flags);
    }
    m_partFlags = static_cast<uint8_t>(m_partFlags & ~flags);
}

// --- Holders and owner -------------------------------------------------------------------------

bool CDataBaseNode::IsHolder(const CNetUser* user) const
{
    // Once built, the hashed index answers alone; until then the list is searched.
    if (m_extras && !m_extras->holderIndex.empty())
        return m_extras->holderIndex.count(user) != 0;
    return std::find(m_holders.begin(), m_holders.end(), user) != m_holders.end();
}

void CDataBaseNode::FireObserverUpdate()
{
    if (m_deleting)
        return;
    if (IDataBaseScriptHook* hook = DataBaseScriptHook())
        hook->OnObserverUpdate(this);
}

bool CDataBaseNode::AddHolder(const std::string& name, bool makeOwner, bool doNotShare)
{
    if (name.empty() || name.size() > CNetUser::kMaxNameLength)
    {
        std::string shown = qv::EscapeXmlText(std::string_view(name).substr(0, 32));
        LogConsoleFormat(LogDatabase, LogWarning,
                         "Ignored the holder \"%s\" of \"%s\": a user name has 1 to %zu characters",
                         shown.c_str(), GetPathString(true).c_str(), CNetUser::kMaxNameLength);
        return false;
    }
    // A node being deleted takes no holder but still reports success.
    if (m_deleting)
        return true;
    CNodeDeletionScope scope;
    CNetUser* user = FindOrAddKnownUser(name);
    // A holder alone changes nothing the others have: the added one gets the node, they
    // nothing. An owner is part of every holder's copy.
    if (IsHolder(user))
    {
        if (makeOwner)
            SetOwner(user, true);
        else
            FireObserverUpdate();
        if (!doNotShare && makeOwner)
            ShareWithHolders(nullptr, false);
        else if (!doNotShare)
            ShareWithUser(user, false);
        return true;
    }
    if (!makeOwner)
    {
        GainHolder(user);
        if (!doNotShare)
            ShareWithUser(user, false);
        return true;
    }
    // A new owner: holder and owner of the whole subtree first, then one share (even with
    // doNotShare, so that the owner has the node), then the owner events, children first.
    std::vector<CDataBaseNode*> changed;
    // The owner becomes a holder of every node below as well, then owner of the whole subtree.
    AddHolderSubtree(user, changed);
    SetOwnerTree(user);
    ShareWithHolders(nullptr, false);
    FireObserverUpdateTree();
    return true;
}

void CDataBaseNode::GainHolder(CNetUser* user)
{
    if (IsHolder(user) || m_deleting)
        return;
    CNodeDeletionScope scope;
    std::vector<CDataBaseNode*> changed;
    AddHolderSubtree(user, changed);
    for (CDataBaseNode* node : changed)
        node->FireObserverUpdate();
}

// Children come first, so changed lists them before their parent and the events fire bottom-up.
void CDataBaseNode::AddHolderSubtree(CNetUser* user, std::vector<CDataBaseNode*>& changed)
{
    for (const auto& child : m_children)
        child->AddHolderSubtree(user, changed);
    if (!IsHolder(user))
    {
        m_holders.push_back(user);
        // A file may give one node thousands of holders: past a few, they are looked up hashed.
        constexpr size_t kIndexFrom = 32;
        if (m_extras && !m_extras->holderIndex.empty())
            m_extras->holderIndex.insert(user);
        else if (m_holders.size() >= kIndexFrom)
            Extras().holderIndex.insert(m_holders.begin(), m_holders.end());
        changed.push_back(this);
    }
}

void CDataBaseNode::RemoveHolder(const std::string& name)
{
    // A name not known as a user is ignored.
    CNetUser* user = FindKnownUser(name);
    if (!user)
        return;
    CNodeDeletionScope scope;
    if (IsHolder(user))
    {
        // Only the host tells a connected holder that the node is gone for them; a message that
        // could not be built is not sent.
        if (user->GetConnection() && NetIsHostRole())
        {
            CNetMessage message("DATDR");
            message.WriteStdString(GetPathString(true));
            if (!message.IsBad())
                NetSender()->Send(message, user);
        }
        // Clearing the owner is not sent here.
        if (m_owner == user)
            SetOwner(nullptr, true);
    }
    // The user is taken out of the whole subtree, even when not a holder of this node.
    RemoveHolderTree(user);
}

void CDataBaseNode::RemoveHolderTree(CNetUser* user)
{
    auto it = std::find(m_holders.begin(), m_holders.end(), user);
    if (it != m_holders.end())
    {
        m_holders.erase(it);
        if (m_extras)
            m_extras->holderIndex.erase(user);
        if (m_value)
            m_value->OnHolderRemoved(user);
        FireObserverUpdate();
    }
    std::vector<CDataBaseNode*> children;
    CollectChildren(children);
    // Re-checking the parent skips children that an observer event removed meanwhile.
    for (CDataBaseNode* child : children)
        if (child->m_parent == this)
            child->RemoveHolderTree(user);
}

void CDataBaseNode::SetOwner(CNetUser* user, bool doNotShare)
{
    CNodeDeletionScope scope;
    SetOwnerTree(user);
    // Without doNotShare the node goes to every holder once, after the whole subtree changed
    // owner.
    if (!doNotShare)
        ShareWithHolders(nullptr, false);
    FireObserverUpdateTree();
}

void CDataBaseNode::SetOwnerTree(CNetUser* user)
{
    m_owner = user;
    for (const auto& child : m_children)
        child->SetOwnerTree(user);
}

void CDataBaseNode::FireObserverUpdateTree()
{
    std::vector<CDataBaseNode*> children;
    CollectChildren(children);
    for (CDataBaseNode* child : children)
        if (child->m_parent == this)
            child->FireObserverUpdateTree();
    FireObserverUpdate();
}

// --- Categories -------------------------------------------------------------------------------------

void CDataBaseNode::TellCategoriesChanged()
{
    CNodeDeletionScope scope;
    for (size_t i = 0; m_extras && i < m_extras->observers.size(); ++i)
        m_extras->observers[i]->OnCategoriesChanged();
}

void CDataBaseNode::SetCategory(const CNodeCategory& category)
{
    CNodeDeletionScope scope;
    // The node keeps the interned category.
    m_category = CNodeCategory::Intern(category);
    CDataBaseNode* parent = m_parent;
    if (!parent)
        return;
    parent->AddCategory(category);
    parent->TellCategoriesChanged();
    // A module node's category is also listed on its parent's campaign counterpart, where merged
    // lists read categories.
    if (IsModuleNode())
        if (CDataBaseNode* counterpart = parent->GetCampaignCounterpart())
        {
            counterpart->AddCategory(category);
            counterpart->TellCategoriesChanged();
        }
}

void CDataBaseNode::AddCategory(const CNodeCategory& category)
{
    if (!HasCategory(category))
        Extras().categories.push_back(category);
}

bool CDataBaseNode::HasCategory(const CNodeCategory& category) const
{
    if (!m_extras)
        return false;
    const auto& list = m_extras->categories;
    return std::find(list.begin(), list.end(), category) != list.end();
}

std::vector<CNodeCategory> CDataBaseNode::GetCategories() const
{
    return m_extras ? m_extras->categories : std::vector<CNodeCategory>();
}

void CDataBaseNode::SetCategories(std::vector<CNodeCategory> categories, bool notify)
{
    Extras().categories = std::move(categories);
    if (notify)
        TellCategoriesChanged();
}

void CDataBaseNode::EnableCategories()
{
    // The first listed category becomes the default for new children.
    m_categorised = true;
    if (m_extras && !m_extras->categories.empty())
        m_extras->newChildCategory = m_extras->categories.front();
}

void CDataBaseNode::SetNewChildCategory(const CNodeCategory& category)
{
    Extras().newChildCategory = category;
}

const CNodeCategory& CDataBaseNode::GetNewChildCategory() const
{
    return m_extras ? m_extras->newChildCategory : CNodeCategory::Empty();
}

const std::vector<CNodeCategory>& CDataBaseNode::GetLegacyCategoryDefinitions() const
{
    static const std::vector<CNodeCategory> none;
    return m_extras ? m_extras->legacyDefinitions : none;
}

void CDataBaseNode::DropUnusedCategory(const CNodeCategory& category, bool merged)
{
    // Categories without a merge id are never dropped.
    if (category.GetMergeId().empty())
        return;
    CDataBaseNode* node = this;
    if (IsModuleNode())
    {
        node = GetCampaignCounterpart();
        if (!node)
            return;
    }
    if (!node->m_categorised || !node->m_extras)
        return;
    // A copy: the category may live in the list about to change.
    CNodeCategory dropped = category;
    std::vector<CDataBaseNode*> children;
    if (merged)
        node->CollectMergedChildren(children);
    else
        node->CollectChildren(children);
    // Any child still using the category keeps it listed.
    for (CDataBaseNode* child : children)
        if (child->GetCategory() == dropped)
            return;
    auto& list = node->m_extras->categories;
    list.erase(std::remove(list.begin(), list.end(), dropped), list.end());
    if (node->m_extras->newChildCategory == dropped)
        node->m_extras->newChildCategory = list.empty() ? CNodeCategory() : list.front();
    node->TellCategoriesChanged();
}

bool CDataBaseNode::ParseCategoryDefinitions(const char* holder, const char* definition)
{
    if (!definition || !*definition)
        return true;
    // Definitions are taken only for the local user; an empty definition succeeds and adds
    // nothing.
    if (!holder || LocalUserName() != holder)
        return false;
    std::string_view text = definition;
    auto& list = Extras().legacyDefinitions;
    while (true)
    {
        size_t colon = text.find(':');
        std::string piece(text.substr(0, std::min<size_t>(colon, 1023)));
        unsigned base = 0, decal = 0;
        // Each colon-separated piece is "base,decal": "3,1:5,0" adds (3,1) and (5,0); a piece that
        // does not parse adds (0,0).
        std::sscanf(piece.c_str(), "%u,%u", &base, &decal);
        list.emplace_back(std::string(), std::string(), static_cast<int>(base), static_cast<int>(decal));
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    return true;
}
