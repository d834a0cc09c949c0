// A small script-visible object for the bridge tests: a number, a few methods and two events.
#pragma once

#include "script/ScriptBase.h"
#include "script/ScriptObject.h"

#include <functional>
#include <lua.hpp>

// A CScriptBase whose methods let tests read and write value, run a caller-supplied action, fire
// onPoke and read another thing's value.
class CTestThing : public CScriptBase
{
public:
    explicit CTestThing(const char* typeName = "testthing") : CScriptBase(typeName) {}
    int value = 0;
    // Incremented by getValue and setValue only.
    int calls = 0;
    // Run by the script method `act`.
    std::function<void()> action;

    int ScriptGetValue(lua_State* L)
    {
        ++calls;
        lua_pushnumber(L, value);
        return 1;
    }
    int ScriptSetValue(lua_State* L)
    {
        ++calls;
        // No argument sets 0; the int cast drops any fraction, so 3.7 becomes 3.
        value = int(luaL_optnumber(L, 1, 0));
        return 0;
    }
    int ScriptAct(lua_State*)
    {
        if (action)
            action(); // may destroy this object: touch nothing afterwards
        return 0;
    }
    int ScriptPoke(lua_State*)
    {
        // Passes this object along with the event, so the handler runs nested inside the poke
        // call.
        FireScriptEvent("onPoke", {this});
        return 0;
    }
    int ScriptValueOf(lua_State* L)
    {
        // Anything other than a testthing object raises a Lua error instead of returning a value.
        auto* other = GetScriptArgument<CTestThing>(L, 1, "testthing");
        if (!other)
            return luaL_error(L, "Invalid parameter(s) to valueOf");
        lua_pushnumber(L, other->value);
        return 1;
    }

protected:
    void RegisterMethods(lua_State* L) override
    {
        // Static, so the list is built once and shared by every instance.
        static const CScriptMethod methods[] = {
            ScriptMethod<&CTestThing::ScriptGetValue>("getValue"),
            ScriptMethod<&CTestThing::ScriptSetValue>("setValue"),
            ScriptMethod<&CTestThing::ScriptAct>("act"),
            ScriptMethod<&CTestThing::ScriptPoke>("poke"),
            ScriptMethod<&CTestThing::ScriptValueOf>("valueOf"),
        };
        RegisterMethodList(L, methods);
    }
    void DeclareEvents(lua_State* L) override
    {
        DeclareEvent(L, "onPoke");
        DeclareEvent(L, "onUpdate");
    }
};
