// Declared events, handlers keyed by script environment, firing and unlinking.
#include "script/ScriptEvents.h"

#include "platform/ConsoleLog.h"
#include "script/ScriptBudget.h"
#include "script/ScriptLoader.h"
#include "script/ScriptMethodTable.h"
#include "script/ScriptObject.h"

#include <cstdio>
#include <lua.hpp>

namespace
{
// Registry key (its address) of the C function that does the work of FireEvent protected.
const char kFireEventHelperKey = 0;
// Registry key (its address) of the one __newindex function of script objects.
const char kNewIndexKey = 0;
// Key (its address) in a script object's metatable of the names of its declared events.
const char kDeclaredEventsKey = 0;

// Pushes the raw field of the metatable of the value at index (nil when there is none).
void PushMetaField(lua_State* L, int index, const char* field)
{
    if (!lua_getmetatable(L, index))
    {
        lua_pushnil(L);
        return;
    }
    lua_pushstring(L, field);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// Pushes the handler list of an event of the object at index, or nil.
void PushHandlerList(lua_State* L, int objectIndex, const char* name)
{
    PushMetaField(L, objectIndex, "handlers");
    if (!lua_istable(L, -1))
        return;
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

// Arguments: the event name (light userdata), the object, the event's arguments.
int FireEventHelper(lua_State* L)
{
    const char* name = static_cast<const char*>(lua_touserdata(L, 1));
    const int argCount = lua_gettop(L) - 2;
    const int firstArg = 3;
    lua_pushboolean(L, 0); // the result, at index argCount + 3
    const int result = lua_gettop(L);

    PushHandlerList(L, 2, name);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return 1;
    }
    // Take the environments first: handlers may set or drop handlers while they run, which
    // must not disturb a traversal in progress.
    const int list = lua_gettop(L);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, list))
    {
        lua_pop(L, 1);
        luaL_checkstack(L, 2, "too many handlers");
        lua_pushvalue(L, -1);
        lua_insert(L, -2);
        ++count;
    }
    const int firstEnv = list + 1;
    for (int i = 0; i < count; ++i)
    {
        if (CScriptBudget::Instance().Exhausted())
            break;
        // Look the handler up again: an earlier handler may have dropped it (for instance by
        // closing the window whose script set it).
        PushHandlerList(L, 2, name);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            break;
        }
        lua_pushvalue(L, firstEnv + i);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            continue;
        }
        luaL_checkstack(L, argCount + 1, "too many arguments");
        for (int a = 0; a < argCount; ++a)
            lua_pushvalue(L, firstArg + a);
        if (ScriptProtectedCall(L, argCount, 1) == 0)
        {
            if (lua_toboolean(L, -1))
            {
                lua_pushboolean(L, 1);
                lua_replace(L, result);
            }
            lua_pop(L, 1);
        }
    }
    lua_pushvalue(L, result);
    return 1;
}

// Collects into the table at setIndex every key of every handler list of the object's
// handlers table (at handlersIndex).
void CollectHandlerEnvironments(lua_State* L, int handlersIndex, int setIndex)
{
    lua_pushnil(L);
    while (lua_next(L, handlersIndex))
    {
        if (lua_istable(L, -1))
        {
            const int list = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, list))
            {
                lua_pop(L, 1);
                lua_pushvalue(L, -1);
                lua_pushboolean(L, 1);
                lua_rawset(L, setIndex);
            }
        }
        lua_pop(L, 1);
    }
}

void CheckStackHeight(lua_State* L, int expected)
{
    if (lua_gettop(L) != expected)
        std::fputs("Stack index mismatch\n", stderr);
}
} // namespace

void DeclareScriptEvent(lua_State* L, int objectIndex, const char* name)
{
    if (!L)
        return;
    objectIndex = AbsoluteIndex(L, objectIndex);
    if (lua_isnil(L, objectIndex) || !lua_getmetatable(L, objectIndex))
        return;
    lua_pushliteral(L, "handlers");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushliteral(L, "handlers");
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushstring(L, name);
    lua_newtable(L);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void DeclareScriptEvents(lua_State* L, int objectIndex)
{
    objectIndex = AbsoluteIndex(L, objectIndex);
    const int names = lua_gettop(L);
    if (lua_isnil(L, objectIndex) || !lua_getmetatable(L, objectIndex))
    {
        lua_settop(L, names - 1);
        return;
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kDeclaredEventsKey));
    lua_pushvalue(L, names);
    lua_rawset(L, -3);
    lua_settop(L, names - 1);
}

