// Loading a script (its text or its file) into a table, with nested scripts as bases and a
// cache of compiled chunks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct lua_State;

// One script as the loader sees it: built by the XML side from a `script` element.
struct CScriptSource
{
    // What the compiled chunk is cached under (the element); null: no caching.
    const void* cacheKey = nullptr;
    // The element's text (used when it has no file).
    std::optional<std::string> text;
    // The `file` attribute.
    std::optional<std::string> file;
    // The element's child `script`, the base of this one.
    std::unique_ptr<CScriptSource> nested;
};

// Where script files come from: the ruleset loader installs a reader (ruleset packs and
// folders, behind the path guard) and the recorder of used files (the host lists them to
// joining clients). Without a reader every script file counts as missing.
struct CScriptFileAccess
{
    std::function<std::optional<std::string>(const std::string& name)> readRulesetFile;
    std::function<void(const std::string& name)> addUsedFile;
};
void SetScriptFileAccess(CScriptFileAccess access);
const CScriptFileAccess& ScriptFileAccess();

// Runs a script into the table on top of the stack; 0 on success (or nothing to run), -1 when
// the file is missing, the text does not compile (binary chunks included) or the chunk fails.
// Failures are logged. A nested script is loaded into a new table S first: the outer table
// gets `super` = S and a metatable whose __index is S. When given, prepare is called with the
// innermost table of that chain on top before any script of the chain runs (the environment
// its top-level code sees); it leaves the stack as it found it.
int LoadScript(lua_State* L, const CScriptSource* source, const char* chunkName,
               const std::function<void(lua_State*)>& prepare = nullptr);

// Compiles one script (its text, or its file when it has one; not its nested script) into the
// chunk cache without running it, so that a later LoadScript of the same source compiles
// nothing. Failures are logged as LoadScript logs them; false then.
bool PrecompileScript(lua_State* L, const CScriptSource& source, const char* chunkName);

// Pushes the nested script table that LoadScript chained below the table at index, or nil.
void PushNestedScript(lua_State* L, int index);
