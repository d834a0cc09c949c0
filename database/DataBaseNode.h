// One node of a campaign or module database tree: name, type and typed value, children by
// key, owner and holders, categories, observers, bound controls and script events.
//
// The class is implemented in four files: DataBaseNode.cpp (tree, creation, deletion,
// notifications, holders, categories), DataBaseNodePath.cpp (paths and lookups),
// DataBaseNodeSharing.cpp (DATAR and DATDR sending) and DataBaseNodeXml.cpp (file writers
// and the reader of one typed child).
#pragma once

#include "database/DataBaseNodeType.h"
#include "database/DataBaseScriptHook.h"
#include "database/DataBaseValue.h"
#include "database/DataNode.h"
#include "database/NodeCategory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CNetMessage;
class CNetUser;
class CDataNode;
class CDataBaseImportInfo;
class IDataBaseExportRecord;
class IDataBaseNodeObserver;
class IDataBaseBoundControl;

// Where a module node was loaded from.
enum DataBasePartFlags : uint8_t
{
    PartModuleDb = 1,     // the module's db.xml part
    PartModuleClient = 2, // client.xml: never shared, never writable
    PartModuleCommon = 4, // common.xml: never shared, never writable
};

class CDataBaseNode
{
public:
    // Room left for the elements a value nests inside its own element (formatted text, images).
    static constexpr int kValueElementDepth = 16;
    // Deepest a node may lie below its tree's root, taken from the nesting the XML reader
    // accepts: a saved file holds the root element, two elements per level (a node inside its
    // category group) and the elements of a value, so every tree reads back whole.
    static constexpr int kMaxDepth = (kMaxXmlDepth - 1 - kValueElementDepth) / 2;
    // Longest path of a node with "@" and its module: the path buffers hold 256 bytes.
    static constexpr size_t kMaxPathLength = 255;
    static constexpr int kDefaultVersion = 2002;

    // A nameless root; a module tree's root carries the module's name.
    explicit CDataBaseNode(std::string moduleName = std::string());
    // Frees the node and its subtree without notifications (see Delete for the deletion that
    // tells everyone).
    ~CDataBaseNode();
    CDataBaseNode(const CDataBaseNode&) = delete;
    CDataBaseNode& operator=(const CDataBaseNode&) = delete;

    // --- Identity -------------------------------------------------------------------------
    bool IsRoot() const { return m_isRoot; }
    // The key under which the parent holds the node; "" for a root.
    const std::string& GetName() const { return m_isRoot ? EmptyName() : m_name; }
    unsigned GetType() const { return m_type; }
    CDataBaseValue* GetValue() const { return m_value.get(); }
    template <class T> T* GetValueAs() const { return dynamic_cast<T*>(m_value.get()); }
    CDataBaseNode* GetParent() const { return m_parent; }
    CDataBaseNode* GetRoot();
    // The module whose tree holds the node; "" in the campaign tree.
    const std::string& GetModuleName() const;
    int GetVersion() const { return m_version; }
    void SetVersion(int version) { m_version = version; }
    int GetRulesetVersion() const { return m_rulesetVersion; }
    void SetRulesetVersion(int version) { m_rulesetVersion = version; }
    int GetIdCounter() const { return m_idCounter; }
    void SetIdCounter(int counter) { m_idCounter = counter; }
    bool IsStatic() const { return m_static; }
    void SetStatic(bool flag) { m_static = flag; }
    int GetPartFlags() const { return m_partFlags; }
    void AddPartFlags(int flags) { m_partFlags = static_cast<uint8_t>(m_partFlags | flags); }
    bool IsModuleNode() const { return m_partFlags != 0; }
    // Client: the host sent the node to this program (it holds a copy of the host's node).
    bool CameFromHost() const { return m_cameFromHost; }
    void SetCameFromHost() { m_cameFromHost = true; }
    bool IsDeleting() const { return m_deleting; }
    // The node or a node above it is being deleted: what changes in it now is not shared.
    bool InDeletion() const;
    bool IsUpdateGuarded() const { return m_updateGuard; }

