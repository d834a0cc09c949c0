// Script loading with nested scripts and the chunk cache.
#include "script/ScriptLoader.h"

#include "platform/ConsoleLog.h"
#include "script/ScriptBudget.h"
#include "script/ScriptChunk.h"
#include "script/ScriptMethodTable.h"

#include <lua.hpp>
#include <string_view>

namespace
{
// Key (its address) of the nested script in the metatable of the table it is the base of.
// Scripts cannot reach metatables, so the chain cannot be redirected.
const char kNestedScriptKey = 0;
// Key of the registry table that caches compiled chunks by element.
const char kChunkCacheKey = 0;

CScriptFileAccess g_fileAccess;

void PushChunkCache(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&kChunkCacheKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kChunkCacheKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Compiles the text as a chunk of its own (a Lua 5.1 chunk is already a function of `...`);
// on failure logs and pushes nothing.
bool Compile(lua_State* L, const std::string& text, const char* chunkName)
{
    int status;
    {
        // The compiler's memory counts against the cap like the script's own.
        CScriptBudget::CCall call;
        status = CompileScriptText(L, text.data(), text.size(), chunkName);
    }
    if (status == 0)
        return true;
    LogConsoleMessage(lua_isstring(L, -1) ? lua_tostring(L, -1) : "script chunk failed", LogScript, LogError);
    lua_pop(L, 1);
    return false;
}

// The cache entry of an element: {chunk, text, busy}. The text guards against an element
// address reused by another element; busy marks a chunk whose run is in progress; a chunk of
// false is a text that did not compile.
enum CacheSlot
{
    kChunk = 1,
    kText = 2,
    kBusy = 3,
};

// Pushes the function that runs the script body once (compiling or taking it from the cache)
// and returns the cache entry's stack index, 0 when the chunk is not the cached one; on
// failure logs, pushes nothing and returns -1.
int PushBody(lua_State* L, const CScriptSource& source, const std::string& text, const char* chunkName)
{
    if (!source.cacheKey)
        return Compile(L, text, chunkName) ? 0 : -1;
    PushChunkCache(L);
    const int cache = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<void*>(source.cacheKey));
    lua_rawget(L, cache);
    const int entry = lua_gettop(L);
    if (lua_istable(L, entry))
    {
        lua_rawgeti(L, entry, kText);
        size_t length = 0;
        const char* cached = lua_tolstring(L, -1, &length);
        bool hit = cached && std::string_view(cached, length) == text;
        lua_rawgeti(L, entry, kBusy);
        bool busy = lua_toboolean(L, -1) != 0;
        lua_pop(L, 2);
        if (hit && !busy)
        {
            lua_rawgeti(L, entry, kChunk);
            if (!lua_isfunction(L, -1))
            {
                // It did not compile, and said so, the first time.
                lua_settop(L, cache - 1);
                return -1;
            }
            lua_remove(L, cache);
            return entry - 1;
        }
        if (hit)
        {
            // The chunk's environment is the one of the run in progress (the script loads its
            // own element again): this load gets a copy of its own, not cached.
            lua_settop(L, cache - 1);
            return Compile(L, text, chunkName) ? 0 : -1;
        }
    }
    lua_settop(L, cache);
    if (!Compile(L, text, chunkName))
    {
        // Remembered as failed: every window that shows the script would report it again.
        lua_createtable(L, 3, 0);
        lua_pushboolean(L, 0);
        lua_rawseti(L, -2, kChunk);
        lua_pushlstring(L, text.data(), text.size());
        lua_rawseti(L, -2, kText);
        lua_pushlightuserdata(L, const_cast<void*>(source.cacheKey));
        lua_insert(L, -2);
        lua_rawset(L, cache);
        lua_settop(L, cache - 1);
        return -1;
    }
    lua_createtable(L, 3, 0);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, kChunk);
    lua_pushlstring(L, text.data(), text.size());
    lua_rawseti(L, -2, kText);
    lua_pushboolean(L, 0);
    lua_rawseti(L, -2, kBusy);
    lua_pushlightuserdata(L, const_cast<void*>(source.cacheKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, cache);
    // Leaves entry, chunk.
    lua_insert(L, -2);
    lua_remove(L, cache);
    return lua_gettop(L) - 1;
}
// The script's text: its file's contents (the chunk name becomes the file name) or its own
// text. A missing file is logged; false then. A file read is recorded as used, a missing one
// too when recordMissing says so.
bool ReadScriptText(const CScriptSource& source, std::string& text, std::string& name, bool recordMissing)
{
    if (!source.file)
    {
        text = source.text.value_or("");
        return true;
    }
    std::optional<std::string> contents;
    if (g_fileAccess.readRulesetFile)
        contents = g_fileAccess.readRulesetFile(*source.file);
    if ((contents || recordMissing) && g_fileAccess.addUsedFile)
        g_fileAccess.addUsedFile(*source.file);
    if (!contents)
    {
        LogConsoleMessage("Could not load script file " + *source.file, LogRuleset, LogWarning);
        return false;
    }
    text = std::move(*contents);
    name = *source.file;
    return true;
}
} // namespace

