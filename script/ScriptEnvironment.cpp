// The restricted script environment.
#include "script/ScriptEnvironment.h"

#include "platform/ConsoleLog.h"
#include "script/ScriptBudget.h"
#include "script/ScriptObject.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptPatterns.h"

#include <iterator>
#include <lua.hpp>
#include <string_view>

const char* const kScriptEnvironmentNames[] = {
    "math",  "table",  "string",   "assert",   "collectgarbage", "error",  "ipairs", "next",  "pairs",
    "pcall", "select", "tonumber", "tostring", "_VERSION",       "xpcall", "type",   "print",
};
const int kScriptEnvironmentNameCount = int(sizeof kScriptEnvironmentNames / sizeof *kScriptEnvironmentNames);

namespace
{
// Globals of the engine that no script may reach; the environment is built from an allow-list
// anyway, this keeps the globals table itself clean.
const char* const kRemovedGlobals[] = {
    "dofile",   "_G",     "getfenv", "getmetatable", "load",         "loadfile", "print",
    "rawequal", "rawget", "rawset",  "setfenv",      "setmetatable", "type",     "loadstring",
    "newproxy", "gcinfo", "module",  "require",      "unpack",
};

// After a protected call inside a script: a stopped script must not be swallowed.
int RethrowWhenStopped(lua_State* L, int status)
{
    if (CScriptBudget::Instance().Exhausted())
    {
        if (status == 0)
            lua_pushliteral(L, "script stopped: it ran longer than its budget allows");
        return lua_error(L);
    }
    return status;
}

int SafePcall(lua_State* L)
{
    luaL_checkany(L, 1);
    int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    RethrowWhenStopped(L, status);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

// The message handler xpcall really installs: a stopped script's error passes untouched.
// Lua runs a message handler before it unwinds, with hooks still off when the error came from
// the budget hook, so a script's own handler would run there without any budget at all.
int GuardedMessageHandler(lua_State* L)
{
    if (CScriptBudget::Instance().Exhausted())
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

int SafeXpcall(lua_State* L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushcclosure(L, &GuardedMessageHandler, 1); // wraps the script's handler
    lua_insert(L, 1);                               // handler below the function
    int status = lua_pcall(L, 0, LUA_MULTRET, 1);
    RethrowWhenStopped(L, status);
    lua_pushboolean(L, status == 0);
    lua_replace(L, 1);
    return lua_gettop(L);
}

// Only "count" is answered; stopping, restarting or tuning the collector is not a script's
// business, and a forced full collection is a cheap way to stall the table.
int SafeCollectGarbage(lua_State* L)
{
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::string_view(option) == "count")
    {
        lua_pushnumber(L, lua_gc(L, LUA_GCCOUNT, 0) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0);
        return 1;
    }
    lua_pushnumber(L, 0);
    return 1;
}

// string.rep without its long native loops: an empty string repeated is empty, and a result
// larger than the script state may hold is refused before any work.
int SafeStringRep(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    lua_Number count = luaL_checknumber(L, 2);
    if (count <= 0 || length == 0)
    {
        lua_pushliteral(L, "");
        return 1;
    }
    if (count * lua_Number(length) > lua_Number(CScriptBudget::kDefaultMemoryCap))
        return luaL_error(L, "string.rep: result too large");
    // The copying counts against the budget before it is done.
    CScriptBudget::Instance().Charge(L, uint64_t(count * lua_Number(length)) / CScriptBudget::kBytesPerInstruction);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 0, n = int(count); i < n; ++i)
        luaL_addlstring(&buffer, text, length);
    luaL_pushresult(&buffer);
    return 1;
}

// A table function whose work grows with the table's length (moving every element, sorting):
// the length is charged to the budget before the original runs.
int ChargedTableFunction(lua_State* L)
{
    // Checked here, where the error still names the function the script called.
    luaL_checktype(L, 1, LUA_TTABLE);
    uint64_t length = lua_objlen(L, 1);
    CScriptBudget::Instance().Charge(L, lua_tonumber(L, lua_upvalueindex(2)) > 0 ? length * 20 : length);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// A string function that copies its first argument (upper, lower, reverse): the length is
// charged before the original runs. Its result can be a string that already exists, which
// allocates nothing, so the allocator's count alone would not see this work.
int ChargedStringFunction(lua_State* L)
{
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    CScriptBudget::Instance().Charge(L, length / CScriptBudget::kBytesPerInstruction);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// table.concat: the bytes it joins are charged before the original joins them (for the same
// reason as above).
int ChargedTableConcat(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number first = luaL_optnumber(L, 3, 1);
    lua_Number last = lua_isnoneornil(L, 4) ? lua_Number(lua_objlen(L, 1)) : luaL_checknumber(L, 4);
    uint64_t bytes = 0;
    // Counting stops at the first piece that is not text; the original reports that error.
    for (lua_Number i = first; i <= last; ++i)
    {
        lua_rawgeti(L, 1, static_cast<int>(i));
        bool text = lua_isstring(L, -1) != 0;
        bytes += text ? lua_objlen(L, -1) + 1 : 0;
        lua_pop(L, 1);
        if (!text)
            break;
    }
    CScriptBudget::Instance().Charge(L, bytes / CScriptBudget::kBytesPerInstruction);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Wraps the string functions that copy a whole string in one call.
void ChargeStringFunctions(lua_State* L, int strings)
{
    for (const char* name : {"upper", "lower", "reverse"})
    {
        lua_getfield(L, strings, name);
        lua_pushcclosure(L, &ChargedStringFunction, 1);
        lua_setfield(L, strings, name);
    }
}

// Wraps the functions of the table library that loop over a whole table in one call.
void ChargeTableFunctions(lua_State* L)
{
    struct Charged
    {
        const char* name;
        bool sorts; // about log2(n) steps per element
    };
    static const Charged charged[] = {{"insert", false}, {"remove", false}, {"maxn", false}, {"sort", true}};
    lua_getglobal(L, "table");
    for (const Charged& function : charged)
    {
        lua_getfield(L, -1, function.name);
        lua_pushnumber(L, function.sorts ? 1 : 0);
        lua_pushcclosure(L, &ChargedTableFunction, 2);
        lua_setfield(L, -2, function.name);
    }
    lua_getfield(L, -1, "concat");
    lua_pushcclosure(L, &ChargedTableConcat, 1);
    lua_setfield(L, -2, "concat");
    lua_pop(L, 1);
}

int RefuseLibraryChange(lua_State* L)
{
    return luaL_error(L, "attempt to change a standard library ('%s')", lua_tostring(L, lua_upvalueindex(1)));
}

// Key (its address) of the registry table from each library's read-only view to the library.
const char kLibraryViewsKey = 0;

// Replaces the global library table `name` by a read-only view of it.
void MakeReadOnlyLibrary(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const int library = lua_gettop(L);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, library);
    lua_setfield(L, -2, "__index");
    lua_pushstring(L, name);
    lua_pushcclosure(L, &RefuseLibraryChange, 1);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(&kLibraryViewsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, library);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_setglobal(L, name);
    lua_pop(L, 1);
}

// `next` that walks a library's read-only view as the library itself, so that `pairs(string)`
// lists the string functions; the library table is never handed to the script.
int SafeNext(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_pushlightuserdata(L, const_cast<char*>(&kLibraryViewsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 1);
    lua_rawget(L, -2);
    if (lua_istable(L, -1))
        lua_replace(L, 1);
    else
        lua_pop(L, 1);
    lua_settop(L, 2);
    if (lua_next(L, 1))
        return 2;
    lua_pushnil(L);
    return 1;
}

int SafePairs(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, &SafeNext);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}
} // namespace

void InstallRestrictedGlobals(lua_State* L)
{
    for (const char* name : kRemovedGlobals)
    {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    // Bytecode must never be made or loaded; strings share one metatable whose __index is the
    // real string table, so the function is removed there, not only from the view.
    lua_getglobal(L, "string");
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pushcfunction(L, &SafeStringRep);
    lua_setfield(L, -2, "rep");
    InstallBoundedPatternFunctions(L, lua_gettop(L));
    ChargeStringFunctions(L, lua_gettop(L));
    lua_pop(L, 1);
    // Coroutines stay open in the engine (the base library opens them) but are not part of
    // the environment.
    lua_pushnil(L);
    lua_setglobal(L, "coroutine");

    lua_pushcfunction(L, &ScriptType);
    lua_setglobal(L, "type");
    lua_pushcfunction(L, &ScriptPrint);
    lua_setglobal(L, "print");
    lua_pushcfunction(L, &SafePcall);
    lua_setglobal(L, "pcall");
    lua_pushcfunction(L, &SafeXpcall);
    lua_setglobal(L, "xpcall");
    lua_pushcfunction(L, &SafeCollectGarbage);
    lua_setglobal(L, "collectgarbage");

    lua_pushcfunction(L, &SafeNext);
    lua_setglobal(L, "next");
    lua_pushcfunction(L, &SafePairs);
    lua_setglobal(L, "pairs");

    ChargeTableFunctions(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kLibraryViewsKey));
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    MakeReadOnlyLibrary(L, "math");
    MakeReadOnlyLibrary(L, "table");
    MakeReadOnlyLibrary(L, "string");
}

namespace
{
// Registry key (its address) of the shared environment's record: the package generation, the
// environment, and the registries' names as script strings (every script object's creation
// checks them, and a kept string is looked up without hashing its text again).
const char kSharedEnvironmentKey = 0;
constexpr int kRecordGeneration = 1, kRecordEnvironment = 2, kRecordFirstName = 3;
constexpr const char* kRegistryNames[] = {"GlobalRegistry", "CampaignRegistry"};

// Whether the environment at index env still holds the registries the globals hold (neither
// table has a metatable: raw reads answer as field reads).
bool HoldsCurrentRegistries(lua_State* L, int record, int env)
{
    for (int i = 0; i < int(std::size(kRegistryNames)); ++i)
    {
        lua_rawgeti(L, record, kRecordFirstName + i);
        if (!lua_isstring(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        lua_pushvalue(L, -1);
        lua_rawget(L, env);
        lua_insert(L, -2);
        lua_rawget(L, LUA_GLOBALSINDEX);
        const bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        if (!same)
            return false;
    }
    return true;
}
} // namespace

void PushSharedScriptEnvironment(lua_State* L)
{
    const lua_Number generation = lua_Number(CScriptPackageRegistry::Instance().Generation());
    lua_pushlightuserdata(L, const_cast<char*>(&kSharedEnvironmentKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        const int record = lua_gettop(L);
        lua_rawgeti(L, record, kRecordGeneration);
        lua_rawgeti(L, record, kRecordEnvironment);
        if (lua_tonumber(L, -2) == generation && lua_istable(L, -1) &&
            HoldsCurrentRegistries(L, record, record + 2))
        {
            lua_replace(L, record);
            lua_settop(L, record);
            return;
        }
        lua_settop(L, record - 1);
    }
    else
        lua_pop(L, 1);
    lua_createtable(L, kRecordFirstName - 1 + int(std::size(kRegistryNames)), 0);
    lua_pushnumber(L, generation);
    lua_rawseti(L, -2, kRecordGeneration);
    for (int i = 0; i < int(std::size(kRegistryNames)); ++i)
    {
        lua_pushstring(L, kRegistryNames[i]);
        lua_rawseti(L, -2, kRecordFirstName + i);
    }
    lua_newtable(L);
    FillScriptEnvironment(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, kRecordEnvironment);
    lua_pushlightuserdata(L, const_cast<char*>(&kSharedEnvironmentKey));
    lua_pushvalue(L, -3);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_remove(L, -2);
}

void FillScriptEnvironment(lua_State* L)
{
    if (!L)
        return;
    const int env = lua_gettop(L);
    for (const char* name : kScriptEnvironmentNames)
    {
        lua_getglobal(L, name);
        lua_setfield(L, env, name);
    }
    CScriptPackageRegistry::Instance().CopyPackagesInto(L, env);
    lua_getglobal(L, "GlobalRegistry");
    lua_setfield(L, env, "GlobalRegistry");
    lua_getglobal(L, "CampaignRegistry");
    lua_setfield(L, env, "CampaignRegistry");
}

int ScriptType(lua_State* L)
{
    const int top = lua_gettop(L);
    if (top == 0)
        return 0;
    switch (lua_type(L, top))
    {
    case LUA_TNIL:
        lua_pushliteral(L, "nil");
        break;
    case LUA_TBOOLEAN:
        lua_pushliteral(L, "boolean");
        break;
    case LUA_TNUMBER:
        lua_pushliteral(L, "number");
        break;
    case LUA_TSTRING:
        lua_pushliteral(L, "string");
        break;
    case LUA_TTABLE:
        lua_pushliteral(L, "table");
        break;
    case LUA_TFUNCTION:
        lua_pushliteral(L, "function");
        break;
    case LUA_TUSERDATA:
        if (const char* name = GetScriptUserdataTypeName(L, top))
            lua_pushstring(L, name);
        else
            lua_pushliteral(L, "error");
        break;
    default:
        lua_pushliteral(L, "undefined");
        break;
    }
    return 1;
}

int ScriptPrint(lua_State* L)
{
    const char* text = "";
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        text = lua_tostring(L, 1);
    LogConsoleMessage(text, LogScript, LogNotice);
    return 0;
}
