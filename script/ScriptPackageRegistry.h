// The script packages: the built-in package objects and the packages a ruleset defines with
// `script` elements, their onInit and onClose.
#pragma once

#include "script/ScriptValueRef.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct lua_State;
struct CScriptSource;
class CScriptBase;

class CScriptPackageRegistry
{
public:
    static CScriptPackageRegistry& Instance();

    // Registers the value on top of the stack as a built-in package (the value stays); an
    // existing entry of that name is replaced. Built-in packages get no onInit.
    void RegisterPackage(lua_State* L, const std::string& name);
    // Pushes the object's script object and registers it under its script type name.
    void RegisterPackageObject(CScriptBase& object);

    // Loads one `script` element of the ruleset as a package (an empty name: run and dropped).
    // A name already taken (by a package or by a standard name of the environment) is refused
    // with "Duplicate script package '%s' ignored".
    void LoadPackage(lua_State* L, const std::string& name, const CScriptSource* source);

    // Every script-defined package in load order: fill its environment, run its own onInit.
    void InitPackages(lua_State* L);
    // Every package in name order: its onClose, when it is a function; once per state.
    void RunCloseHandlers(lua_State* L);

    // With an environment table at index: sets every package by name, in name order.
    void CopyPackagesInto(lua_State* L, int env) const;

    bool IsRegistered(const std::string& name) const { return m_packages.count(name) != 0; }
    // Drops every package (the state is closing).
    void Clear();
    // Changes whenever a package is added, replaced or dropped.
    uint64_t Generation() const { return m_generation; }

private:
    std::map<std::string, std::unique_ptr<CScriptValueRef>> m_packages;
    uint64_t m_generation = 0;
    std::vector<CScriptValueRef*> m_loadOrder;
    bool m_closeHandlersRun = false;
};

// The operations by their usual names, on the current state.
void RegisterScriptPackage(const std::string& name);
void LoadScriptPackage(const std::string& name, const CScriptSource* source);
void InitScriptPackages();
