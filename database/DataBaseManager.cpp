// The database manager: the campaign tree and the module trees.
#include "database/DataBaseManager.h"

#include "database/DataBaseNode.h"
#include "database/NodeDeletionScope.h"
#include "database/PlayerHoldings.h"

// A function-local static: built on the first call and destroyed at program exit.
CDataBaseManager& CDataBaseManager::Instance()
{
    static CDataBaseManager manager;
    return manager;
}

// The campaign root exists from construction on, so GetCampaignRoot can always dereference it.
CDataBaseManager::CDataBaseManager() : m_campaignRoot(std::make_unique<CDataBaseNode>()) {}

CDataBaseManager::~CDataBaseManager() = default;

CDataBaseNode* CDataBaseManager::FindModuleRoot(std::string_view moduleName)
{
    auto it = m_moduleTrees.find(moduleName);
    return it == m_moduleTrees.end() ? nullptr : it->second.get();
}

CDataBaseNode* CDataBaseManager::FindOrCreateModuleRoot(std::string_view moduleName)
{
    // The 256 bound lets through exactly the names of up to CDataBaseImportInfo::kMaxNameLength
    // characters.
    if (moduleName.empty() || moduleName.size() >= 256)
        return nullptr;
    if (CDataBaseNode* root = FindModuleRoot(moduleName))
        return root;
    // The comparator std::less<> lets find take the string_view directly; only a new entry needs
    // std::string copies.
    auto root = std::make_unique<CDataBaseNode>(std::string(moduleName));
    CDataBaseNode* result = root.get();
    m_moduleTrees.emplace(std::string(moduleName), std::move(root));
    return result;
}

void CDataBaseManager::RemoveModuleTree(std::string_view moduleName)
{
    auto it = m_moduleTrees.find(moduleName);
    if (it == m_moduleTrees.end())
        return;
    CNodeDeletionScope scope;
    // The tree leaves the map before its children are deleted, so code run by the deletion
    // notifications finds no tree under that name.
    std::unique_ptr<CDataBaseNode> root = std::move(it->second);
    m_moduleTrees.erase(it);
    // Each child's Delete sends the usual notifications; the root itself cannot be deleted that
    // way (Delete returns at once for a root), so it is buried instead.
    while (!root->Children().empty())
        root->Children().front()->Delete();
    CNodeDeletionScope::Bury(std::move(root));
}

CDataBaseNode& CampaignRoot()
{
    return CDataBaseManager::Instance().GetCampaignRoot();
}

CDataBaseManager::ModuleTreeMap& ModuleTrees()
{
    return CDataBaseManager::Instance().GetModuleTrees();
}

void DeleteAllTopLevelNodes()
{
    {
        // The scope closes before the holdings are cleared.
        CNodeDeletionScope scope;
        CDataBaseNode& root = CampaignRoot();
        while (!root.Children().empty())
        {
            CDataBaseNode* first = root.Children().front().get();
            first->Delete();
            // A node that refuses deletion cannot happen below a root; guard against a loop anyway.
            if (!root.Children().empty() && root.Children().front().get() == first)
                break;
        }
    }
    // The players' holdings are counted again in the campaign that is read next.
    CPlayerHoldings::Instance().Clear();
}
