// The calls of one window list pass, with the list's script object held for the pass.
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

CWindowListPassCalls::CWindowListPassCalls(CScriptBase& list) : m_list(list), L(ScriptState())
{
    if (!L)
        return;
    // Book-keeping of the pass, not the work of a script: never refused by the script cap.
    CScriptBudget::CUncapped uncapped;
    m_top = lua_gettop(L);
    lua_checkstack(L, 8);
    if (list.HasScriptObject())
        list.PushScriptObject();
    else
        lua_pushnil(L);
    m_listIndex = lua_gettop(L);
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

int CWindowListPassCalls::Call(const char* function, CScriptBase& window)
{
    if (!PushFunction(function))
        return kMissing;
    window.PushScriptObject();
    return Finish(1);
}

int CWindowListPassCalls::Call(const char* function, CScriptBase& a, CScriptBase& b)
{
    if (!PushFunction(function))
        return kMissing;
    a.PushScriptObject();
    b.PushScriptObject();
    return Finish(2);
}
