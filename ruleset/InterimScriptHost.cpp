// A small Lua 5.1 state for ruleset script packages.
#include "ruleset/InterimScriptHost.h"

#include "platform/ConsoleLog.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

namespace
{
// Only these base functions reach a package's environment, copied there by FillEnvironment;
// functions such as loadstring, dofile or require are left out.
const char* const kBaseNames[] = {"assert", "error",    "ipairs",   "next",         "pairs",       "pcall",
                                  "select", "tonumber", "tostring", "type",         "unpack",      "xpcall",
                                  "rawget", "rawset",   "rawequal", "setmetatable", "getmetatable"};
const char* const kLibraries[] = {"string", "table", "math"};

// CallProtected installs this as a count hook, so it fires once a single call has run
// kInstructionBudget VM instructions. The raised error unwinds to that call's lua_pcall.
void BudgetHook(lua_State* state, lua_Debug*)
{
    luaL_error(state, "script ran too long and was stopped");
}

// Stands in for the base print. Each argument goes through the tostring of the state's global
// table, not the package's copy. The texts are joined by tabs and logged as one script notice. A
// result that is neither a string nor a number adds nothing.
int Print(lua_State* state)
{
    std::string line;
    int count = lua_gettop(state);
    lua_getglobal(state, "tostring");
    for (int i = 1; i <= count; ++i)
    {
        lua_pushvalue(state, -1);
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        const char* text = lua_tostring(state, -1);
        if (i > 1)
            line += '\t';
        line += text ? text : "";
        lua_pop(state, 1);
    }
    LogConsoleMessage(line, LogScript, LogNotice);
    return 0;
}

// Text given as code is refused when it is a precompiled chunk.
bool IsBinaryChunk(const std::string& code)
{
    // Lua precompiled chunks begin with the escape byte of their signature; empty text counts as
    // source.
    return !code.empty() && code[0] == '\x1b';
}
} // namespace

CInterimScriptHost::~CInterimScriptHost()
{
    // Closes without running any package's onClose, unlike CloseState.
    if (m_state)
        lua_close(m_state);
}

void CInterimScriptHost::CreateState()
{
    // Recreating goes through CloseState, so the old packages get onClose and their names can be
    // loaded again.
    if (m_state)
        CloseState();
    m_state = luaL_newstate();
    luaopen_base(m_state);
    luaopen_string(m_state);
    luaopen_table(m_state);
    luaopen_math(m_state);
    // The luaopen calls leave their library tables on the stack. io, os, debug and package are
    // never opened.
    lua_settop(m_state, 0);
    lua_register(m_state, "print", Print);
}

bool CInterimScriptHost::CallProtected(int arguments, int results, const std::string& where)
{
    // The hook is set afresh for each call and removed afterwards. Each protected call gets its
    // own budget, and code run outside it is not counted.
    lua_sethook(m_state, BudgetHook, LUA_MASKCOUNT, kInstructionBudget);
    int status = lua_pcall(m_state, arguments, results, 0);
    lua_sethook(m_state, nullptr, 0, 0);
    if (status != 0)
    {
        // A non-string error value is logged as "error". Popping it leaves the stack as it was
        // before the function was pushed.
        const char* message = lua_tostring(m_state, -1);
        LogConsoleMessage(where + ": " + (message ? message : "error"), LogScript, LogError);
        lua_pop(m_state, 1);
        return false;
    }
    return true;
}

