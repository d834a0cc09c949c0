// Looks into the program's script state from a test: runs a text in a package's table.
#pragma once

#include "script/ScriptChunk.h"
#include "script/ScriptState.h"

#include <lua.hpp>
#include <string>

namespace qvtest
{
// The chunk's result as text ("" when the package is missing, the text fails or the result
// is not a string or number).
inline std::string EvaluateInPackage(const std::string& package, const std::string& code)
{
    lua_State* L = ScriptState();
    if (!L)
        return "";
    int top = lua_gettop(L);
    std::string result;
    lua_getglobal(L, package.c_str());
    if (lua_istable(L, -1) && CompileScriptText(L, code.data(), code.size(), "probe") == 0)
    {
        lua_pushvalue(L, -2);
        lua_setfenv(L, -2);
        if (lua_pcall(L, 0, 1, 0) == 0 && lua_isstring(L, -1))
            result = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return result;
}
} // namespace qvtest
