// Shared method tables and the lookup that binds their methods to an object on first use.
#include "script/ScriptMethodTable.h"

#include "script/ScriptBudget.h"

#include <cassert>
#include <lua.hpp>
#include <set>
#include <string>
#include <vector>

namespace
{
// Registry key (its address) of the table of shared method tables by type.
const char kMethodTablesKey = 0;
// Keys (their addresses) in a method table, in a lookup metatable and in a table with a lookup.
const char kLookupKey = 0;       // method table: its lookup function
const char kSharedMetaKey = 0;   // method table: the lookup metatable its tables share
const char kEnvironmentKey = 0;  // lookup metatable: the environment behind the methods
const char kSharedMarkKey = 0;   // lookup metatable: shared by many tables (nothing may be added)
const char kObjectKey = 0;       // table with a lookup: the script object methods are bound to

void PushKey(lua_State* L, const char& key)
{
    lua_pushlightuserdata(L, const_cast<char*>(&key));
}

// __index of a table with a method lookup (upvalue 1: the method table): arguments the table and
// the name.
int LookUpMethodOrEnvironment(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_getmetatable(L, 1))
        return 0;
    const int meta = 3;
    // A bounded one-off per name and object: never refused by the script memory cap, which
    // would otherwise turn a read from C++ outside a protected call into an abort.
    CScriptBudget::CUncapped uncapped;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_iscfunction(L, -1) && lua_type(L, 2) == LUA_TSTRING)
    {
        // The method closure: upvalue 1 the object's script object, upvalue 2 the name.
        lua_CFunction method = lua_tocfunction(L, -1);
        PushKey(L, kObjectKey);
        lua_rawget(L, 1);
        if (!lua_isuserdata(L, -1))
            return 0;
        lua_pushvalue(L, 2);
        lua_pushcclosure(L, method, 2);
    }
    else
    {
        PushKey(L, kEnvironmentKey);
        lua_rawget(L, meta);
        if (!lua_istable(L, -1))
            return 0;
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1))
            return 1;
    }
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

// Pushes the lookup metatable the tables of the method table at index share with the
// environment at index environment (made on first use; a new environment makes a new one).
void PushSharedLookupMetatable(lua_State* L, int methods, int environment)
{
    PushKey(L, kSharedMetaKey);
    lua_rawget(L, methods);
    if (lua_istable(L, -1))
    {
        PushKey(L, kEnvironmentKey);
        lua_rawget(L, -2);
        const bool current = lua_rawequal(L, -1, environment);
        lua_pop(L, 1);
        if (current)
            return;
    }
    lua_pop(L, 1);
    lua_createtable(L, 0, 3);
    lua_pushliteral(L, "__index");
    PushKey(L, kLookupKey);
    lua_rawget(L, methods);
    lua_rawset(L, -3);
    PushKey(L, kEnvironmentKey);
    lua_pushvalue(L, environment);
    lua_rawset(L, -3);
    PushKey(L, kSharedMarkKey);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    PushKey(L, kSharedMetaKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, methods);
}

// Whether the value at index is a lookup metatable (shared or a table's own copy).
bool IsLookupMetatable(lua_State* L, int index)
{
    index = AbsoluteIndex(L, index);
    if (!lua_istable(L, index))
        return false;
    PushKey(L, kEnvironmentKey);
    lua_rawget(L, index);
    const bool lookup = lua_istable(L, -1);
    lua_pop(L, 1);
    return lookup;
}
} // namespace

void AddScriptMethods(lua_State* L, std::span<const CScriptMethod> methods)
{
    // Checked once per list: a duplicate name is a mistake in the list itself.
    static std::set<const void*> checked;
    if (checked.insert(methods.data()).second)
        assert(ScriptMethodNamesAreUnique(methods) && "a script method table holds one name twice");
    const int table = lua_gettop(L);
    for (const CScriptMethod& method : methods)
    {
        lua_pushstring(L, method.name);
        lua_pushcfunction(L, method.function);
        lua_rawset(L, table);
    }
}