void SetScriptHandler(lua_State* L)
{
    const int object = lua_gettop(L) - 2;
    const int name = object + 1;
    const int value = object + 2;
    if (lua_isnil(L, value))
        luaL_error(L, "attempting to set a nil value as a handler function");
    if (lua_isnil(L, object) || !lua_getmetatable(L, object))
        return;
    const int meta = lua_gettop(L);
    lua_pushliteral(L, "handlers");
    lua_rawget(L, meta);
    bool declared = false;
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, name);
        lua_rawget(L, -2);
        declared = lua_istable(L, -1);
    }
    if (!declared)
    {
        // An event declared with its type's names gets its handler list now.
        lua_settop(L, meta);
        lua_pushlightuserdata(L, const_cast<char*>(&kDeclaredEventsKey));
        lua_rawget(L, meta);
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, name);
            lua_rawget(L, -2);
            declared = lua_toboolean(L, -1);
        }
        lua_settop(L, meta);
        if (declared)
        {
            lua_pushliteral(L, "handlers");
            lua_rawget(L, meta);
            if (!lua_istable(L, -1))
            {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushliteral(L, "handlers");
                lua_pushvalue(L, -2);
                lua_rawset(L, meta);
            }
            lua_pushvalue(L, name);
            lua_newtable(L);
            lua_pushvalue(L, name);
            lua_pushvalue(L, -2);
            lua_rawset(L, -5);
            lua_remove(L, -2);
        }
    }
    if (!declared)
    {
        const char* text = lua_tostring(L, name);
        luaL_error(L, "attempt to set a value for an invalid handler '%s'",
                   text ? text : luaL_typename(L, name));
    }
    const int list = lua_gettop(L);
    // Only script functions have an environment of their own; anything else (a native
    // function, whose environment would be the engine's globals, a table, a number) is not
    // stored.
    if (!lua_isfunction(L, value) || lua_iscfunction(L, value))
    {
        lua_settop(L, value);
        return;
    }
    lua_getfenv(L, value);
    const int env = lua_gettop(L);
    if (!lua_istable(L, env))
    {
        lua_settop(L, value);
        return;
    }
    lua_pushvalue(L, env);
    lua_pushvalue(L, value);
    lua_rawset(L, list);

    // The environment keeps the objects it set handlers on; a metatable shared with other
    // tables cannot hold them.
    MakeOwnMetatable(L, env);
    if (!lua_getmetatable(L, env))
    {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, env);
    }
    lua_pushliteral(L, "handlertargets");
    lua_rawget(L, -2);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushliteral(L, "handlertargets");
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_pushvalue(L, object);
    lua_pushvalue(L, object);
    lua_rawset(L, -3);
    lua_settop(L, value);
}

int ScriptObjectNewIndex(lua_State* L)
{
    if (!GetScriptUserdataObject(L, 1))
        return 0;
    lua_settop(L, 3);
    if (lua_type(L, 2) == LUA_TNUMBER)
    {
        lua_pushstring(L, lua_tostring(L, 2));
        lua_replace(L, 2);
    }
    else if (lua_type(L, 2) != LUA_TSTRING)
    {
        if (lua_isnil(L, 3))
            luaL_error(L, "attempting to set a nil value as a handler function");
        luaL_error(L, "attempt to set a value for an invalid handler '%s'", luaL_typename(L, 2));
    }
    SetScriptHandler(L);
    return 0;
}