void CInterimScriptHost::LoadPackage(const std::string& name, const std::string& code,
                                     const std::string& chunkName)
{
    if (!m_state)
        return;
    if (!name.empty() && m_packages.count(name))
    {
        LogConsoleMessage("Duplicate script package '" + name + "' ignored", LogScript, LogWarning);
        return;
    }
    // The new table is both the chunk's environment and the package itself, so globals the chunk
    // assigns become package fields. While the chunk runs the table is still empty, and its
    // top-level code sees no library functions; FillEnvironment adds them before onInit.
    lua_newtable(m_state);
    int table = lua_gettop(m_state);
    if (IsBinaryChunk(code))
        LogConsoleMessage(chunkName + ": precompiled script refused", LogScript, LogError);
    else if (luaL_loadbuffer(m_state, code.data(), code.size(), chunkName.c_str()) != 0)
    {
        LogConsoleMessage(lua_tostring(m_state, -1), LogScript, LogError);
        lua_pop(m_state, 1);
    }
    else
    {
        lua_pushvalue(m_state, table);
        lua_setfenv(m_state, -2);
        CallProtected(0, 0, chunkName);
    }
    // A package without a name still runs, but its table is dropped and it is never initialized.
    if (name.empty())
    {
        lua_settop(m_state, table - 1);
        return;
    }
    // A refused, unparsable or failing chunk still registers its table, which takes the name.
    // luaL_ref pops the table.
    m_packages[name] = luaL_ref(m_state, LUA_REGISTRYINDEX);
    m_loadOrder.push_back(name);
    lua_settop(m_state, table - 1);
}

// Library names are set after the package's own fields, so a package function named, say, type is
// overwritten. Every named package table, this one included, is reachable under its name.
void CInterimScriptHost::FillEnvironment(int table)
{
    for (const char* name : kBaseNames)
    {
        lua_getglobal(m_state, name);
        lua_setfield(m_state, table, name);
    }
    for (const char* name : kLibraries)
    {
        lua_getglobal(m_state, name);
        lua_setfield(m_state, table, name);
    }
    lua_getglobal(m_state, "print");
    lua_setfield(m_state, table, "print");
    for (const auto& package : m_packages)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, package.second);
        lua_setfield(m_state, table, package.first.c_str());
    }
}

void CInterimScriptHost::InitPackages()
{
    if (!m_state)
        return;
    // onInit runs in load order. Calling this again refills the environments and runs onInit
    // again.
    for (const std::string& name : m_loadOrder)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_packages[name]);
        int table = lua_gettop(m_state);
        FillEnvironment(table);
        lua_pushstring(m_state, "onInit");
        lua_rawget(m_state, table);
        if (lua_isfunction(m_state, -1))
            CallProtected(0, 0, name + ".onInit");
        else
            lua_pop(m_state, 1);
        lua_settop(m_state, table - 1);
    }
}

void CInterimScriptHost::CloseState()
{
    if (!m_state)
        return;
    // onClose runs in name order, not load order. lua_close then frees the registry references
    // with the state.
    for (const auto& package : m_packages)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, package.second);
        lua_getfield(m_state, -1, "onClose");
        if (lua_isfunction(m_state, -1))
            CallProtected(0, 0, package.first + ".onClose");
        else
            lua_pop(m_state, 1);
        lua_pop(m_state, 1);
    }
    lua_close(m_state);
    m_state = nullptr;
    m_packages.clear();
    m_loadOrder.clear();
}

bool CInterimScriptHost::HasPackage(const std::string& name) const
{
    return m_packages.count(name) != 0;
}

std::string CInterimScriptHost::Evaluate(const std::string& package, const std::string& code)
{
    auto it = m_packages.find(package);
    if (!m_state || it == m_packages.end() || IsBinaryChunk(code))
        return "";
    int top = lua_gettop(m_state);
    std::string result;
    if (luaL_loadbuffer(m_state, code.data(), code.size(), "evaluate") == 0)
    {
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, it->second);
        lua_setfenv(m_state, -2);
        // lua_isstring also accepts numbers, so "return 1+1" yields "2". Any other result, a
        // compile error or a runtime error gives empty text, and the stack is restored either way.
        if (CallProtected(0, 1, "evaluate") && lua_isstring(m_state, -1))
            result = lua_tostring(m_state, -1);
    }
    lua_settop(m_state, top);
    return result;
}
