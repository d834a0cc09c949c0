// The database manager: owns the campaign tree and the module trees for the program's
// lifetime, and is the object scripts see as the package "DB".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

class CDataBaseNode;

class CDataBaseManager
{
public:
    using ModuleTreeMap = std::map<std::string, std::unique_ptr<CDataBaseNode>, std::less<>>;

    static CDataBaseManager& Instance();
    static constexpr const char* kScriptPackageName = "DB";

    CDataBaseNode& GetCampaignRoot() { return *m_campaignRoot; }
    // Module name -> root of that module's tree, in name order.
    ModuleTreeMap& GetModuleTrees() { return m_moduleTrees; }
    CDataBaseNode* FindModuleRoot(std::string_view moduleName);
    // Creates a nameless root carrying the module's name when there is none; nullptr for an
    // empty name or one of 256 characters or more.
    CDataBaseNode* FindOrCreateModuleRoot(std::string_view moduleName);
    // Deletes a module's tree with the usual deletion notifications.
    void RemoveModuleTree(std::string_view moduleName);

private:
    CDataBaseManager();
    ~CDataBaseManager();

    // Declared in this order: built in it, destroyed in reverse.
    ModuleTreeMap m_moduleTrees;
    std::unique_ptr<CDataBaseNode> m_campaignRoot;
};

// The nameless root of the campaign tree.
CDataBaseNode& CampaignRoot();
// Module name -> root of that module's tree.
CDataBaseManager::ModuleTreeMap& ModuleTrees();
// Deletes every child of the campaign root (each deletion announced as usual).
void DeleteAllTopLevelNodes();
