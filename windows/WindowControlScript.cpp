// The script methods every window control has.
#include "desktop/CursorId.h"
#include "desktop/RadialMenu.h"
#include "windows/ControlWindow.h"
#include "windows/ScriptTables.h"
#include "windows/WindowControl.h"

#include <cstring>
#include <lua.hpp>
#include <strings.h>
#include <vector>

namespace
{
// Table position is the index into placement.anchors: top 0, bottom 1, left 2, right 3.
const char* const kExactSides[] = {"top", "bottom", "left", "right"};

// Exact, case-sensitive match: "Top" or "top " gives -1, which setAnchor turns into an error and
// resetAnchor ignores.
int ExactSide(const char* text)
{
    for (int side = 0; side < 4; ++side)
        if (std::strcmp(text, kExactSides[side]) == 0)
            return side;
    return -1;
}

// Four numbers from index first on, into a growth rectangle; zero unless all four are numbers.
RECT GrowthArguments(lua_State* L, int first)
{
    // The four values sit at first..first+3: setFrame passes 2 and reads arguments 2 to 5, while
    // setStateFrame passes 3 because its first two arguments are the state and the frame name. A
    // call with only three numbers gets no growth at all, not partial growth.
    for (int i = 0; i < 4; ++i)
        if (lua_type(L, first + i) != LUA_TNUMBER)
            return RECT{0, 0, 0, 0};
    // Consecutive arguments fill left, top, right, bottom in that order, each converted through
    // ScriptCoordinate like every other coordinate these methods take.
    return RECT{CControlPlacement::ScriptCoordinate(lua_tonumber(L, first)), CControlPlacement::ScriptCoordinate(lua_tonumber(L, first + 1)),
                CControlPlacement::ScriptCoordinate(lua_tonumber(L, first + 2)), CControlPlacement::ScriptCoordinate(lua_tonumber(L, first + 3))};
}
} // namespace

void CWindowControl::RegisterMethods(lua_State* L)
{
    // Static, so the list is built once and shared by every control; the quoted strings are the
    // names scripts call.
    static const CScriptMethod methods[] = {
        ScriptMethod<&CWindowControl::ScriptIsVisible>("isVisible"),
        ScriptMethod<&CWindowControl::ScriptSetVisible>("setVisible"),
        ScriptMethod<&CWindowControl::ScriptIsEnabled>("isEnabled"),
        ScriptMethod<&CWindowControl::ScriptSetEnabled>("setEnabled"),
        ScriptMethod<&CWindowControl::ScriptSetTooltipText>("setTooltipText"),
        ScriptMethod<&CWindowControl::ScriptGetDatabaseNode>("getDatabaseNode"),
        ScriptMethod<&CWindowControl::ScriptGetName>("getName"),
        ScriptMethod<&CWindowControl::ScriptGetPosition>("getPosition"),
        ScriptMethod<&CWindowControl::ScriptGetSize>("getSize"),
        ScriptMethod<&CWindowControl::ScriptSendToBack>("sendToBack"),
        ScriptMethod<&CWindowControl::ScriptBringToFront>("bringToFront"),
        ScriptMethod<&CWindowControl::ScriptDestroy>("destroy"),
        ScriptMethod<&CWindowControl::ScriptSetStaticBounds>("setStaticBounds"),
        ScriptMethod<&CWindowControl::ScriptSetAnchor>("setAnchor"),
        ScriptMethod<&CWindowControl::ScriptResetAnchor>("resetAnchor"),
        ScriptMethod<&CWindowControl::ScriptSetAnchoredWidth>("setAnchoredWidth"),
        ScriptMethod<&CWindowControl::ScriptSetAnchoredHeight>("setAnchoredHeight"),
        ScriptMethod<&CWindowControl::ScriptSetFrame>("setFrame"),
        ScriptMethod<&CWindowControl::ScriptSetStateFrame>("setStateFrame"),
        ScriptMethod<&CWindowControl::ScriptSetHoverCursor>("setHoverCursor"),
        ScriptMethod<&CWindowControl::ScriptRegisterMenuItem>("registerMenuItem"),
        ScriptMethod<&CWindowControl::ScriptResetMenuItems>("resetMenuItems"),
    };
    // The control's own methods go in first, then the methods every widget container has.
    RegisterMethodList(L, methods);
    RegisterMethodList(L, CWidgetContainer::ScriptMethods());
}

void CWindowControl::RequestLayout()
{
    // Without a window the script setters still store their change; only the layout request is
    // skipped.
    if (m_window)
        m_window->RequestLayout();
}

int CWindowControl::ScriptIsVisible(lua_State* L)
{
    lua_pushboolean(L, visible != 0);
    return 1;
}

