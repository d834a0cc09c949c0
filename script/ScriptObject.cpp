// Script object blocks and the mark that tells them from any other userdata.
#include "script/ScriptObject.h"

#include <cstddef>
#include <lua.hpp>

namespace
{
// The key (its address) of the registry's mark table: every script object block has it as its
// environment, and nothing else does (scripts can neither make userdata nor set environments).
const char kScriptObjectMarkKey = 0;

struct ScriptUserdataBlock
{
    char tag[4];
    CScriptBase* object;
    char typeName[1];
};

// Pushes the mark, creating it on first use.
void PushScriptObjectMark(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kScriptObjectMarkKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 0);
    lua_pushlightuserdata(L, const_cast<char*>(&kScriptObjectMarkKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

ScriptUserdataBlock* Block(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA)
        return nullptr;
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_getfenv(L, index);
    // Looked up, never made here: without a mark there is no script object yet.
    lua_pushlightuserdata(L, const_cast<char*>(&kScriptObjectMarkKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool known = lua_istable(L, -1) && lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return known ? static_cast<ScriptUserdataBlock*>(lua_touserdata(L, index)) : nullptr;
}
} // namespace

void NewScriptUserdata(lua_State* L, const char* typeName, CScriptBase* object)
{
    size_t length = std::strlen(typeName);
    auto* block = static_cast<ScriptUserdataBlock*>(
        lua_newuserdata(L, offsetof(ScriptUserdataBlock, typeName) + length + 1));
    std::memcpy(block->tag, "qvo1", 4);
    block->object = object;
    std::memcpy(block->typeName, typeName, length + 1);
    PushScriptObjectMark(L);
    lua_setfenv(L, -2);
}

bool IsScriptObject(lua_State* L, int index)
{
    return Block(L, index) != nullptr;
}

CScriptBase* GetScriptUserdataObject(lua_State* L, int index)
{
    ScriptUserdataBlock* block = Block(L, index);
    return block ? block->object : nullptr;
}

const char* GetScriptUserdataTypeName(lua_State* L, int index)
{
    ScriptUserdataBlock* block = Block(L, index);
    return block ? block->typeName : nullptr;
}

CScriptBase* ScriptObjectOfBlock(void* block)
{
    return block ? static_cast<ScriptUserdataBlock*>(block)->object : nullptr;
}

void ClearScriptUserdataObject(lua_State* L, int index)
{
    if (ScriptUserdataBlock* block = Block(L, index))
        block->object = nullptr;
}
