// The common part of the widgets scripts put on window controls: frame, visibility,
// placement on the host (centre, an edge, a corner or a circle) with an offset, and the
// script methods every widget has.
#pragma once

#include "render/RenderTypes.h"
#include "script/ScriptBase.h"

#include <string>

class CBitmapFrame;
class CGraphics;
class CWidgetContainer;

class CWidgetBase : public CScriptBase
{
public:
    static constexpr size_t kMaxFrameName = 255;
    // Placement bits; 0 is the centre.
    enum Placement : int
    {
        kTop = 1,
        kLeft = 2,
        kRight = 4,
        kBottom = 8,
    };

    // Joins the container's list at the end.
    CWidgetBase(std::string typeName, CWidgetContainer& container);
    ~CWidgetBase() override;

    virtual void DrawContent(CGraphics& graphics, const RECT& content, const RECT* clip) = 0;
    virtual SIZE GetSize() const = 0;
    void Draw(CGraphics& graphics, const RECT& host, const RECT* clip);

    // The content rectangle over a host rectangle.
    RECT ContentRect(const RECT& host) const;
    // The placement bits of the words in a text.
    static int PlacementOf(const char* text);

    bool IsVisible() const { return m_visible; }
    int GetPlacement() const { return m_placement; }
    POINT GetOffset() const { return m_offset; }
    void SetPlacement(int placement, POINT offset)
    {
        m_placement = placement;
        m_offset = offset;
    }
    void SetRadialPosition(int radius, int angle);
    void SetFrame(const std::string& name);
    const RECT& FrameMargins() const { return m_margins; }
    CWidgetContainer& Container() const { return m_container; }

protected:
    void RegisterMethods(lua_State* L) override;

private:
    int ScriptDestroy(lua_State* L);
    int ScriptGetSize(lua_State* L);
    int ScriptGetOffset(lua_State* L);
    int ScriptSetPosition(lua_State* L);
    int ScriptSetRadialPosition(lua_State* L);
    int ScriptSetFrame(lua_State* L);
    int ScriptSetVisible(lua_State* L);
    int ScriptIsVisible(lua_State* L);
    int ScriptBringToFront(lua_State* L);
    int ScriptSendToBack(lua_State* L);

    const CBitmapFrame* m_frame = nullptr;
    bool m_frameLooked = false;
    std::string m_frameName;
    RECT m_margins;
    bool m_visible = true;
    int m_placement = 0;
    POINT m_offset;
    CWidgetContainer& m_container;
};

// A script number as an int: truncated toward zero; non-finite numbers give 0 and the
// rest is held within the int range.
int ScriptNumberToInt(double number);
