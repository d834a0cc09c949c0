// Events of script objects: declaring them, setting handlers by assignment, firing them, and
// unlinking handlers when an object or a script goes away.
#pragma once

struct lua_State;

// Declares an event on the script object at objectIndex; declaring again drops its handlers.
void DeclareScriptEvent(lua_State* L, int objectIndex, const char* name);
// With a table of event names (name to true) on top (popped): declares them on the script object
// at objectIndex. The table may be shared by every object of a type; an event's handler list is
// made when its first handler is set.
void DeclareScriptEvents(lua_State* L, int objectIndex);

// With (object, name, value) on the stack: stores value as the handler of that event for the
// script environment of value. Raises the script errors "attempting to set a nil value as a
// handler function" and "attempt to set a value for an invalid handler '%s'". Pops nothing.
void SetScriptHandler(lua_State* L);

// The __newindex of every script object: a write to a released object is ignored.
int ScriptObjectNewIndex(lua_State* L);
// Pushes the state's one function of ScriptObjectNewIndex (made on first use), so that no
// script object needs a closure of its own for it.
void PushScriptObjectNewIndex(lua_State* L);

// With the script object below argCount arguments on the stack, calls every handler of the
// event, each protected and under its budget; errors are logged as Script errors and the others
// still run. Returns 1 when a handler returned a true value. The stack is left as found.
int FireEvent(lua_State* L, const char* name, int argCount);

// With the script object at objectIndex: pushes the first handler of the event that is set,
// or returns false with nothing pushed.
bool PushFirstEventHandler(lua_State* L, int objectIndex, const char* name);

// With a script object on top: drops every handler set on it (release).
void UnlinkHandlersOnObject(lua_State* L);
// With an environment table on top: drops every handler that environment set on any object.
void UnlinkHandlersOfEnvironment(lua_State* L);
// With a script table on top: UnlinkHandlersOfEnvironment for it and for every nested script
// table that LoadScript chained below it.
void UnlinkHandlersOfScriptChain(lua_State* L);

// Installs the helpers FireEvent uses in a new state.
void InstallScriptEventSupport(lua_State* L);
