// Script elements of ruleset XML.
#include "database/ScriptElement.h"

#include "database/DataNode.h"
#include "script/ScriptLoader.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptState.h"

#include <algorithm>
#include <cstring>
#include <lua.hpp>
#include <strings.h>

namespace
{
// Deepest nesting of `script` elements followed (a ruleset never nests more than a few).
constexpr int kMaxNestedScripts = 64;
// Deepest element nesting turned into tables (the XML reader's own limit is higher).
constexpr int kMaxTableDepth = 200;

// Recursive: each level follows only the one `script` child FindChild gives, so the result is a
// chain, not a tree. Past kMaxNestedScripts levels, deeper scripts are dropped without a word.
std::unique_ptr<CScriptSource> Build(CDataNode* element, int depth)
{
    auto source = std::make_unique<CScriptSource>();
    source->cacheKey = element;
    if (const char* text = element->GetText())
        source->text = text;
    if (const char* file = element->GetAttribute("file"))
        source->file = file;
    if (depth < kMaxNestedScripts)
        if (CDataNode* nested = element->FindChild("script"))
            source->nested = Build(nested, depth + 1);
    return source;
}

// Expects the target table on top of the stack and leaves the stack as it found it. Each child
// pushes at most an array and a value, and both are popped before the next child.
void PushTree(lua_State* L, CDataNode* element, const char* skipName, int depth)
{
    const int table = lua_gettop(L);
    for (CDataNode* child : element->Children())
    {
        if (!child->IsElement())
            continue;
        const char* name = child->GetName();
        if (strcasecmp(name, "script") == 0 || (skipName && strcasecmp(name, skipName) == 0))
            continue;
        // Kind 0 is skipped, 1 becomes a nested table, 2 its text, and any other kind becomes
        // true.
        int kind = child->GetContentKind();
        if (kind == 0)
            continue; // a first child that is neither text nor an element
        // Children with the same name share one array, in document order; two <item> children give
        // item = {first, second}.
        lua_getfield(L, table, name);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            // Most names appear once: one slot spares the array a resize.
            lua_createtable(L, 1, 0);
            lua_pushvalue(L, -1);
            lua_setfield(L, table, name);
        }
        // A field that already holds a value other than a table is left as it is, and this child
        // is dropped.
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            continue;
        }
        if (kind == 1)
        {
            // The hash size is only a hint, capped at 8, and the table grows as needed. Past
            // kMaxTableDepth the child's table stays empty but is still appended.
            lua_createtable(L, 0, int(std::min<size_t>(child->Children().size(), 8)));
            if (depth < kMaxTableDepth)
                PushTree(L, child, nullptr, depth + 1);
        }
        else if (kind == 2)
            lua_pushstring(L, child->GetText());
        else
            lua_pushboolean(L, 1);
        // Appends at length + 1, so the first value of a fresh array lands at index 1.
        lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
        lua_pop(L, 1);
    }
}

// A `script` element ends the descent, so its own children are not visited. Other elements are
// followed down to kMaxTableDepth levels.
void RecordFiles(CDataNode* element, int depth)
{
    if (std::strcmp(element->GetName(), "script") == 0)
    {
        const char* file = element->GetAttribute("file");
        // The hook is optional; with none installed, no name is recorded.
        if (file && ScriptFileAccess().addUsedFile)
            ScriptFileAccess().addUsedFile(file);
        return;
    }
    if (depth >= kMaxTableDepth)
        return;
    for (CDataNode* child : element->Children())
        if (child->IsElement())
            RecordFiles(child, depth + 1);
}
} // namespace

std::unique_ptr<CScriptSource> ScriptSourceFromElement(CDataNode* element)
{
    return element ? Build(element, 0) : nullptr;
}

int LoadScriptElement(CDataNode* element, const char* chunkName)
{
    lua_State* L = ScriptState();
    if (!L || !element)
        return 0;
    // The source and its nested chain live only for the call to LoadScript.
    std::unique_ptr<CScriptSource> source = ScriptSourceFromElement(element);
    return LoadScript(L, source.get(), chunkName);
}

void LoadScriptPackageElement(CDataNode* element)
{
    if (!element)
        return;
    const char* name = element->GetAttribute("name");
    std::unique_ptr<CScriptSource> source = ScriptSourceFromElement(element);
    // An element without a `name` attribute loads as the package with the empty name.
    LoadScriptPackage(name ? name : "", source.get());
}

void PushNodeTreeAsTables(CDataNode* element, const char* skipName)
{
    lua_State* L = ScriptState();
    // Nothing happens without a state, an element, or a table on top of the stack, so the caller
    // must push the target table first.
    if (!L || !element || !lua_istable(L, -1))
        return;
    PushTree(L, element, skipName, 0);
}

void RegisterScriptFiles(CDataNode* element)
{
    if (element)
        RecordFiles(element, 0);
}
