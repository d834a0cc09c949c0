// The string library's pattern functions (find, match, gmatch, gsub) with the matching
// bounded: the matcher's recursion has a depth limit and its steps count against the script
// budget, so no pattern can overflow the stack or run past the budget inside one call.
#pragma once

struct lua_State;

// Deepest recursion of the matcher (one level per repeated or optional item and per capture);
// a pattern that needs more is refused with "pattern too complex".
constexpr int kMaxPatternDepth = 200;

// With the string library table at index: replaces its find, match, gmatch and gsub by the
// bounded ones. They answer as Lua 5.1's own do for every pattern within the limits.
void InstallBoundedPatternFunctions(lua_State* L, int stringTable);
