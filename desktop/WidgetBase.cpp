// The common part of every widget: placement, frame and the common script methods.
#include "desktop/WidgetBase.h"

#include "desktop/WidgetContainer.h"
#include "render/BitmapFrame.h"
#include "ruleset/AssetManager.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <lua.hpp>

int ScriptNumberToInt(double number)
{
    // NaN and the infinities give 0.
    if (!std::isfinite(number))
        return 0;
    // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2. The range is checked before
    // the cast because converting an out-of-range double to int is undefined.
    number = std::trunc(number);
    if (number <= INT_MIN)
        return INT_MIN;
    if (number >= INT_MAX)
        return INT_MAX;
    return static_cast<int>(number);
}

CWidgetBase::CWidgetBase(std::string typeName, CWidgetContainer& container)
    : CScriptBase(std::move(typeName)), m_container(container)
{
    // The widget is in the container's list from construction on, and the container deletes it in
    // its destructor.
    container.Add(this);
}

CWidgetBase::~CWidgetBase()
{
    // The script object is also let go here, for widgets deleted by the container rather than by
    // destroy.
    ReleaseScriptObject();
}

int CWidgetBase::PlacementOf(const char* text)
{
    if (!text)
        return 0;
    int placement = 0;
    // The words are matched as substrings anywhere in the text, so "topleft" and "top left" both
    // give kTop|kLeft, and text with none of the words gives 0, the centre.
    if (std::strstr(text, "top"))
        placement |= kTop;
    if (std::strstr(text, "left"))
        placement |= kLeft;
    if (std::strstr(text, "right"))
        placement |= kRight;
    if (std::strstr(text, "bottom"))
        placement |= kBottom;
    return placement;
}

