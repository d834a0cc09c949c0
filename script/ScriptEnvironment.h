// The restricted script environment: what the engine's globals keep, the program's own `type`,
// `print`, `pcall`, `xpcall` and `collectgarbage`, and the copy of the allowed names into a
// script's environment table.
#pragma once

struct lua_State;

// On a state with the base, table, string and math libraries open: removes everything scripts
// must not reach, replaces the functions the program provides itself and makes the library
// tables read-only.
void InstallRestrictedGlobals(lua_State* L);

// With a table on top: copies the script environment into it (the allowed library names, the
// program's functions, every package in name order and the two registries).
void FillScriptEnvironment(lua_State* L);
// Pushes a table filled so, shared by the script objects made while the packages and the
// registries stay the same (nothing writes to it: a change makes a new one).
void PushSharedScriptEnvironment(lua_State* L);

// The script functions `type` and `print`.
int ScriptType(lua_State* L);
int ScriptPrint(lua_State* L);

// The names a script environment holds besides the packages, in copy order.
extern const char* const kScriptEnvironmentNames[];
extern const int kScriptEnvironmentNameCount;