void PushSharedMethodTable(lua_State* L, const void* key, const std::function<void(lua_State*)>& build)
{
    PushKey(L, kMethodTablesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        PushKey(L, kMethodTablesKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    const int tables = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, tables);
    if (lua_istable(L, -1))
    {
        lua_remove(L, tables);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    const int methods = lua_gettop(L);
    build(L);
    lua_settop(L, methods);
    PushKey(L, kLookupKey);
    lua_pushvalue(L, methods);
    lua_pushcclosure(L, &LookUpMethodOrEnvironment, 1);
    lua_rawset(L, methods);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_pushvalue(L, methods);
    lua_rawset(L, tables);
    lua_remove(L, tables);
}

void AttachMethodLookup(lua_State* L, int table, int object)
{
    table = AbsoluteIndex(L, table);
    object = AbsoluteIndex(L, object);
    const int environment = lua_gettop(L), methods = environment - 1;
    PushKey(L, kObjectKey);
    lua_pushvalue(L, object);
    lua_rawset(L, table);
    PushSharedLookupMetatable(L, methods, environment);
    lua_setmetatable(L, table);
    lua_settop(L, methods - 1);
}

void MakeOwnMetatable(lua_State* L, int table)
{
    table = AbsoluteIndex(L, table);
    const int top = lua_gettop(L);
    if (!lua_getmetatable(L, table))
        return;
    PushKey(L, kSharedMarkKey);
    lua_rawget(L, -2);
    const bool shared = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (shared)
    {
        const int meta = lua_gettop(L);
        lua_createtable(L, 0, 3);
        for (const char* field : {"__index"})
        {
            lua_pushstring(L, field);
            lua_pushvalue(L, -1);
            lua_rawget(L, meta);
            lua_rawset(L, -3);
        }
        PushKey(L, kEnvironmentKey);
        PushKey(L, kEnvironmentKey);
        lua_rawget(L, meta);
        lua_rawset(L, -3);
        lua_setmetatable(L, table);
    }
    lua_settop(L, top);
}

void YieldToMethodLookup(lua_State* L, int table)
{
    table = AbsoluteIndex(L, table);
    const int top = lua_gettop(L);
    if (!lua_getmetatable(L, table))
        return;
    const int meta = top + 1;
    lua_pushliteral(L, "__index");
    lua_rawget(L, meta);
    if (!lua_iscfunction(L, -1) || !lua_getupvalue(L, -1, 1))
    {
        lua_settop(L, top);
        return;
    }
    const int methods = lua_gettop(L);
    PushKey(L, kEnvironmentKey);
    lua_rawget(L, meta);
    const int environment = lua_gettop(L);
    // The names first: a table may not change while it is walked.
    std::vector<std::string> taken;
    lua_pushnil(L);
    while (lua_next(L, table))
    {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING)
            continue;
        bool named = false;
        for (int source : {methods, environment})
            if (lua_istable(L, source))
            {
                lua_pushvalue(L, -1);
                lua_rawget(L, source);
                named = named || !lua_isnil(L, -1);
                lua_pop(L, 1);
            }
        if (named)
            taken.push_back(lua_tostring(L, -1));
    }
    for (const std::string& name : taken)
    {
        lua_pushlstring(L, name.data(), name.size());
        lua_pushnil(L);
        lua_rawset(L, table);
    }
    lua_settop(L, top);
}

void PassMethodLookup(lua_State* L, int from, int to)
{
    from = AbsoluteIndex(L, from);
    to = AbsoluteIndex(L, to);
    const int top = lua_gettop(L);
    if (!lua_getmetatable(L, from) || !IsLookupMetatable(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    PushKey(L, kObjectKey);
    PushKey(L, kObjectKey);
    lua_rawget(L, from);
    lua_rawset(L, to);
    // A table's own copy (it held handlers) is not passed on: the new table starts shared.
    PushKey(L, kSharedMarkKey);
    lua_rawget(L, -2);
    if (!lua_toboolean(L, -1))
    {
        lua_pop(L, 1);
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        lua_getupvalue(L, -1, 1);
        const int methods = lua_gettop(L);
        PushKey(L, kEnvironmentKey);
        lua_rawget(L, top + 1);
        PushSharedLookupMetatable(L, methods, methods + 1);
        lua_setmetatable(L, to);
        lua_settop(L, top);
        return;
    }
    lua_pop(L, 1);
    lua_setmetatable(L, to);
    lua_settop(L, top);
}
