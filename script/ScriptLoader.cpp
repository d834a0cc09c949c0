// Script loading with nested scripts and the chunk cache.
#include "script/ScriptLoader.h"

#include "platform/ConsoleLog.h"
#include "script/ScriptBudget.h"
#include "script/ScriptChunk.h"

#include <lua.hpp>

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

// A cached chunk is kept as a factory: a function whose only work is to return a new closure
// of the script's body. Every load then runs its own closure, with its own environment, so a
// script whose top level (indirectly) loads the same element again cannot switch the
// environment of the run in progress.
std::string FactoryText(const std::string& body)
{
    return "return function(...) " + body + "\nend";
}

// Pushes the function that runs the script body once (compiling or taking it from the cache);
// on failure logs, pushes nothing and returns false.
bool PushBody(lua_State* L, const CScriptSource& source, const std::string& text, const char* chunkName)
{
    if (!text.empty() && static_cast<unsigned char>(text[0]) == static_cast<unsigned char>(LUA_SIGNATURE[0]))
    {
        LogConsoleFormat(LogScript, LogError, "%s: %s", chunkName, kBinaryChunkRefused);
        return false;
    }
    if (!source.cacheKey)
    {
        if (CompileScriptText(L, text.data(), text.size(), chunkName) != 0)
        {
            LogConsoleMessage(lua_tostring(L, -1), LogScript, LogError);
            lua_pop(L, 1);
            return false;
        }
        return true;
    }
    // The cache entry is {factory, text}; the text guards against an element address reused
    // by another element.
    PushChunkCache(L);
    const int cache = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<void*>(source.cacheKey));
    lua_rawget(L, cache);
    lua_pushlstring(L, text.data(), text.size());
    const int textIndex = lua_gettop(L);
    bool hit = false;
    if (lua_istable(L, -2))
    {
        lua_rawgeti(L, -2, 2);
        hit = lua_rawequal(L, -1, textIndex) != 0;
        lua_pop(L, 1);
    }
    if (!hit)
    {
        std::string factory = FactoryText(text);
        if (CompileScriptText(L, factory.data(), factory.size(), chunkName) != 0)
        {
            LogConsoleMessage(lua_tostring(L, -1), LogScript, LogError);
            lua_settop(L, cache - 1);
            return false;
        }
        lua_createtable(L, 2, 0);
        lua_pushvalue(L, -2);
        lua_rawseti(L, -2, 1);
        lua_pushvalue(L, textIndex);
        lua_rawseti(L, -2, 2);
        lua_pushlightuserdata(L, const_cast<void*>(source.cacheKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, cache);
        lua_pop(L, 1);
    }
    else
    {
        lua_rawgeti(L, textIndex - 1, 1);
    }
    // Run the factory (it only makes a closure) to get this load's own body.
    lua_replace(L, cache);
    lua_settop(L, cache);
    if (lua_pcall(L, 0, 1, 0) != 0 || !lua_isfunction(L, -1))
    {
        LogConsoleMessage(lua_isstring(L, -1) ? lua_tostring(L, -1) : "script chunk failed", LogScript,
                          LogError);
        lua_pop(L, 1);
        return false;
    }
    return true;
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

int LoadScript(lua_State* L, const CScriptSource* source, const char* chunkName)
{
    if (!L || !source)
        return 0;
    if (!chunkName)
        chunkName = "";
    const int target = lua_gettop(L);
    if (source->nested)
    {
        lua_newtable(L);
        LoadScript(L, source->nested.get(), chunkName);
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

    std::string text;
    std::string name = chunkName;
    if (!source->file && !source->text)
        return 0;
    if (!ReadScriptText(*source, text, name, false))
        return -1;

    if (!PushBody(L, *source, text, name.c_str()))
        return -1;
    lua_pushvalue(L, target);
    lua_setfenv(L, -2);
    return ScriptProtectedCall(L, 0, 0) == 0 ? 0 : -1;
}
