// Registry references to script values.
#include "script/ScriptValueRef.h"

#include "script/ScriptState.h"

#include <lua.hpp>

namespace
{
// Starts at 1, so a reference never set (generation 0) or cleared is never live.
uint64_t g_generation = 1;
}

uint64_t ScriptStateGeneration()
{
    return g_generation;
}

void AdvanceScriptStateGeneration()
{
    ++g_generation;
}

CScriptValueRef::~CScriptValueRef()
{
    Clear();
}

bool CScriptValueRef::Live() const
{
    // A reference set under an earlier generation points into a state already closed: Push gives
    // nil and Clear leaves the registry alone.
    return m_generation == g_generation && ScriptState();
}

void CScriptValueRef::Set(lua_State* L)
{
    lua_pushlightuserdata(L, this);
    // Moves the address key below the value, so rawset takes key then value and pops both; a later
    // Set overwrites the same slot.
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    m_generation = g_generation;
}

void CScriptValueRef::Push(lua_State* L) const
{
    if (!Live())
    {
        lua_pushnil(L);
        return;
    }
    lua_pushlightuserdata(L, const_cast<CScriptValueRef*>(this));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void CScriptValueRef::Clear()
{
    if (Live())
    {
        lua_State* L = ScriptState();
        lua_pushlightuserdata(L, this);
        lua_pushnil(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    m_generation = 0;
}
