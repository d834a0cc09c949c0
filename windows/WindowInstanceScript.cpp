// The script methods of a window ("windowinstance").
#include "database/DataBaseScriptBinding.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "windows/ScriptTables.h"
#include "windows/WindowClass.h"
#include "windows/WindowControl.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <lua.hpp>
#include <vector>

// Every entry ties a script-visible name to one member function of the window, and
// RegisterMethodList installs the table in the window's script object under those names.
void CWindowInstance::RegisterMethods(lua_State* L)
{
    static const CScriptMethod methods[] = {
        ScriptMethod<&CWindowInstance::ScriptGetDatabaseNode>("getDatabaseNode"),
        ScriptMethod<&CWindowInstance::ScriptGetClass>("getClass"),
        ScriptMethod<&CWindowInstance::ScriptCreateControl>("createControl"),
        ScriptMethod<&CWindowInstance::ScriptIsShared>("isShared"),
        ScriptMethod<&CWindowInstance::ScriptShare>("share"),
        ScriptMethod<&CWindowInstance::ScriptGetViewers>("getViewers"),
        ScriptMethod<&CWindowInstance::ScriptClose>("close"),
        ScriptMethod<&CWindowInstance::ScriptNotifyUpdate>("notifyUpdate"),
        ScriptMethod<&CWindowInstance::ScriptGetSize>("getSize"),
        ScriptMethod<&CWindowInstance::ScriptSetSize>("setSize"),
        ScriptMethod<&CWindowInstance::ScriptGetPosition>("getPosition"),
        ScriptMethod<&CWindowInstance::ScriptSetPosition>("setPosition"),
        ScriptMethod<&CWindowInstance::ScriptGetFrame>("getFrame"),
        ScriptMethod<&CWindowInstance::ScriptSetFrame>("setFrame"),
        ScriptMethod<&CWindowInstance::ScriptRegisterMenuItem>("registerMenuItem"),
        ScriptMethod<&CWindowInstance::ScriptResetMenuItems>("resetMenuItems"),
    };
    RegisterMethodList(L, methods);
}

int CWindowInstance::ScriptGetDatabaseNode(lua_State* L)
{
    CDataBaseScriptBinding::Instance().PushNode(L, m_node);
    return 1;
}

int CWindowInstance::ScriptGetClass(lua_State* L)
{
    // A window without a class reports an empty string rather than nil, so scripts always get a
    // string back.
    lua_pushstring(L, GetClass() ? GetClass()->name.c_str() : "");
    return 1;
}

int CWindowInstance::ScriptCreateControl(lua_State* L)
{
    // Anything that is not a string gives a null pointer. A closing window builds no control.
    // Scripts get nil when creation fails or the new control has no script object of its own.
    const char* tag = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    const char* name = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    CWindowControl* control = tag && name && !m_closing ? CreateControlFromScript(tag, name) : nullptr;
    if (control && control->HasScriptObject())
        control->PushScriptObject();
    else
        lua_pushnil(L);
    return 1;
}

int CWindowInstance::ScriptIsShared(lua_State* L)
{
    lua_pushboolean(L, shared);
    return 1;
}

int CWindowInstance::ScriptShare(lua_State* L)
{
    // Called with no arguments, the window is shared with every user on the host, or the host is
    // asked to share it on a client.
    const int count = lua_gettop(L);
    if (count == 0)
    {
        Share(nullptr);
        return 0;
    }
    // Only string arguments count. Names with no matching user, or no sender at all, are passed
    // over without an error.
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        if (lua_type(L, i) == LUA_TSTRING)
            names.emplace_back(lua_tostring(L, i));
    for (const std::string& name : names)
    {
        INetSender* sender = NetSender();
        if (CNetUser* user = sender ? sender->FindUser(name.c_str()) : nullptr)
            Share(user);
        // A share can start closing the window. Any names still left are then dropped, so a
        // closing window is never shared again.
        if (m_closing)
            break;
    }
    return 0;
}

int CWindowInstance::ScriptGetViewers(lua_State* L)
{
    std::vector<std::string> viewers = WindowStack().GetViewers(*this);
    // The viewer names go into a fresh array with indices 1 to n, in the order GetViewers returned
    // them.
    lua_createtable(L, int(viewers.size()), 0);
    for (size_t i = 0; i < viewers.size(); ++i)
    {
        lua_pushstring(L, viewers[i].c_str());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int CWindowInstance::ScriptClose(lua_State* L)
{
    // The first argument picks whether every user is told. The close is never forced, so a
    // soft-close class may stay open, and onClose still runs.
    Close(lua_toboolean(L, 1) != 0, false, false);
    return 0;
}

int CWindowInstance::ScriptNotifyUpdate(lua_State*)
{
    SetChanged();
    return 0;
}

int CWindowInstance::ScriptGetSize(lua_State* L)
{
    // A minimized window reports the size it had before minimizing, not the size of its collapsed
    // rectangle.
    const RECT& r = minimized ? savedRect : rect;
    lua_pushinteger(L, r.right - r.left);
    lua_pushinteger(L, r.bottom - r.top);
    return 2;
}

int CWindowInstance::ScriptSetSize(lua_State* L)
{
    // Missing arguments count as 0. Each number is converted to a pixel size by ScriptCoordinate
    // before SetSize clamps it.
    SetSize(CControlPlacement::ScriptCoordinate(luaL_optnumber(L, 1, 0)), CControlPlacement::ScriptCoordinate(luaL_optnumber(L, 2, 0)));
    return 0;
}

int CWindowInstance::ScriptGetPosition(lua_State* L)
{
    POINT at = GetScreenPosition();
    lua_pushinteger(L, at.x);
    lua_pushinteger(L, at.y);
    return 2;
}

int CWindowInstance::ScriptSetPosition(lua_State* L)
{
    // Scripts pass an absolute position but Move takes a delta, so the current position is
    // subtracted. For example, a window at (100, 50) asked for (120, 40) moves by (20, -10). The
    // old area is invalidated before the move and the new one after it, unless the move started
    // closing the window.
    POINT at = GetScreenPosition();
    const int x = CControlPlacement::ScriptCoordinate(luaL_optnumber(L, 1, 0)), y = CControlPlacement::ScriptCoordinate(luaL_optnumber(L, 2, 0));
    Invalidate();
    Move(x - at.x, y - at.y);
    if (!m_closing)
        Invalidate();
    return 0;
}

int CWindowInstance::ScriptGetFrame(lua_State* L)
{
    lua_pushstring(L, m_frameName.c_str());
    return 1;
}

int CWindowInstance::ScriptSetFrame(lua_State* L)
{
    // Only nil or a string is accepted; nil clears the frame name. The cached frame pointer is
    // dropped so it can no longer refer to the previous name's frame.
    if (lua_gettop(L) < 1 || !(lua_isnil(L, 1) || lua_type(L, 1) == LUA_TSTRING))
        return luaL_error(L, "Invalid parameter to setFrame");
    m_frameName = lua_isnil(L, 1) ? std::string() : std::string(lua_tostring(L, 1));
    m_frame = nullptr;
    Invalidate();
    return 0;
}

int CWindowInstance::ScriptRegisterMenuItem(lua_State* L)
{
    return RegisterScriptMenuItem(L, *this);
}

int CWindowInstance::ScriptResetMenuItems(lua_State*)
{
    ResetMenuItems();
    return 0;
}
