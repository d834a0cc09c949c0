// The generic control.
#include "windows/GenericControl.h"

#include "database/DataNode.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <lua.hpp>

CGenericControl::CGenericControl(CControlWindow* window) : CWindowControl(window) {}

CGenericControl::~CGenericControl()
{
    ReleaseScriptTable();
}

int CGenericControl::ReadDefinition(CDataNode* definition, CDataBaseNode*)
{
    ReadName(definition);
    ReadParameters(definition);
    // An icon element switches the icon on at once, but only its name is stored here; the bitmap
    // itself is looked up by that name on the first draw. The name comes from the element's text,
    // or from its name attribute when there is no text, and is cut to kMaxName.
    if (CDataNode* icon = definition ? definition->FindChild("icon") : nullptr)
    {
        const char* text = icon->GetText() ? icon->GetText() : icon->GetAttribute("name");
        iconName = qv::xmlvalues::Cut(text, kMaxName);
        hasIcon = true;
    }
    // An iconcolor element without text leaves iconColour at its default of opaque white,
    // 0xFFFFFFFF.
    if (CDataNode* colour = definition ? definition->FindChild("iconcolor") : nullptr)
        if (colour->GetText())
            iconColour = ParseTintColour(colour->GetText());
    if (Window())
        Window()->AddControl(this);
    return 0;
}

void CGenericControl::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CGenericControl::ScriptSetIcon>("setIcon"),
        ScriptMethod<&CGenericControl::ScriptSetColor>("setColor"),
    };
    RegisterMethodList(L, methods);
}

void CGenericControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    // The bitmap lookup happens lazily here. A failed lookup leaves m_icon null, so it is tried
    // again on each draw and nothing is drawn until it succeeds.
    if (hasIcon && !m_icon)
        m_icon = FindRulesetIcon(iconName);
    if (hasIcon && m_icon)
    {
        const int w = m_icon->GetWidth(), h = m_icon->GetHeight();
        const int W = rect.right - rect.left, H = rect.bottom - rect.top;
        // An icon that fits inside the control is drawn at its own size, centred.
        if (w <= W && h <= H)
        {
            POINT at = CentredInControl(*this, w, h);
            graphics.DrawBitmap(m_icon, at.x, at.y, iconColour, clip);
        }
        else
        {
            // An icon that is too big is scaled by the smaller of the two ratios, keeping its
            // aspect and leaving a 2-pixel margin. Example: a 34x18 control and a 64x32 icon give
            // s = min(32/64, 16/32) = 0.5. The icon is then drawn at 32x16 with offsets (32-32)/2
            // = 0 and (16-16)/2 = 0. The cap at 1 stops the icon from ever growing.
            float s = std::min(float(W - 2) / float(w), float(H - 2) / float(h));
            if (s >= 1.0f)
                s = 1.0f;
            POINT origin = GetScreenPosition();
            const int x = origin.x + int((float(W - 2) - float(w) * s)) / 2;
            const int y = origin.y + int((float(H - 2) - float(h) * s)) / 2;
            graphics.DrawBitmapScaled(m_icon, x, y, s, iconColour, clip);
        }
    }
    POINT origin = GetScreenPosition();
    // Widgets get the control's own size, placed at its screen position.
    RECT host{origin.x, origin.y, origin.x + (rect.right - rect.left), origin.y + (rect.bottom - rect.top)};
    DrawWidgets(graphics, host, clip);
}

int CGenericControl::ScriptSetIcon(lua_State* L)
{
    // A string only takes effect when a ruleset icon of that name exists; an unknown name keeps
    // the current icon. Any other argument type, nil included, removes the icon.
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        std::string name = lua_tostring(L, 1);
        if (CBitmap* icon = FindRulesetIcon(name))
        {
            iconName = qv::xmlvalues::Cut(name.c_str(), kMaxName);
            m_icon = icon;
            hasIcon = true;
        }
    }
    else
    {
        hasIcon = false;
        m_icon = nullptr;
        iconName.clear();
    }
    Invalidate();
    return 0;
}

int CGenericControl::ScriptSetColor(lua_State* L)
{
    // A non-string argument puts the tint back to opaque white, the same as the field's default.
    iconColour = lua_type(L, 1) == LUA_TSTRING ? ParseTintColour(lua_tostring(L, 1)) : 0xFFFFFFFFu;
    Invalidate();
    return 0;
}
