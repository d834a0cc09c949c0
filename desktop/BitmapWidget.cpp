// The icon widget.
#include "desktop/BitmapWidget.h"

#include "desktop/WidgetContainer.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/ParseColor.h"
#include "ruleset/AssetManager.h"

#include <cstdio>
#include <lua.hpp>

void CBitmapWidget::DrawContent(CGraphics& graphics, const RECT& content, const RECT* clip)
{
    // Without an icon nothing is drawn; when the tint is off, opaque white 0xFFFFFFFF goes to
    // DrawBitmap in its place.
    if (m_bitmap)
        graphics.DrawBitmap(m_bitmap, content.left, content.top, m_tinted ? m_tint : 0xFFFFFFFFu, clip);
}

SIZE CBitmapWidget::GetSize() const
{
    // With no icon the size is empty, so the widget takes no room.
    return m_bitmap ? SIZE{m_bitmap->GetWidth(), m_bitmap->GetHeight()} : SIZE{};
}

void CBitmapWidget::SetBitmap(const char* iconName)
{
    m_bitmap = (iconName && *iconName) ? TheAssetManager().Icons().FindObject<CBitmap>(iconName) : nullptr;
}

void CBitmapWidget::RegisterMethods(lua_State* L)
{
    // The base class's script methods go in first, then this widget's four.
    CWidgetBase::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CBitmapWidget::ScriptSetBitmap>("setBitmap"),
        ScriptMethod<&CBitmapWidget::ScriptGetBitmap>("getBitmap"),
        ScriptMethod<&CBitmapWidget::ScriptGetBitmapName>("getBitmapName"),
        ScriptMethod<&CBitmapWidget::ScriptSetColor>("setColor"),
    };
    RegisterMethodList(L, methods);
}

int CBitmapWidget::ScriptSetBitmap(lua_State* L)
{
    // Nil or no argument clears the icon; any other value that Lua cannot turn into a string
    // raises a Lua error from luaL_checkstring.
    SetBitmap(lua_isnoneornil(L, 1) ? nullptr : luaL_checkstring(L, 1));
    // The container repaints, so the new icon, or its absence, shows at once.
    Container().Invalidate();
    return 0;
}

int CBitmapWidget::ScriptGetBitmap(lua_State* L)
{
    if (m_bitmap)
        m_bitmap->PushScriptObject();
    else
        lua_pushnil(L);
    return 1;
}

int CBitmapWidget::ScriptGetBitmapName(lua_State* L)
{
    lua_pushstring(L, m_bitmapName.c_str());
    return 1;
}

int CBitmapWidget::ScriptSetColor(lua_State* L)
{
    // Only a string turns the tint on; nil, a number or anything else turns it off.
    if (lua_type(L, 1) == LUA_TSTRING)
        SetTint(true, ParseOpaqueColor(lua_tostring(L, 1)));
    else
        SetTint(false, 0);
    return 0;
}