int CWindowControl::ScriptSetVisible(lua_State* L)
{
    // The value is read from the last argument, not the first: setVisible(true, false) hides the
    // control.
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Missing argument in call to setVisible");
    // Stored as 0 or 1. Unlike setEnabled, a layout is requested as well as a repaint.
    visible = lua_toboolean(L, lua_gettop(L)) ? 1 : 0;
    RequestLayout();
    Invalidate();
    return 0;
}

int CWindowControl::ScriptIsEnabled(lua_State* L)
{
    // The flag is kept as disabled, so isEnabled reports its negation.
    lua_pushboolean(L, disabled == 0);
    return 1;
}

int CWindowControl::ScriptSetEnabled(lua_State* L)
{
    // No argument means false: the slot above an empty stack holds whatever was there before.
    const int top = lua_gettop(L);
    // An explicit nil disables the control too, and like setVisible only the last argument counts.
    disabled = top >= 1 && lua_toboolean(L, top) ? 0 : 1;
    Invalidate();
    return 0;
}

int CWindowControl::ScriptSetTooltipText(lua_State* L)
{
    int top = lua_gettop(L);
    // lua_isstring also accepts numbers, so setTooltipText(5) sets "5". Any other type keeps the
    // old text but still repaints. Longer text is cut to kMaxTooltipText (1023) characters.
    if (top >= 1 && lua_isstring(L, top))
        tooltipText = std::string(lua_tostring(L, top)).substr(0, kMaxTooltipText);
    Invalidate();
    return 0;
}

int CWindowControl::ScriptGetDatabaseNode(lua_State* L)
{
    // A plain control has no record, so this always returns nil.
    lua_pushnil(L);
    return 1;
}

int CWindowControl::ScriptGetName(lua_State* L)
{
    lua_pushstring(L, name.c_str());
    return 1;
}

int CWindowControl::ScriptGetPosition(lua_State* L)
{
    // rect is in the window's coordinates (the window hit-tests its children with points shifted
    // by its own corner), so this is the offset inside the window.
    lua_pushinteger(L, rect.left);
    lua_pushinteger(L, rect.top);
    return 2;
}

int CWindowControl::ScriptGetSize(lua_State* L)
{
    lua_pushinteger(L, rect.right - rect.left);
    lua_pushinteger(L, rect.bottom - rect.top);
    return 2;
}

int CWindowControl::ScriptSendToBack(lua_State*)
{
    // Reordering happens only through the window; the layout request is made whether or not there
    // is one.
    if (m_window)
        m_window->SendControlToBack(this);
    RequestLayout();
    return 0;
}

int CWindowControl::ScriptBringToFront(lua_State*)
{
    if (m_window)
        m_window->BringControlToFront(this);
    RequestLayout();
    return 0;
}

int CWindowControl::ScriptDestroy(lua_State*)
{
    // The control stays alive until the window deletes it between messages; nothing of it is
    // touched here after this.
    if (m_window)
        m_window->DestroyControl(this);
    return 0;
}

int CWindowControl::ScriptSetStaticBounds(lua_State* L)
{
    // lua_type, not lua_isnumber, so a numeric string such as "10" is rejected. Setting static
    // bounds switches anchoring off until one of the anchor setters clears the flag again.
    for (int i = 1; i <= 4; ++i)
        if (lua_type(L, i) != LUA_TNUMBER)
            return luaL_error(L, "Invalid argument(s) to setStaticBounds");
    placement.x = CControlPlacement::ScriptCoordinate(lua_tonumber(L, 1));
    placement.y = CControlPlacement::ScriptCoordinate(lua_tonumber(L, 2));
    placement.w = CControlPlacement::ScriptCoordinate(lua_tonumber(L, 3));
    placement.h = CControlPlacement::ScriptCoordinate(lua_tonumber(L, 4));
    placement.hasStaticBounds = true;
    RequestLayout();
    return 0;
}

