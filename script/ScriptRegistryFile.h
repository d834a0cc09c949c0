// The persistent script tables "GlobalRegistry.lua" and "CampaignRegistry.lua": writing a value
// as Lua source and reading it back in an empty environment.
#pragma once

#include <string>

struct lua_State;

// Deepest table nesting written; deeper tables are left out with a warning (the reader's
// parser has its own nesting limit, and the file must always read back).
constexpr int kMaxRegistryDepth = 100;
// Size of text after which no further table is written, with a warning (a table shared by
// many entries is written once per reference, which could otherwise grow without bound);
// plain values are still written.
constexpr size_t kMaxRegistryBytes = size_t(32) << 20;

// Appends the value on top of the stack in the registry form at the given depth. Cycles and
// over-deep tables are skipped with a Script warning; numbers are written in the shortest
// form that reads back the same value, non-finite ones as 1/0, -1/0 and 0/0; strings are written whole with
// escapes.
void SerializeScriptValue(lua_State* L, std::string& out, int depth = 0);

// Reads a registry file: a missing file gives an empty table. The text is compiled as "return "
// and the text, and run protected, under the budget, in an empty environment. Failures log
// "Error parsing <label>" or "Error loading <label>:" with the message and give an empty
// table, as does a result that is not a table; such a file is copied aside (to "<stem>.kept-<time>.lua",
// numbered when taken) before the first save over it, and the Script error of
// that save names the kept file. Pushes the table.
void LoadScriptRegistry(lua_State* L, const std::string& path, const char* label);

// Writes the registries of the current state (GlobalRegistry to the data folder,
// CampaignRegistry to the campaign folder when one is set). False when a write failed.
bool SaveScriptRegistries(bool global, bool campaign);

// The file paths in use.
std::string GlobalRegistryPath();
std::string CampaignRegistryPath(); // empty without a campaign folder
