// The button control.
#include "windows/ButtonControl.h"

#include "database/DataNode.h"
#include "desktop/MouseTargetList.h"
#include "platform/ConsoleLog.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/ParseColor.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"
#include "windows/XmlValues.h"

#include <lua.hpp>


CButtonControl::CButtonControl(CControlWindow* window) : CWindowControl(window)
{
    kind = kKind;
}

// Drops the control's script table when the button is destroyed.
CButtonControl::~CButtonControl()
{
    ReleaseScriptTable();
}

// Always returns 0 and adds the button to its window, even when the name or icon data is missing.
// The pressed and hover names are read only when an icon node exists; each name is cut to
// kMaxName.
int CButtonControl::ReadDefinition(CDataNode* definition, CDataBaseNode*)
{
    ReadName(definition);
    ReadParameters(definition);
    CDataNode* icon = definition ? definition->FindChild("icon") : nullptr;
    const char* normal = icon ? icon->GetChildTextOrAttribute("normal") : nullptr;
    // A missing normal icon only logs a warning; the definition is still read and the button still
    // joins its window.
    if (!normal)
        LogConsoleMessage("Button control missing normal icon definition", LogRuleset, LogWarning);
    normalIcon = qv::xmlvalues::Cut(normal, kMaxName);
    if (icon)
    {
        pressedIcon = qv::xmlvalues::Cut(icon->GetChildTextOrAttribute("pressed"), kMaxName);
        hoverIcon = qv::xmlvalues::Cut(icon->GetChildTextOrAttribute("hover"), kMaxName);
    }
    if (Window())
        Window()->AddControl(this);
    return 0;
}

void CButtonControl::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CButtonControl::ScriptSetIcons>("setIcons"),
        ScriptMethod<&CButtonControl::ScriptSetColor>("setColor"),
    };
    RegisterMethodList(L, methods);
}

// Saves the Lua stack top first, so the object and field pushed here are removed whether or not
// onButtonPress is a function or the call fails.
void CButtonControl::Press()
{
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject())
        return;
    const int top = lua_gettop(L);
    PushScriptObject();
    lua_getfield(L, -1, "onButtonPress");
    if (lua_isfunction(L, -1))
        ScriptProtectedCall(L, 0, 0);
    lua_settop(L, top);
}

// The base handler gets first chance. Left or middle down arms the button. Any other message
// disarms it, and only a left or middle up repaints and fires Press.
MouseResult CButtonControl::OnMouseButton(uint32_t message, uint32_t keys, intptr_t point)
{
    MouseResult base = CWindowControl::OnMouseButton(message, keys, point);
    if (base != kMouseNoHandler)
        return base;
    if (message == qv::kWmLButtonDown || message == qv::kWmMButtonDown)
    {
        pressed = true;
        Invalidate();
        return 1;
    }
    pressed = false;
    if (message == qv::kWmLButtonUp || message == qv::kWmMButtonUp)
    {
        Invalidate();
        Press();
    }
    return 1;
}

// A handled base result is returned only for mouse moves, so a drag's closing message always
// reaches the press logic below. Moving outside while armed disarms the button. Any non-move
// message ends the drag and fires Press only if the pointer is inside.
MouseResult CButtonControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
    if (base != kMouseNoHandler && message == qv::kWmMouseMove)
        return base;
    const bool inside = PointInControl(*this, current);
    if (!inside && pressed)
    {
        pressed = false;
        Invalidate();
    }
    if (message == qv::kWmMouseMove)
        return 1;
    pressed = false;
    Invalidate();
    if (inside)
        Press();
    return 1;
}

void CButtonControl::Draw(CGraphics& graphics, const RECT* clip)
{
    // Icons are looked up on each draw until found, so a picture that appears later is still used.
    if (!m_normal)
        m_normal = FindRulesetIcon(normalIcon);
    if (!m_pressed)
        m_pressed = FindRulesetIcon(pressedIcon);
    if (!m_hover)
        m_hover = FindRulesetIcon(hoverIcon);
    DrawFrames(graphics, clip);
    if (!m_normal)
        return;
    CBitmap* picture = m_normal;
    // Pressed wins over hover, and hover is shown only while the pointer is over this control.
    // Otherwise the normal picture is used.
    if (pressed && m_pressed)
        picture = m_pressed;
    else if (!pressed && m_hover && MouseTargets().Hover() == this)
        picture = m_hover;
    POINT at = CentredInControl(*this, picture->GetWidth(), picture->GetHeight());
    // Without a colour set, the bitmap is drawn with an opaque white tint.
    graphics.DrawBitmap(picture, at.x, at.y, m_colourSet ? m_colour : 0xFFFFFFFFu, clip);
}

int CButtonControl::ScriptSetIcons(lua_State*)
{
    return 0;
}

int CButtonControl::ScriptSetColor(lua_State* L)
{
    // Any non-string argument, such as setColor(nil), clears the tint and restores the white
    // default.
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        m_colour = ParseTintColour(lua_tostring(L, 1));
        m_colourSet = true;
    }
    else
        m_colourSet = false;
    Invalidate();
    return 0;
}
