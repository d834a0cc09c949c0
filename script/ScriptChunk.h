// Compiling script text: the one door through which text becomes code, and it refuses
// precompiled (binary) chunks.
#pragma once

#include <cstddef>

struct lua_State;

// Compiles text as a Lua chunk and pushes the function (status 0), or pushes the error message
// and returns the lua_load status. Text whose first byte is the binary-chunk mark (0x1B) is
// refused without being handed to Lua's loader: bytecode is never loaded. Nothing is logged.
int CompileScriptText(lua_State* L, const char* text, size_t size, const char* chunkName);

// The error message of a refused binary chunk, for tests and logs.
extern const char* const kBinaryChunkRefused;
