// The single script state and its lifecycle.
#include "script/ScriptState.h"

#include "script/ScriptBudget.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptEvents.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptRegistryFile.h"
#include "script/ScriptValueRef.h"

#include <lua.hpp>

namespace
{
// The one script state: null before CreateScriptState, after CloseScriptState, and when
// lua_newstate fails.
lua_State* g_state = nullptr;
std::string g_campaignFolder;

// Runs the library opener as a Lua call, with the name as its one argument; the base library gets
// an empty name.
void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// The package registry is cleared before lua_close, and the state generation is advanced only
// after g_state is null.
void CloseState()
{
    CScriptPackageRegistry::Instance().Clear();
    lua_close(g_state);
    g_state = nullptr;
    AdvanceScriptStateGeneration();
}
} // namespace

lua_State* ScriptState()
{
    return g_state;
}

void CreateScriptState()
{
    // Recreating drops the old state without running its close handlers; only CloseScriptState
    // runs them.
    if (g_state)
        CloseState();
    CScriptBudget& budget = CScriptBudget::Instance();
    // Every allocation of the state goes through the budget's allocator, with the budget as its
    // user data.
    lua_State* L = lua_newstate(&CScriptBudget::Allocate, &budget);
    if (!L)
        return;
    g_state = L;
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    InstallRestrictedGlobals(L);
    InstallScriptEventSupport(L);
    budget.Attach(L);

    // Each load pushes a table, even for a missing file or an empty campaign path, and
    // lua_setglobal pops it.
    LoadScriptRegistry(L, GlobalRegistryPath(), "GlobalRegistry");
    lua_setglobal(L, "GlobalRegistry");
    LoadScriptRegistry(L, CampaignRegistryPath(), "CampaignRegistry");
    lua_setglobal(L, "CampaignRegistry");
}

void RunScriptCloseHandlers()
{
    CScriptPackageRegistry::Instance().RunCloseHandlers(g_state);
}

void CloseScriptState()
{
    if (!g_state)
        return;
    CScriptPackageRegistry::Instance().RunCloseHandlers(g_state);
    CloseState();
}

void SetScriptCampaignFolder(const std::string& folder)
{
    g_campaignFolder = folder;
}

const std::string& ScriptCampaignFolder()
{
    return g_campaignFolder;
}
