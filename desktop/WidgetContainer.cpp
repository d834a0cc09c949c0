// The widgets of a window control.
#include "desktop/WidgetContainer.h"

#include "desktop/BitmapWidget.h"
#include "desktop/TextWidget.h"

#include <algorithm>
#include <lua.hpp>

namespace
{
// The container behind a host method, found like any method's object (none once the host let
// go of its script object).
CWidgetContainer* HostOf(lua_State* L)
{
    // The cast gives null when the method's object is not a container, and the callers then return
    // no values.
    return dynamic_cast<CWidgetContainer*>(scriptdetail::MethodObject(L));
}
} // namespace

CWidgetContainer::~CWidgetContainer()
{
    // Swapping first leaves m_widgets empty while the deletes run, so the list never holds a
    // deleted widget.
    std::vector<CWidgetBase*> widgets;
    widgets.swap(m_widgets);
    for (CWidgetBase* widget : widgets)
    {
        // No script may reach a widget that is about to go.
        widget->ReleaseScriptObject();
        delete widget;
    }
}

void CWidgetContainer::DrawWidgets(CGraphics& graphics, const RECT& host, const RECT* clip)
{
    // The widgets are drawn in list order, so the last one in the list ends up on top.
    for (CWidgetBase* widget : m_widgets)
        widget->Draw(graphics, host, clip);
}

void CWidgetContainer::Add(CWidgetBase* widget)
{
    // Null pointers and widgets already in the list are ignored.
    if (widget && std::find(m_widgets.begin(), m_widgets.end(), widget) == m_widgets.end())
        m_widgets.push_back(widget);
}

void CWidgetContainer::Remove(CWidgetBase* widget)
{
    // Every occurrence of the widget is erased; a widget that is not in the list changes nothing.
    m_widgets.erase(std::remove(m_widgets.begin(), m_widgets.end(), widget), m_widgets.end());
}

void CWidgetContainer::BringToFront(CWidgetBase* widget)
{
    auto it = std::find(m_widgets.begin(), m_widgets.end(), widget);
    if (it != m_widgets.end())
        std::rotate(it, it + 1, m_widgets.end());
}

void CWidgetContainer::SendToBack(CWidgetBase* widget)
{
    auto it = std::find(m_widgets.begin(), m_widgets.end(), widget);
    if (it != m_widgets.end())
        std::rotate(m_widgets.begin(), it, it + 1);
}

std::span<const CScriptMethod> CWidgetContainer::ScriptMethods()
{
    static const CScriptMethod methods[] = {
        {"addBitmapWidget", &CWidgetContainer::ScriptAddBitmapWidget},
        {"addTextWidget", &CWidgetContainer::ScriptAddTextWidget},
    };
    return methods;
}

int CWidgetContainer::ScriptAddBitmapWidget(lua_State* L)
{
    CWidgetContainer* host = HostOf(L);
    if (!host)
        return 0;
    // The constructor adds the widget to the host, which owns it from then on; a bitmap is set
    // only when exactly one argument is given.
    auto* widget = new CBitmapWidget(*host);
    if (lua_gettop(L) == 1)
        widget->SetBitmap(luaL_checkstring(L, 1));
    host->Invalidate();
    widget->PushScriptObject();
    return 1;
}

int CWidgetContainer::ScriptAddTextWidget(lua_State* L)
{
    CWidgetContainer* host = HostOf(L);
    if (!host)
        return 0;
    // Both arguments are checked before the widget is made, so a non-string argument raises the
    // script error without leaving a widget behind.
    const char* font = lua_gettop(L) >= 1 ? luaL_checkstring(L, 1) : nullptr;
    const char* text = lua_gettop(L) >= 2 ? luaL_checkstring(L, 2) : nullptr;
    auto* widget = new CTextWidget(*host);
    if (font)
        widget->SetFont(font);
    if (text)
        widget->SetText(text);
    host->Invalidate();
    // The one value returned is the new widget's script object.
    widget->PushScriptObject();
    return 1;
}
