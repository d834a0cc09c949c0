// Shared method tables: the methods of a script type as one table per state (name to function),
// built once, and a lookup that binds a method to one object when a script first reads it, so
// that making a script object costs a metatable rather than a closure per method.
#pragma once

#include "script/ScriptMethod.h"

#include <functional>
#include <span>

struct lua_State;

// The stack index that still names the same value after pushes (Lua 5.1 has no lua_absindex).
inline int AbsoluteIndex(lua_State* L, int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// With a table on top: adds the methods to it (a later name replaces an earlier one).
void AddScriptMethods(lua_State* L, std::span<const CScriptMethod> methods);

// Pushes the shared method table of a type (key: any address unique to the type), made by build
// (which adds the methods to the table on top) when the state has none yet.
void PushSharedMethodTable(lua_State* L, const void* key, const std::function<void(lua_State*)>& build);

// With a shared method table and an environment table on top (popped): lets the table at index
// `table` answer the names it does not hold itself, a method first (bound to the script object
// at index object) and then the environment's names, through a metatable the tables of the type
// share. An answer is kept in the table: the next read of the name finds it there.
void AttachMethodLookup(lua_State* L, int table, int object);

// Gives the table at index a metatable of its own (answering as before) when it shares one, so
// that something may be kept in it (the handlers a script environment set).
void MakeOwnMetatable(lua_State* L, int table);

// For a table with such a lookup: drops the fields it holds under names of a method or of the
// environment, which then answer as if they had been set after those fields.
void YieldToMethodLookup(lua_State* L, int table);

// When the table at index from answers through such a lookup, the table at index to gets one
// of its own that answers the same (a nested script table that takes over the lookup).
void PassMethodLookup(lua_State* L, int from, int to);