void PushScriptObjectNewIndex(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kNewIndexKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_iscfunction(L, -1))
        return;
    lua_pop(L, 1);
    lua_pushcfunction(L, &ScriptObjectNewIndex);
    lua_pushlightuserdata(L, const_cast<char*>(&kNewIndexKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

int FireEvent(lua_State* L, const char* name, int argCount)
{
    if (!L || argCount < 0 || lua_gettop(L) < argCount + 1)
        return 0;
    if (CScriptBudget::Instance().Exhausted())
        return 0;
    const int object = lua_gettop(L) - argCount;
    if (!lua_checkstack(L, argCount + 4))
        return 0;
    lua_pushlightuserdata(L, const_cast<char*>(&kFireEventHelperKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return 0;
    }
    lua_pushlightuserdata(L, const_cast<char*>(name));
    for (int i = 0; i <= argCount; ++i)
        lua_pushvalue(L, object + i);
    if (lua_pcall(L, argCount + 2, 1, 0) != 0)
    {
        const char* message = lua_tostring(L, -1);
        LogConsoleMessage(message ? message : "error while firing an event", LogScript, LogError);
        lua_pop(L, 1);
        return 0;
    }
    int handled = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return handled;
}

bool PushFirstEventHandler(lua_State* L, int objectIndex, const char* name)
{
    objectIndex = AbsoluteIndex(L, objectIndex);
    PushHandlerList(L, objectIndex, name);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        if (lua_isfunction(L, -1))
        {
            lua_insert(L, -3); // handler, list, key
            lua_pop(L, 2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}

void UnlinkHandlersOnObject(lua_State* L)
{
    const int start = lua_gettop(L);
    const int object = start;
    if (lua_getmetatable(L, object))
    {
        const int meta = lua_gettop(L);
        lua_pushlightuserdata(L, const_cast<char*>(&kDeclaredEventsKey));
        lua_pushnil(L);
        lua_rawset(L, meta);
        lua_pushliteral(L, "handlers");
        lua_rawget(L, meta);
        if (lua_istable(L, -1))
        {
            const int handlers = lua_gettop(L);
            lua_newtable(L);
            const int envs = lua_gettop(L);
            CollectHandlerEnvironments(L, handlers, envs);
            lua_pushliteral(L, "handlers");
            lua_pushnil(L);
            lua_rawset(L, meta);
            lua_pushnil(L);
            while (lua_next(L, envs))
            {
                lua_pop(L, 1);
                PushMetaField(L, -1, "handlertargets");
                if (lua_istable(L, -1))
                {
                    lua_pushvalue(L, object);
                    lua_pushnil(L);
                    lua_rawset(L, -3);
                }
                lua_pop(L, 1);
            }
        }
        lua_settop(L, start);
    }
    CheckStackHeight(L, start);
}

void UnlinkHandlersOfEnvironment(lua_State* L)
{
    const int start = lua_gettop(L);
    const int env = start;
    if (lua_istable(L, env) && lua_getmetatable(L, env))
    {
        const int envMeta = lua_gettop(L);
        lua_pushliteral(L, "handlertargets");
        lua_rawget(L, envMeta);
        if (lua_istable(L, -1))
        {
            const int targets = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, targets))
            {
                lua_pop(L, 1);
                PushMetaField(L, -1, "handlers");
                if (lua_istable(L, -1))
                {
                    const int handlers = lua_gettop(L);
                    lua_pushnil(L);
                    while (lua_next(L, handlers))
                    {
                        if (lua_istable(L, -1))
                        {
                            lua_pushvalue(L, env);
                            lua_pushnil(L);
                            lua_rawset(L, -3);
                        }
                        lua_pop(L, 1);
                    }
                }
                lua_pop(L, 1);
            }
            lua_pushliteral(L, "handlertargets");
            lua_pushnil(L);
            lua_rawset(L, envMeta);
        }
        lua_settop(L, start);
    }
    CheckStackHeight(L, start);
}

void UnlinkHandlersOfScriptChain(lua_State* L)
{
    const int start = lua_gettop(L);
    lua_pushvalue(L, start);
    // The chain is made by LoadScript and kept where scripts cannot change it; the bound only
    // guards against a chain that is not one.
    for (int level = 0; level < 256 && lua_istable(L, -1); ++level)
    {
        UnlinkHandlersOfEnvironment(L);
        PushNestedScript(L, -1);
        lua_remove(L, -2);
    }
    lua_settop(L, start);
}

void InstallScriptEventSupport(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kFireEventHelperKey));
    lua_pushcfunction(L, &FireEventHelper);
    lua_rawset(L, LUA_REGISTRYINDEX);
}