void SetScriptFileAccess(CScriptFileAccess access)
{
    g_fileAccess = std::move(access);
}

const CScriptFileAccess& ScriptFileAccess()
{
    return g_fileAccess;
}

bool PrecompileScript(lua_State* L, const CScriptSource& source, const char* chunkName)
{
    if (!L)
        return false;
    std::string text;
    std::string name = chunkName ? chunkName : "";
    if (!source.file && !source.text)
        return true;
    // A missing file counts as used here too: joining clients are told of it either way.
    if (!ReadScriptText(source, text, name, true))
        return false;
    const int top = lua_gettop(L);
    bool compiled = PushBody(L, source, text, name.c_str());
    lua_settop(L, top);
    return compiled;
}

void PushNestedScript(lua_State* L, int index)
{
    if (!lua_istable(L, index) || !lua_getmetatable(L, index))
    {
        lua_pushnil(L);
        return;
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kNestedScriptKey));
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

int LoadScript(lua_State* L, const CScriptSource* source, const char* chunkName,
               const std::function<void(lua_State*)>& prepare)
{
    if (!L || !source)
        return 0;
    if (!chunkName)
        chunkName = "";
    const int target = lua_gettop(L);
    if (source->nested)
    {
        lua_newtable(L);
        LoadScript(L, source->nested.get(), chunkName, prepare);
        // Names the target answered through its metatable (methods, the environment) are now
        // answered at the end of the chain.
        lua_pushvalue(L, -1);
        for (;;)
        {
            PushNestedScript(L, -1);
            if (!lua_istable(L, -1))
                break;
            lua_remove(L, -2);
        }
        lua_pop(L, 1);
        PassMethodLookup(L, target, -1);
        lua_pop(L, 1);
        lua_pushliteral(L, "super");
        lua_pushvalue(L, -2);
        lua_rawset(L, target);
        lua_newtable(L);
        lua_pushliteral(L, "__index");
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pushlightuserdata(L, const_cast<char*>(&kNestedScriptKey));
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_setmetatable(L, target);
        lua_settop(L, target);
    }
    else if (prepare)
    {
        prepare(L);
        lua_settop(L, target);
    }

    std::string text;
    std::string name = chunkName;
    if (!source->file && !source->text)
        return 0;
    if (!ReadScriptText(*source, text, name, false))
        return -1;

    const int entry = PushBody(L, *source, text, name.c_str());
    if (entry < 0)
        return -1;
    // The body gets its environment before any of it runs.
    lua_pushvalue(L, target);
    lua_setfenv(L, -2);
    if (entry > 0)
    {
        lua_pushboolean(L, 1);
        lua_rawseti(L, entry, kBusy);
    }
    int status = ScriptProtectedCall(L, 0, 0);
    if (entry > 0)
    {
        lua_pushboolean(L, 0);
        lua_rawseti(L, entry, kBusy);
    }
    lua_settop(L, target);
    return status == 0 ? 0 : -1;
}
