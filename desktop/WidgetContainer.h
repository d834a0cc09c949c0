// What every window control is for its widgets: the owner of the widgets in drawing order
// (the last on top), their drawing over the host's rectangle, and the host's script methods
// addBitmapWidget and addTextWidget.
#pragma once

#include "render/RenderTypes.h"
#include "script/ScriptMethod.h"

#include <span>
#include <vector>

class CGraphics;
class CWidgetBase;

class CWidgetContainer
{
public:
    CWidgetContainer() = default;
    CWidgetContainer(const CWidgetContainer&) = delete;
    CWidgetContainer& operator=(const CWidgetContainer&) = delete;
    // Deletes every widget (each first let go by the scripts).
    virtual ~CWidgetContainer();
    // The host repaints (a window control invalidates its window).
    virtual void Invalidate() = 0;

    void DrawWidgets(CGraphics& graphics, const RECT& host, const RECT* clip);
    // Appends a widget (never twice); the container owns it from now on.
    void Add(CWidgetBase* widget);
    // Takes a widget out of the list; the caller owns it again.
    void Remove(CWidgetBase* widget);
    void BringToFront(CWidgetBase* widget);
    void SendToBack(CWidgetBase* widget);
    const std::vector<CWidgetBase*>& Widgets() const { return m_widgets; }

    // The host's methods addBitmapWidget and addTextWidget, for the host's method table
    // (the host's script part must be the container too). Releasing the host's script
    // object clears them with the host's other methods.
    static std::span<const CScriptMethod> ScriptMethods();

private:
    static int ScriptAddBitmapWidget(lua_State* L);
    static int ScriptAddTextWidget(lua_State* L);

    std::vector<CWidgetBase*> m_widgets;
};
