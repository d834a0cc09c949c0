// Compiling script text, refusing binary chunks.
#include "script/ScriptChunk.h"

#include <lua.hpp>

// Refuses text whose first byte matches LUA_SIGNATURE before Lua's loader sees it, pushing a
// message and returning LUA_ERRSYNTAX. Empty text and any other text go to luaL_loadbuffer.
const char* const kBinaryChunkRefused = "binary chunks are not accepted";

int CompileScriptText(lua_State* L, const char* text, size_t size, const char* chunkName)
{
    if (size > 0 && static_cast<unsigned char>(text[0]) == static_cast<unsigned char>(LUA_SIGNATURE[0]))
    {
        lua_pushfstring(L, "%s: %s", chunkName ? chunkName : "?", kBinaryChunkRefused);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, text, size, chunkName);
}