int CWindowControl::ScriptSetAnchor(lua_State* L)
{
    // Expected arguments: side, optional parent name, required edge, optional relation, optional
    // offset. Everything is type-checked before any field changes, so an error leaves the anchor
    // as it was.
    bool parentOk = lua_type(L, 2) == LUA_TSTRING || lua_isnoneornil(L, 2);
    bool relationOk = lua_type(L, 4) == LUA_TSTRING || lua_isnoneornil(L, 4);
    bool offsetOk = lua_type(L, 5) == LUA_TNUMBER || lua_isnoneornil(L, 5);
    if (lua_type(L, 1) != LUA_TSTRING || !parentOk || lua_type(L, 3) != LUA_TSTRING || !relationOk ||
        !offsetOk)
        return luaL_error(L, "Invalid argument(s) to setAnchor");
    const char* sideName = lua_tostring(L, 1);
    int side = ExactSide(sideName);
    if (side < 0)
        return luaL_error(L, "Invalid anchor point '%s' specified for setAnchor", sideName);
    // The side is marked set before the edge is parsed, so an edge name ParseAnchorEdge rejects
    // keeps the previous edge rather than failing the call.
    SControlAnchor& anchor = placement.anchors[side];
    anchor.set = true;
    // Nil or absent means an empty parent name; a longer name is cut to kMaxParentName.
    anchor.parent = lua_isstring(L, 2)
                        ? std::string(lua_tostring(L, 2)).substr(0, CControlPlacement::kMaxParentName)
                        : std::string();
    int edge = ParseAnchorEdge(lua_tostring(L, 3));
    if (edge >= 0)
        anchor.edge = edge;
    const char* relation = lua_isstring(L, 4) ? lua_tostring(L, 4) : nullptr;
    // Matched case-insensitively; anything else, nil included, falls back to "absolute".
    if (!(relation && (strcasecmp(relation, "relative") == 0 || strcasecmp(relation, "current") == 0)))
        relation = "absolute";
    anchor.SetRelation(relation);
    // A missing offset resets it to 0 rather than keeping the earlier one.
    anchor.offset = lua_type(L, 5) == LUA_TNUMBER ? CControlPlacement::ScriptCoordinate(lua_tonumber(L, 5)) : 0;
    placement.hasStaticBounds = false;
    RequestLayout();
    return 0;
}

int CWindowControl::ScriptResetAnchor(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "Invalid argument(s) to resetAnchor");
    // An unknown side name changes no anchor, yet static bounds are still cleared and a layout is
    // requested.
    int side = ExactSide(lua_tostring(L, 1));
    if (side >= 0)
        placement.anchors[side].set = false;
    placement.hasStaticBounds = false;
    RequestLayout();
    return 0;
}

int CWindowControl::SetAnchoredSize(lua_State* L, int& size, const char* error)
{
    // Only argument 1 counts. nil stores -1; no argument at all is LUA_TNONE, not LUA_TNIL, so
    // setAnchoredWidth() raises the error.
    if (lua_type(L, 1) == LUA_TNUMBER)
        size = CControlPlacement::ScriptCoordinate(lua_tonumber(L, 1));
    else if (lua_type(L, 1) == LUA_TNIL)
        size = -1;
    else
        return luaL_error(L, "%s", error);
    placement.hasStaticBounds = false;
    RequestLayout();
    return 0;
}

int CWindowControl::ScriptSetAnchoredWidth(lua_State* L)
{
    return SetAnchoredSize(L, placement.anchoredWidth, "Invalid argument(s) to setAnchoredWidth");
}

int CWindowControl::ScriptSetAnchoredHeight(lua_State* L)
{
    return SetAnchoredSize(L, placement.anchoredHeight, "Invalid argument(s) to setAnchoredHeight");
}

int CWindowControl::ScriptSetFrame(lua_State* L)
{
    // A missing or non-string name sets an empty frame name, and the growth is read from arguments
    // 2 to 5.
    std::string frame = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
    baseFrame.Set(frame, GrowthArguments(L, 2));
    Invalidate();
    return 0;
}

int CWindowControl::ScriptSetStateFrame(lua_State* L)
{
    SControlFrame* frame = nullptr;
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        const char* state = lua_tostring(L, 1);
        // Only these three exact, case-sensitive names select a frame; any other state is an error
        // before anything changes.
        if (std::strcmp(state, "hover") == 0)
            frame = &hoverFrame;
        else if (std::strcmp(state, "drophilight") == 0)
            frame = &dropHighlightFrame;
        else if (std::strcmp(state, "drophover") == 0)
            frame = &dropHoverFrame;
    }
    if (!frame)
        return luaL_error(L, "Invalid state parameter to setStateFrame");
    std::string name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    frame->Set(name, GrowthArguments(L, 3));
    Invalidate();
    return 0;
}

int CWindowControl::ScriptSetHoverCursor(lua_State* L)
{
    int top = lua_gettop(L);
    // A missing or non-string argument is ignored without error, and so are names other than
    // "arrow" and "hand"; "hand" selects kCursorGrab.
    if (top < 1 || lua_type(L, top) != LUA_TSTRING)
        return 0;
    const char* cursor = lua_tostring(L, top);
    if (std::strcmp(cursor, "arrow") == 0)
        hoverCursor = kCursorArrow;
    else if (std::strcmp(cursor, "hand") == 0)
        hoverCursor = kCursorGrab;
    return 0;
}

int CWindowControl::ScriptRegisterMenuItem(lua_State* L)
{
    // Argument checking and storage of the item are all done by RegisterScriptMenuItem.
    return RegisterScriptMenuItem(L, *this);
}

int CWindowControl::ScriptResetMenuItems(lua_State*)
{
    ResetMenuItems();
    return 0;
}