RECT CWidgetBase::ContentRect(const RECT& host) const
{
    const SIZE size = GetSize();
    // The content rectangle is centred on the host's centre; >> 1 halves the coordinates, rounding
    // toward minus infinity for negative values.
    const int cx = (host.left + host.right) >> 1, cy = (host.top + host.bottom) >> 1;
    RECT r{-(size.cx >> 1) + cx, -(size.cy >> 1) + cy, 0, 0};
    r.right = r.left + size.cx;
    r.bottom = r.top + size.cy;
    const int halfWidth = host.Width() >> 1, halfHeight = host.Height() >> 1;
    // Right takes precedence over left, and bottom over top. A half-host shift moves the content's
    // centre onto that edge: for a 200-wide host, kLeft gives dx -100. The offset is then added.
    int dx = (m_placement & kRight) ? halfWidth : (m_placement & kLeft) ? -halfWidth : 0;
    int dy = (m_placement & kBottom) ? halfHeight : (m_placement & kTop) ? -halfHeight : 0;
    dx += m_offset.x;
    dy += m_offset.y;
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

void CWidgetBase::SetRadialPosition(int radius, int angle)
{
    // In single precision, as the turn is given: a quarter turn is exactly 1 to the right.
    const float a = static_cast<float>(angle) * 6.2831855f / 100.0f;
    // The placement bits are cleared so that the radial offset is measured from the host's centre.
    // The angle is in hundredths of a turn: 0 gives (0, -radius), directly above the centre.
    m_placement = 0;
    m_offset = POINT{ScriptNumberToInt(std::sin(a) * static_cast<float>(radius)),
                     ScriptNumberToInt(-std::cos(a) * static_cast<float>(radius))};
}

void CWidgetBase::SetFrame(const std::string& name)
{
    // The pointer and the flag are reset so the next Draw looks up the new name; an empty name
    // draws no frame.
    m_frameName = name.substr(0, kMaxFrameName);
    m_frame = nullptr;
    m_frameLooked = false;
}

void CWidgetBase::Draw(CGraphics& graphics, const RECT& host, const RECT* clip)
{
    if (!m_visible)
        return;
    const RECT r = ContentRect(host);
    if (!m_frameName.empty())
    {
        // m_frameLooked is set only when the lookup succeeds, so a missing frame is looked up
        // again on every draw.
        if (!m_frameLooked)
        {
            m_frame = TheAssetManager().Frames().FindObject<CBitmapFrame>(m_frameName);
            m_frameLooked = m_frame != nullptr;
        }
        if (m_frame)
            m_frame->Draw(graphics,
                          RECT{r.left - m_margins.left, r.top - m_margins.top, r.right + m_margins.right,
                               r.bottom + m_margins.bottom},
                          0xFFFFFFFFu, clip);
    }
    DrawContent(graphics, r, clip);
}

void CWidgetBase::RegisterMethods(lua_State* L)
{
    // destroy and __gc share one handler, so collecting the script object deletes the widget as
    // well.
    static const CScriptMethod methods[] = {
        ScriptMethod<&CWidgetBase::ScriptDestroy>("destroy"),
        ScriptMethod<&CWidgetBase::ScriptDestroy>("__gc"),
        ScriptMethod<&CWidgetBase::ScriptGetSize>("getSize"),
        ScriptMethod<&CWidgetBase::ScriptGetOffset>("getOffset"),
        ScriptMethod<&CWidgetBase::ScriptSetPosition>("setPosition"),
        ScriptMethod<&CWidgetBase::ScriptSetRadialPosition>("setRadialPosition"),
        ScriptMethod<&CWidgetBase::ScriptSetFrame>("setFrame"),
        ScriptMethod<&CWidgetBase::ScriptSetVisible>("setVisible"),
        ScriptMethod<&CWidgetBase::ScriptIsVisible>("isVisible"),
        ScriptMethod<&CWidgetBase::ScriptBringToFront>("bringToFront"),
        ScriptMethod<&CWidgetBase::ScriptSendToBack>("sendToBack"),
    };
    RegisterMethodList(L, methods);
}

int CWidgetBase::ScriptDestroy(lua_State*)
{
    // The script object goes first: nothing reaches the widget once it is deleted.
    ReleaseScriptObject();
    // The widget leaves the list before it is deleted, so the container never draws or deletes it
    // again. After delete this, no member may be touched.
    m_container.Remove(this);
    m_container.Invalidate();
    delete this;
    return 0;
}

int CWidgetBase::ScriptGetSize(lua_State* L)
{
    SIZE size = GetSize();
    lua_pushinteger(L, size.cx);
    lua_pushinteger(L, size.cy);
    return 2;
}

int CWidgetBase::ScriptGetOffset(lua_State* L)
{
    lua_pushinteger(L, m_offset.x);
    lua_pushinteger(L, m_offset.y);
    return 2;
}

int CWidgetBase::ScriptSetPosition(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const int x = ScriptNumberToInt(luaL_checknumber(L, 2));
    const int y = ScriptNumberToInt(luaL_checknumber(L, 3));
    SetPlacement(PlacementOf(text), POINT{x, y});
    return 0;
}

int CWidgetBase::ScriptSetRadialPosition(lua_State* L)
{
    const int radius = ScriptNumberToInt(luaL_checknumber(L, 1));
    const int angle = ScriptNumberToInt(luaL_checknumber(L, 2));
    SetRadialPosition(radius, angle);
    return 0;
}

int CWidgetBase::ScriptSetFrame(lua_State* L)
{
    // With no argument the frame name is cleared and no frame is drawn; the margins are replaced
    // only when all four follow the name.
    SetFrame(lua_gettop(L) >= 1 ? luaL_checkstring(L, 1) : "");
    if (lua_gettop(L) >= 5)
        m_margins =
            RECT{ScriptNumberToInt(luaL_checknumber(L, 2)), ScriptNumberToInt(luaL_checknumber(L, 3)),
                 ScriptNumberToInt(luaL_checknumber(L, 4)), ScriptNumberToInt(luaL_checknumber(L, 5))};
    m_container.Invalidate();
    return 0;
}

int CWidgetBase::ScriptSetVisible(lua_State* L)
{
    // Without this check, lua_toboolean would read a missing argument as false and hide the widget
    // without any error.
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Missing argument in call to setVisible");
    m_visible = lua_toboolean(L, 1) != 0;
    m_container.Invalidate();
    return 0;
}

int CWidgetBase::ScriptIsVisible(lua_State* L)
{
    lua_pushboolean(L, m_visible);
    return 1;
}

int CWidgetBase::ScriptBringToFront(lua_State*)
{
    m_container.BringToFront(this);
    return 0;
}

int CWidgetBase::ScriptSendToBack(lua_State*)
{
    m_container.SendToBack(this);
    return 0;
}
