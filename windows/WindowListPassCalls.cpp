// The calls of one window list pass, with the script objects they pass held for the pass.
#include "windows/WindowListPassCalls.h"

#include "script/ScriptBase.h"
#include "script/ScriptBudget.h"
#include "script/ScriptObject.h"
#include "script/ScriptState.h"

#include <lua.hpp>

namespace
{
// Whether the value at index is the object's script object now (a released one no longer is).
bool IsScriptObjectOf(lua_State* L, int index, const CScriptBase& object)
{
    return lua_type(L, index) == LUA_TUSERDATA && ScriptObjectOfBlock(lua_touserdata(L, index)) == &object;
}
} // namespace

CWindowListPassCalls::CWindowListPassCalls(CScriptBase& list, std::size_t slots) : m_list(list), L(ScriptState())
{
    if (!L)
        return;
    // Book-keeping of the pass, not the work of a script: never refused by the script cap.
    CScriptBudget::CUncapped uncapped;
    m_top = lua_gettop(L);
    lua_checkstack(L, 9);
    if (list.HasScriptObject())
        list.PushScriptObject();
    else
        lua_pushnil(L);
    m_listIndex = lua_gettop(L);
    lua_createtable(L, int(slots), 0);
    m_windowsIndex = lua_gettop(L);
    lua_pushnil(L);
    m_nameIndex = lua_gettop(L);
}

CWindowListPassCalls::~CWindowListPassCalls()
{
    if (L && ScriptState() == L)
        lua_settop(L, m_top);
}

bool CWindowListPassCalls::PushFunction(const char* function)
{
    if (!L || ScriptState() != L)
        return false;
    if (!IsScriptObjectOf(L, m_listIndex, m_list))
    {
        // Made or released since the pass began: the one a call would find now.
        if (!m_list.HasScriptObject())
            return false;
        m_list.PushScriptObject();
        lua_replace(L, m_listIndex);
    }
    if (function != m_name)
    {
        CScriptBudget::CUncapped uncapped;
        lua_pushstring(L, function);
        lua_replace(L, m_nameIndex);
        m_name = function;
    }
    lua_pushvalue(L, m_nameIndex);
    lua_gettable(L, m_listIndex);
    if (lua_isfunction(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

void CWindowListPassCalls::PushWindow(std::size_t slot, CScriptBase& window)
{
    const int key = int(slot) + 1;
    lua_rawgeti(L, m_windowsIndex, key);
    if (IsScriptObjectOf(L, -1, window))
        return;
    lua_pop(L, 1);
    window.PushScriptObject();
    CScriptBudget::CUncapped uncapped;
    lua_pushvalue(L, -1);
    lua_rawseti(L, m_windowsIndex, key);
}

int CWindowListPassCalls::Finish(int arguments)
{
    const int top = lua_gettop(L) - arguments - 1;
    int result = kMissing;
    if (ScriptProtectedCall(L, arguments, 1) == 0)
        result = lua_toboolean(L, -1) ? 1 : 0;
    lua_settop(L, top);
    return result;
}

bool CWindowListPassCalls::Exists(const char* function)
{
    if (!PushFunction(function))
        return false;
    lua_pop(L, 1);
    return true;
}

int CWindowListPassCalls::Call(const char* function, std::size_t slot, CScriptBase& window)
{
    if (!PushFunction(function))
        return kMissing;
    PushWindow(slot, window);
    return Finish(1);
}

int CWindowListPassCalls::Call(const char* function, std::size_t slotA, CScriptBase& a, std::size_t slotB,
                               CScriptBase& b)
{
    if (!PushFunction(function))
        return kMissing;
    PushWindow(slotA, a);
    PushWindow(slotB, b);
    return Finish(2);
}