    // --- Script part ----------------------------------------------------------------------
    // The script engine's part of the node (see IDataBaseScriptHook): kept here so that a script
    // reaching the node finds it without a search; freed with the node at the latest.
    IDataBaseNodeScriptPart* GetScriptPart() const { return m_scriptPart.get(); }
    void SetScriptPart(std::unique_ptr<IDataBaseNodeScriptPart> part) { m_scriptPart = std::move(part); }
    std::unique_ptr<IDataBaseNodeScriptPart> TakeScriptPart() { return std::move(m_scriptPart); }

    // --- Children -------------------------------------------------------------------------
    // Children in key order (byte-wise).
    const std::vector<std::unique_ptr<CDataBaseNode>>& Children() const { return m_children; }
    size_t GetChildCount() const { return m_children.size(); }
    // Lookups by name apply the key rule: a name starting with a digit finds "id-" + name.
    bool HasChild(std::string_view name) const { return GetChild(name) != nullptr; }
    CDataBaseNode* GetChild(std::string_view name) const;
    // The child of exactly that key.
    CDataBaseNode* GetChildByKey(std::string_view key) const;
    // A free generated name "id-%05d"; idcounter ends one above the number used.
    std::string MakeUniqueChildName();

    // The new or existing child of that name. Returns nullptr when the name cannot be a node
    // name (see NodeName::IsValidKey), the tree would grow deeper than kMaxDepth, the child's
    // path with its module would pass kMaxPathLength, or a sibling is written under the same
    // element name (each reported as a Database warning); also when the node is being
    // deleted, or the child was deleted by a handler of its own creation.
    CDataBaseNode* CreateChild(std::string_view name, unsigned type, const CNodeCategory* category = nullptr,
                               int partFlags = 0, bool silent = false);
    // CreateChild with the new-child category, no part flags, not silent.
    CDataBaseNode* CreateChildInCategory(std::string_view name, unsigned type);

    // --- Paths ----------------------------------------------------------------------------
    // The dotted path from the tree's root; with withModule "@" and the module of a module tree.
    std::string GetPathString(bool withModule) const;
    CDataBaseNode* FindNode(std::string_view path, bool relative);
    // As FindNode, creating what is missing (see the path rules); ownerFilter: missing nodes
    // are created only under a parent owned by that user.
    CDataBaseNode* FindOrCreateNode(std::string_view path, bool relative, unsigned type,
                                    CNetUser* ownerFilter = nullptr);
    // The node at the same path below another tree's root, or nullptr.
    static CDataBaseNode* FindCounterpart(CDataBaseNode* root, const CDataBaseNode* node);
    CDataBaseNode* GetCampaignCounterpart() const;

    // --- Changes and notifications ---------------------------------------------------------
    bool IsWritable() const;
    // Called by the value after it changed: shares it (unless fromNetwork), tells the parent
    // chain, onUpdate (once: not again while its handlers run), bound controls, observers.
    void NotifyUpdated(bool fromNetwork);
    void NotifyChildUpdated(int deep);
    void NotifyChildAdded(CDataBaseNode* child);
    void AddObserver(IDataBaseNodeObserver* observer);
    void RemoveObserver(IDataBaseNodeObserver* observer);
    void AddBoundControl(IDataBaseBoundControl* control);
    void RemoveBoundControl(IDataBaseBoundControl* control);
    // Tells every bound control but one that the value changed in place (an edit made through
    // that one, shared later): nothing is shared and no handler of the node runs.
    void NotifyBoundControls(const IDataBaseBoundControl* except);

    // --- Deletion ---------------------------------------------------------------------------
    // Deletes the node and its subtree: DATDR (host) or DATDQ (client) for this node only,
    // onDelete, the observers' OnNodeDeleted, the children, then the node leaves its parent.
    // Does nothing for a root or a node whose deletion has begun. The memory is freed when the
    // current notification (if any) has ended.
    void Delete();
    // Releases the picture data of every image node of the subtree.
    void ReleaseImages();
    // Deletes every child whose part flags all lie within flags (a child without flags
    // included), recurses into children that share some, then clears flags here.
    void RemoveParts(int flags);

