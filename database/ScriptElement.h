// `script` elements of ruleset XML as the script engine takes them: loading one into a table,
// loading one as a script package, turning an element's children into script tables, and
// recording the script files a ruleset uses.
#pragma once

#include <memory>

struct lua_State;
struct CScriptSource;
class CDataNode;

// The element as the script loader sees it: its text, its `file`, its nested `script` child
// (recursively), cached under the element's address.
std::unique_ptr<CScriptSource> ScriptSourceFromElement(CDataNode* element);

// Runs a script element into the table on top of the current state's stack; 0, or -1 when it
// failed (logged). No element: 0.
int LoadScriptElement(CDataNode* element, const char* chunkName);

// Loads a ruleset's `script` element as a package named by its `name` attribute.
void LoadScriptPackageElement(CDataNode* element);

// Turns the element's children into fields of the table on top: every name maps to an array
// of values (a table for a child with elements, the text for a child with text, true for an
// empty child). Children named `script` or skipName (without regard to case) are skipped.
void PushNodeTreeAsTables(CDataNode* element, const char* skipName);

// Records the `file` of every `script` element at or below the element as a used file.
void RegisterScriptFiles(CDataNode* element);
