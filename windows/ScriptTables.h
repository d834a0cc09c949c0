// Helpers for the script tables that windows and controls build for themselves.
#pragma once

class CScriptBase;
class IMouseTarget;
struct lua_State;

// Pushes the innermost table of the chain that LoadScript built below the table at index.
void PushInnermostScriptTable(lua_State* L, int index);

// With a value on top: stores it under the name in the script table of the script object (or
// plain table) at index owner; pops the value.
void SetScriptTableField(lua_State* L, int owner, const char* name);

// The script method registerMenuItem (label, icon, slot numbers) of a window or control.
int RegisterScriptMenuItem(lua_State* L, IMouseTarget& target);

// Gives the script object at index object its metatable (reads from the environment table,
// assignments set handlers) and files it as its native part's script object.
void BindScriptObject(lua_State* L, int object, int environment, CScriptBase* part);

// Runs the builder of a script object protected; a failure is logged as a Script error with
// the given text when the engine gives none. False when it failed.
bool BuildInState(lua_State* L, int (*builder)(lua_State*), void* argument, const char* failure);
