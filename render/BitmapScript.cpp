// The script type "bitmap": scripts read a picture's pixels and size.
#include "render/Bitmap.h"

#include <cmath>
#include <lua.hpp>

// Each entry binds a script method name to a member function. The list is static, so it is built
// once and reused by every registration.
void CBitmap::RegisterMethods(lua_State* L)
{
    static const CScriptMethod methods[] = {
        ScriptMethod<&CBitmap::ScriptGetPixel>("getPixel"),
        ScriptMethod<&CBitmap::ScriptGetAlpha>("getAlpha"),
        ScriptMethod<&CBitmap::ScriptGetWidth>("getWidth"),
        ScriptMethod<&CBitmap::ScriptGetHeight>("getHeight"),
    };
    RegisterMethodList(L, methods);
}

// Reads the two numeric script arguments as 1-based coordinates and fills bgra with that pixel. It
// locks the picture only for the read, and only when the picture is not locked already. luaL_error
// raises a Lua error and does not return.
bool CBitmap::ScriptPixel(lua_State* L, const char* method, uint8_t bgra[4])
{
    if (lua_gettop(L) < 2 || lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER)
    {
        luaL_error(L, "Invalid argument(s) to %s", method);
        return false;
    }
    // Script coordinates start at 1: getPixel(1, 1) reads pixel (0, 0), and an argument of 3.7
    // truncates to index 2.
    double fx = std::trunc(lua_tonumber(L, 1) - 1);
    double fy = std::trunc(lua_tonumber(L, 2) - 1);
    // Compared as doubles: a huge or NaN coordinate never reaches an integer conversion.
    if (!(fx >= 0 && fx < m_width))
    {
        luaL_error(L, "X index out of bounds in a call to %s", method);
        return false;
    }
    if (!(fy >= 0 && fy < m_height))
    {
        luaL_error(L, "Y index out of bounds in a call to %s", method);
        return false;
    }
    int x = static_cast<int>(fx), y = static_cast<int>(fy);
    bool wasLocked = IsLocked();
    // A picture that cannot be locked reads as transparent black rather than raising an error.
    if (!wasLocked && !Lock(nullptr))
    {
        bgra[0] = bgra[1] = bgra[2] = bgra[3] = 0;
        return true;
    }
    GetPixel(bgra, x, y, true);
    if (!wasLocked)
        Unlock();
    return true;
}

int CBitmap::ScriptGetPixel(lua_State* L)
{
    uint8_t bgra[4];
    if (!ScriptPixel(L, "getPixel", bgra))
        return 0;
    lua_createtable(L, 0, 4);
    // GetPixel fills blue, green, red, alpha in that order, so r comes from index 2.
    lua_pushinteger(L, bgra[2]);
    lua_setfield(L, -2, "r");
    lua_pushinteger(L, bgra[1]);
    lua_setfield(L, -2, "g");
    lua_pushinteger(L, bgra[0]);
    lua_setfield(L, -2, "b");
    lua_pushinteger(L, bgra[3]);
    lua_setfield(L, -2, "a");
    return 1;
}

int CBitmap::ScriptGetAlpha(lua_State* L)
{
    uint8_t bgra[4];
    if (!ScriptPixel(L, "getAlpha", bgra))
        return 0;
    lua_pushinteger(L, bgra[3]);
    return 1;
}

int CBitmap::ScriptGetWidth(lua_State* L)
{
    lua_pushinteger(L, m_width);
    return 1;
}

int CBitmap::ScriptGetHeight(lua_State* L)
{
    lua_pushinteger(L, m_height);
    return 1;
}