    // --- Holders and owner --------------------------------------------------------------------
    const std::vector<CNetUser*>& GetHolders() const { return m_holders; }
    CNetUser* GetOwner() const { return m_owner; }
    bool IsHolder(const CNetUser* user) const;
    // Adds the user of that name (at most 19 characters; longer or empty names are refused)
    // to the holders of the node and its whole subtree. False when the name was refused.
    bool AddHolder(const std::string& name, bool makeOwner, bool doNotShare);
    // Removes the user of that name from the holders of the node and its whole subtree; the
    // removed user's client is told to delete the node (host).
    void RemoveHolder(const std::string& name);
    // The owner of the node and its subtree.
    void SetOwner(CNetUser* user, bool doNotShare);

    // --- Categories ---------------------------------------------------------------------------
    const CNodeCategory& GetCategory() const { return m_category ? *m_category : CNodeCategory::Empty(); }
    void SetCategory(const CNodeCategory& category);
    // The node's own category, without telling anyone (a group renamed or merged).
    void AssignCategory(const CNodeCategory& category) { m_category = CNodeCategory::Intern(category); }
    void AddCategory(const CNodeCategory& category);
    bool HasCategory(const CNodeCategory& category) const;
    void DropUnusedCategory(const CNodeCategory& category, bool merged);
    void EnableCategories();
    bool IsCategorised() const { return m_categorised; }
    void SetNewChildCategory(const CNodeCategory& category);
    const CNodeCategory& GetNewChildCategory() const;
    std::vector<CNodeCategory> GetCategories() const;
    // Replaces the category list (its order is the tabs' order); with notify the observers
    // hear that the categories changed.
    void SetCategories(std::vector<CNodeCategory> categories, bool notify);
    // The old `categorydef` table that plain node elements index.
    const std::vector<CNodeCategory>& GetLegacyCategoryDefinitions() const;
    // False when the definitions are not the local user's (they are not kept).
    bool ParseCategoryDefinitions(const char* holder, const char* definition);
    void CollectChildren(std::vector<CDataBaseNode*>& list) const;
    void CollectMergedChildren(std::vector<CDataBaseNode*>& list) const;

    // --- Sharing (DATAR and DATDR) -------------------------------------------------------------
    // Fills a DATAR message with path, type and owner; false when the path does not fit.
    bool BuildAnnounceMessage(CNetMessage& message) const;
    // Sends the node and its subtree to one user (host; records the user as holder) or to the
    // host (client). 0, or -1 when refused. Nothing in local mode or without a session.
    int ShareWithUser(CNetUser* user, bool announceOnly);
    void ShareWithHolders(CNetUser* except, bool announceOnly);
    int ShareWithAllUsers();
    void SendOwnedNodes(CNetUser* user, int depth);
    // The nodes SendOwnedNodes shares, in its order: those the user owns down to depth 2 (not
    // below static nodes), without what lies below them.
    void CollectOwnedNodes(const CNetUser* user, int depth, std::vector<CDataBaseNode*>& owned);
    // As ShareWithUser, but the node alone: its subtree is the caller's to send, node by node.
    // With addHolder the user holds the whole subtree from now on, as ShareWithUser makes it.
    int ShareAloneWithUser(CNetUser* user, bool announceOnly, bool addHolder);
    // Host: sends the user the node's value alone, as the host holds it now (not its subtree,
    // nor what goes along with a picture's value); an empty text goes as one. The bytes sent.
    size_t SendValueAlone(CNetUser* user) const;
    // About what SendValueAlone would send, reckoned without writing a large value out: a
    // text from what its tree holds, any other value as its one message.
    size_t PriceOfValueAlone() const;
    // Hands the value part of a received DATAR from that sender (nullptr: the host) to the
    // value (nothing for a plain node). False while a value that arrives in pieces is not
    // complete, or when nothing was taken.
    bool ApplyValuePayload(unsigned type, const uint8_t* data, size_t size, const CNetUser* sender = nullptr);

