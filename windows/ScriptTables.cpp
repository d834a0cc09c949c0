// Helpers for the script tables that windows and controls build for themselves.
#include "windows/ScriptTables.h"

#include "platform/ConsoleLog.h"
#include "script/ScriptBase.h"
#include "script/ScriptEvents.h"
#include "script/ScriptLoader.h"

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"

#include <algorithm>
#include <lua.hpp>
#include <vector>

namespace
{
// Deepest slot path a script may register a menu item at.
constexpr int kMaxMenuDepth = 16;
} // namespace

// The value at the index is pushed, then PushNestedScript is followed while it yields a table. The
// net effect is one pushed value: the innermost table, or the original value when it has no nested
// table.
void PushInnermostScriptTable(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    for (;;)
    {
        PushNestedScript(L, -1);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return;
        }
        lua_remove(L, -2);
    }
}

// The value on top is consumed on every path. It is stored as the named field of the table at
// owner, or of a userdata's metatable __index table; otherwise it is dropped.
void SetScriptTableField(lua_State* L, int owner, const char* name)
{
    if (lua_istable(L, owner))
    {
        lua_setfield(L, owner, name);
        return;
    }
    if (lua_isuserdata(L, owner) && lua_getmetatable(L, owner))
    {
        lua_getfield(L, -1, "__index");
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, -3);
            lua_setfield(L, -2, name);
        }
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
}

// Arguments are label, icon, then slot numbers from position 3. Fewer than three arguments, or any
// non-number slot, raises an error.
int RegisterScriptMenuItem(lua_State* L, IMouseTarget& target)
{
    int top = lua_gettop(L);
    if (top < 3)
        return luaL_error(L, "invalid slot position argument(s) to registerMenuItem");
    std::vector<int> path;
    // At most 16 slot numbers are read; any beyond that are ignored unchecked.
    for (int i = 3; i <= top && int(path.size()) < kMaxMenuDepth; ++i)
    {
        if (lua_type(L, i) != LUA_TNUMBER)
            return luaL_error(L, "invalid slot position argument(s) to registerMenuItem");
        // NaN fails the self-comparison and becomes 0. Values are clamped to ±1e6 before the int
        // cast, then made zero-based: slots 2, 5 give the path {1, 4}.
        path.push_back(static_cast<int>(std::clamp<lua_Number>(
                           lua_tonumber(L, i) == lua_tonumber(L, i) ? lua_tonumber(L, i) : 0, -1e6, 1e6)) -
                       1);
    }
    // A label or icon that is not a string or number is passed as an empty string.
    const char* label = lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
    const char* icon = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    target.RegisterMenuItem(label, icon, path.data(), int(path.size()));
    return 0;
}

// The object and environment indices must be absolute, because values are pushed before both are
// used. Reads on the object fall through to the environment table.
void BindScriptObject(lua_State* L, int object, int environment, CScriptBase* part)
{
    // __index, __newindex and the declared events.
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, environment);
    lua_setfield(L, -2, "__index");
    PushScriptObjectNewIndex(L);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, object);
    part->KeepScriptObject(L, object);
}

// The builder runs in protected mode with argument as a light userdata. On error the message, or
// the failure text when the error is not a string, is logged and popped, so both paths leave the
// stack as it was.
bool BuildInState(lua_State* L, int (*builder)(lua_State*), void* argument, const char* failure)
{
    if (lua_cpcall(L, builder, argument) == 0)
        return true;
    LogConsoleMessage(lua_isstring(L, -1) ? lua_tostring(L, -1) : failure, LogScript, LogError);
    lua_pop(L, 1);
    return false;
}
