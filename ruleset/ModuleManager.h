// The module manager, the script package "Module": the installed module archives, loading
// and unloading their parts into the module trees, the game master's permissions, the module
// messages between host and players and the campaign's module state file.
#pragma once

#include "ruleset/ModuleInfo.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptBase.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CDataFile;
class CNetMessage;
class CNetUser;

class CModuleManager : public CScriptBase
{
public:
    static constexpr const char* kPackageName = "Module";
    static CModuleManager& Instance();
    // Registers the package "Module" with the current script state.
    static void RegisterPackage();

    using ModuleMap = std::map<std::string, CModuleInfo>;
    const ModuleMap& Modules() const { return m_modules; }
    CModuleInfo* Find(const std::string& name);
    // The record of the name, made with only its name when there is none.
    CModuleInfo& Record(const std::string& name);
    void ForgetRecords()
    {
        m_modules.clear();
        m_heldTokens.clear();
    }

    // The ruleset names whose modules are accepted (the ruleset loader fills it).
    void SetAcceptedRulesets(const std::set<std::string>* accepted) { m_accepted = accepted; }
    bool IsAccepted(const std::string& ruleset) const;

    void ScanModules();
    void Activate(const std::string& name);
    void Deactivate(const std::string& name, bool byScript);
    void RequestActivation(const std::string& name);
    void HandleActivationRequest(const std::string& name);
    void SendModuleState(const std::string& name, CNetUser* user);
    void SendModuleList(CNetUser* user);
    void ReceiveModuleState(const std::string& name, int permission, bool loadedOnHost,
                            const unsigned char digest[20]);
    // The whole MODSR; false for a malformed message or a refused name.
    bool ReceiveModuleStateMessage(CNetMessage& message);
    int UnloadModuleParts(const std::string& name, int parts);
    void SetPermissions(const std::string& name, bool allow, bool autoload);

    void LoadModuleState(const std::string& fileName);
    // 0, or -1 when nothing was written.
    int SaveModuleState(const std::string& fileName);
    std::string BuildModuleState() const;

    std::string GetModuleFilePath(const std::string& name) const;
    int IsModuleLoadedOrLoading(const std::string& name) const;
    void SetModuleThumbnail(const std::string& name, const void* bytes, size_t size);
    // The host's common part or thumbnail has arrived in the module's cache.
    void CommonPartArrived(const std::string& name);
    void ThumbnailArrived(const std::string& name);
    // A module's token picture by reference (file "@" module), read from the module's archive
    // and registered; the caller holds the reference. Empty when the reference or the file is
    // missing.
    CTokenPrototypeRef LoadTokenPrototype(const std::string& reference);

    // Releases the script object; with forget every record is forgotten as well.
    void Reset(bool forget);

    // How a file of the host is fetched (kind 6 module file, 7 module thumbnail).
    void SetFileRequester(std::function<void(const std::string& path, int kind)> requester)
    {
        m_fileRequester = std::move(requester);
    }

    // What the host does beside loading a module's parts: after they are loaded (with its
    // token pictures), and before they are unloaded.
    struct PartHooks
    {
        std::function<void(const std::string& name)> loaded, unloading;
    };
    void SetPartHooks(PartHooks hooks) { m_partHooks = std::move(hooks); }
    const PartHooks& GetPartHooks() const { return m_partHooks; }

    int FireModuleEvent(const char* event, const std::string& name);
    // A window is to be opened on a record of the module while no part of it is loaded: true
    // when a handler answered true.
    bool FireOnUnloadedReference(const std::string& name)
    {
        return FireModuleEvent("onUnloadedReference", name) != 0;
    }

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    CModuleManager() : CScriptBase(kPackageName) {}
    void LoadModuleTokens(const CModuleInfo& module);
    void ReleaseModuleTokens(const std::string& module);
    static std::unique_ptr<CTokenPrototype> MakeModulePicture(const std::string& name,
                                                              const std::string& module, CDataFile& file);

    int ScriptActivate(lua_State* L);
    int ScriptDeactivate(lua_State* L);
    int ScriptGetModules(lua_State* L);
    int ScriptGetModuleInfo(lua_State* L);
    int ScriptSetModulePermissions(lua_State* L);
    int ScriptExport(lua_State* L);

    ModuleMap m_modules;
    const std::set<std::string>* m_accepted = nullptr;
    std::function<void(const std::string&, int)> m_fileRequester;
    PartHooks m_partHooks;
    // The pictures each loaded module holds, one reference each, until it is deactivated.
    std::map<std::string, std::vector<CTokenPrototypeRef>> m_heldTokens;
};

inline CModuleManager& ModuleManager() { return CModuleManager::Instance(); }
