// Script packages and their onInit and onClose.
#include "script/ScriptPackageRegistry.h"

#include "platform/ConsoleLog.h"
#include "script/ScriptBase.h"
#include "script/ScriptBudget.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptLoader.h"
#include "script/ScriptState.h"

#include <lua.hpp>

namespace
{
// A package may not take a name the environment already gives to something else: it would
// replace that name in every script's environment.
bool IsReservedName(const std::string& name)
{
    for (int i = 0; i < kScriptEnvironmentNameCount; ++i)
        if (name == kScriptEnvironmentNames[i])
            return true;
    return name == "GlobalRegistry" || name == "CampaignRegistry";
}

// Calls the function on top (popping it) protected, under the budget; errors are logged.
void CallHandler(lua_State* L)
{
    ScriptProtectedCall(L, 0, 0);
}
} // namespace

CScriptPackageRegistry& CScriptPackageRegistry::Instance()
{
    static CScriptPackageRegistry registry;
    return registry;
}

void CScriptPackageRegistry::RegisterPackage(lua_State* L, const std::string& name)
{
    ++m_generation;
    auto& ref = m_packages[name];
    if (!ref)
        ref = std::make_unique<CScriptValueRef>();
    lua_pushvalue(L, -1);
    ref->Set(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, name.c_str());
}

void CScriptPackageRegistry::RegisterPackageObject(CScriptBase& object)
{
    lua_State* L = ScriptState();
    if (!L)
        return;
    object.PushScriptObject();
    RegisterPackage(L, object.GetScriptTypeName());
    lua_pop(L, 1);
}

void CScriptPackageRegistry::LoadPackage(lua_State* L, const std::string& name, const CScriptSource* source)
{
    if (!L)
        return;
    if (!name.empty() && (IsRegistered(name) || IsReservedName(name)))
    {
        LogConsoleFormat(LogScript, LogWarning, "Duplicate script package '%s' ignored", name.c_str());
        return;
    }
    lua_newtable(L);
    LoadScript(L, source, name.empty() ? "(unnamed)" : name.c_str());
    if (name.empty())
    {
        lua_pop(L, 1);
        return;
    }
    auto ref = std::make_unique<CScriptValueRef>();
    lua_pushvalue(L, -1);
    ref->Set(L);
    lua_setglobal(L, name.c_str());
    m_loadOrder.push_back(ref.get());
    m_packages[name] = std::move(ref);
    ++m_generation;
}

void CScriptPackageRegistry::InitPackages(lua_State* L)
{
    if (!L)
        return;
    // A package's onInit may not add packages, but copy the list anyway: the loop must not
    // depend on what scripts do.
    std::vector<CScriptValueRef*> order = m_loadOrder;
    for (CScriptValueRef* ref : order)
    {
        ref->Push(L);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            continue;
        }
        FillScriptEnvironment(L);
        lua_pushliteral(L, "onInit");
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1))
            CallHandler(L);
        else
            lua_pop(L, 1);
        lua_pop(L, 1);
    }
}

// Reads the package's onClose as scripts read fields (through a nested script or a package
// object's method table); runs protected, since the read may go through metatables.
static int ReadAndRunOnClose(lua_State* L)
{
    lua_getfield(L, 1, "onClose");
    if (lua_isfunction(L, -1))
        CallHandler(L);
    return 0;
}

void CScriptPackageRegistry::RunCloseHandlers(lua_State* L)
{
    if (!L || m_closeHandlersRun)
        return;
    m_closeHandlersRun = true;
    for (auto& [name, ref] : m_packages)
    {
        if (!ref)
            continue;
        lua_pushcfunction(L, &ReadAndRunOnClose);
        ref->Push(L);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 2);
            continue;
        }
        ScriptProtectedCall(L, 1, 0);
    }
}

void CScriptPackageRegistry::CopyPackagesInto(lua_State* L, int env) const
{
    for (auto& [name, ref] : m_packages)
    {
        ref->Push(L);
        lua_setfield(L, env, name.c_str());
    }
}

void CScriptPackageRegistry::Clear()
{
    ++m_generation;
    m_loadOrder.clear();
    m_packages.clear();
    m_closeHandlersRun = false;
}

void RegisterScriptPackage(const std::string& name)
{
    if (lua_State* L = ScriptState())
        CScriptPackageRegistry::Instance().RegisterPackage(L, name);
}

void LoadScriptPackage(const std::string& name, const CScriptSource* source)
{
    CScriptPackageRegistry::Instance().LoadPackage(ScriptState(), name, source);
}

void InitScriptPackages()
{
    CScriptPackageRegistry::Instance().InitPackages(ScriptState());
}
