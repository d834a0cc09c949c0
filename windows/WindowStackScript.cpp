// The script package "Interface" of the window stack.
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNodeScript.h"
#include "desktop/DesktopLighting.h"
#include "render/ParseColor.h"
#include "script/ScriptObject.h"
#include "script/ScriptPackageRegistry.h"
#include "windows/ControlPicture.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowSharing.h"
#include "windows/WindowStack.h"

#include <lua.hpp>

void CWindowStack::RegisterPackage()
{
    // The stack registers itself as the object behind its own script package.
    CScriptPackageRegistry::Instance().RegisterPackageObject(*this);
}

void CWindowStack::RegisterMethods(lua_State* L)
{
    // findPanel and createPanel both go to ScriptNothing, which pushes no result, so a script
    // reading their return value gets nil.
    static const CScriptMethod methods[] = {
        ScriptMethod<&CWindowStack::ScriptFindWindow>("findWindow"),
        ScriptMethod<&CWindowStack::ScriptOpenWindow>("openWindow"),
        ScriptMethod<&CWindowStack::ScriptRequestNewClientWindow>("requestNewClientWindow"),
        ScriptMethod<&CWindowStack::ScriptNothing>("findPanel"),
        ScriptMethod<&CWindowStack::ScriptNothing>("createPanel"),
        ScriptMethod<&CWindowStack::ScriptSetLighting>("setLighting"),
    };
    RegisterMethodList(L, methods);
}

void CWindowStack::DeclareEvents(lua_State* L)
{
    // These are the events the stack fires: onHotkeyActivated from FireOnHotkeyActivated,
    // onWindowOpened from OpenWindow and OpenWindowForNode, and onWindowClosed from RemoveWindow.
    for (const char* name : {"onHotkeyActivated", "onWindowOpened", "onWindowClosed"})
        DeclareEvent(L, name);
}

namespace
{
bool PushWindow(CWindowInstance* window)
{
    // A window whose onClose is running counts as gone here, just as FindWindow skips it.
    if (!window || window->IsClosing())
        return false;
    window->PushScriptObject();
    return true;
}
} // namespace

int CWindowStack::ScriptFindWindow(lua_State* L)
{
    // The first argument must really be a string: lua_type, unlike lua_isstring, rejects a number.
    if (lua_gettop(L) < 2 || lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "Invalid parameter(s) to findWindow");
    std::string className = lua_tostring(L, 1);
    CWindowInstance* window = nullptr;
    // A string second argument searches by record path, where an empty string finds the
    // record-less window. A database node searches by node, and any other type raises an error.
    if (lua_type(L, 2) == LUA_TSTRING)
        window = FindWindow(className, lua_tostring(L, 2));
    else if (GetScriptUserdataTypeName(L, 2) &&
             std::string(GetScriptUserdataTypeName(L, 2)) == CDataBaseNodeScript::kTypeName)
        window = FindWindowByNode(className, CDataBaseNodeScript::NodeArgument(L, 2));
    else
        return luaL_error(L, "Invalid parameter(s) to findWindow");
    // No window answers nil: a script may store or compare the result.
    if (!PushWindow(window))
        lua_pushnil(L);
    return 1;
}

int CWindowStack::ScriptOpenWindow(lua_State* L)
{
    if (lua_gettop(L) < 2 || lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "Invalid parameter(s) to openWindow");
    std::string className = lua_tostring(L, 1);
    CWindowInstance* window = nullptr;
    if (lua_type(L, 2) == LUA_TSTRING)
    {
        std::string path = lua_tostring(L, 2);
        // An open window is raised instead of opened again, so calling openWindow twice with the
        // same class and path leaves one window.
        window = FindWindow(className, path);
        if (window)
            BringToFront(window);
        else
            window = OpenWindow(className, path, nullptr, false);
    }
    else if (GetScriptUserdataTypeName(L, 2) &&
             std::string(GetScriptUserdataTypeName(L, 2)) == CDataBaseNodeScript::kTypeName)
    {
        CDataBaseNode* node = CDataBaseNodeScript::NodeArgument(L, 2);
        // A node argument that resolves to null is an error here, not a nil result.
        if (!node)
            return luaL_error(L, "Invalid databasenode reference to openWindow");
        window = FindWindowByNode(className, node);
        if (window)
            BringToFront(window);
        else
            window = OpenWindowForNode(className, node, false);
    }
    else
        return luaL_error(L, "Invalid parameter(s) to openWindow");
    // Gives nil when the class is unknown, every window is closing, the record's module cannot be
    // loaded, or the window closed itself during onInit or onWindowOpened.
    if (!PushWindow(window))
        lua_pushnil(L);
    return 1;
}

int CWindowStack::ScriptRequestNewClientWindow(lua_State* L)
{
    // Takes the last two arguments, not the first two. Called as ("x", "cls", "path"), it sends
    // "cls" and "path".
    const int top = lua_gettop(L);
    // Too few arguments, or ones that are not strings or numbers, make the call return silently
    // with no message sent.
    if (top < 2 || !lua_isstring(L, top - 1) || !lua_isstring(L, top))
        return 0;
    SendNewClientWindowRequest(lua_tostring(L, top - 1), lua_tostring(L, top));
    return 0;
}

int CWindowStack::ScriptNothing(lua_State*)
{
    return 0;
}

int CWindowStack::ScriptSetLighting(lua_State* L)
{
    // Read as the chat's lighting commands give them: 0xAARRGGBB, alpha as written.
    uint32_t colours[4];
    // Arguments 1 to 4 give the four colours. A missing or non-string argument is parsed from an
    // empty string.
    for (int i = 0; i < 4; ++i)
        colours[i] = SwapRedBlue(ParseColor(lua_isstring(L, i + 1) ? lua_tostring(L, i + 1) : ""));
    SetLightingColour(colours[0], colours[1], colours[2], colours[3]);
    return 0;
}