    // --- Files -----------------------------------------------------------------------------------
    // The campaign file form of the node (nothing for a static node), lines ending in CR LF.
    void WriteXml(std::string& out, int depth);
    // The module and character file form (nothing for a static or module node), lines ending
    // in LF; an empty element name means the node's own.
    void ExportXml(std::string& out, int depth, IDataBaseExportRecord* record, std::string_view elementName,
                   bool isStatic);
    // Creates or finds one typed child and reads its value from the element. A child created
    // takes readIn, the category the file has it in (a group's, or the empty category outside
    // the groups of a categorised node), or without it the new-child category. False when the
    // value was not read (no name, the child was refused, or it has another type); partly is
    // set when the value did not take all of the element.
    bool ReadValueElement(CDataNode& element, unsigned type, const CDataBaseImportInfo* import, int version,
                          int release, bool isStatic, const CNodeCategory* readIn = nullptr,
                          bool* partly = nullptr);

private:
    struct SExtras;
    CDataBaseNode(std::string name, CDataBaseNode* parent);
    static const std::string& EmptyName();

    size_t LowerBound(std::string_view prefix, std::string_view rest) const;
    const CDataBaseNode* FindChildWrittenAlike(std::string_view key) const;
    bool RefuseChild(std::string_view key) const;
    SExtras& Extras();
    void DeleteContents(bool networkDeleted);
    void Detach();
    void SendDeletion();
    void FireObserverUpdate();
    void SetOwnerTree(CNetUser* user);
    void FireObserverUpdateTree();
    void GainHolder(CNetUser* user);
    void AddHolderSubtree(CNetUser* user, std::vector<CDataBaseNode*>& changed);
    void RemoveHolderTree(CNetUser* user);
    void TellCategoriesChanged();
    int SendValue(CNetUser* user) const;
    // The node's DATAR with its value part; false (and a warning) when it does not fit a frame.
    bool BuildValueMessage(CNetMessage& message) const;
    // ShareWithUser and ShareAloneWithUser: the checks, then the node with or without its subtree.
    int ShareFromHere(CNetUser* user, bool announceOnly, bool addHolder, bool withSubtree);
    void ShareNode(CNetUser* user, bool announceOnly, bool addHolder);
    // ShareNode's work on this node alone; false when its subtree is not to be sent.
    bool ShareNodeItself(CNetUser* user, bool announceOnly, bool addHolder);
    CDataBaseNode* Resolve(std::string_view path, bool relative, bool create, unsigned type,
                           CNetUser* ownerFilter);
    void WritePlainXml(std::string& out, int depth, const std::string& elementName);

    std::string m_name; // the key; a root keeps its module name here
    CDataBaseNode* m_parent = nullptr;
    std::unique_ptr<CDataBaseValue> m_value;
    std::vector<std::unique_ptr<CDataBaseNode>> m_children;
    std::vector<CNetUser*> m_holders;
    CNetUser* m_owner = nullptr;
    const CNodeCategory* m_category = nullptr; // interned; nullptr is the empty category
    std::unique_ptr<SExtras> m_extras;         // observers, controls, category lists: rare
    std::unique_ptr<IDataBaseNodeScriptPart> m_scriptPart;
    int32_t m_version = kDefaultVersion;
    int32_t m_rulesetVersion = 0;
    int32_t m_idCounter = 1;
    uint8_t m_type = NodeTypePlain;
    uint8_t m_partFlags = 0;
    bool m_isRoot : 1 = false;
    bool m_updateGuard : 1 = false;
    bool m_deleting : 1 = false;
    bool m_networkDeleted : 1 = false;
    bool m_static : 1 = false;
    bool m_categorised : 1 = false;
    bool m_cameFromHost : 1 = false;
};
