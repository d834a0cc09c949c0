// The base of every control in a window: its rectangle and placement, the parameters all
// controls share (frames, drop types, tab targets, tooltip), its script table with the common
// methods, and the routing of mouse events to the control's script functions.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/WidgetContainer.h"
#include "script/ScriptBase.h"
#include "windows/ControlFrame.h"
#include "windows/ControlPlacement.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CControlWindow;
class CDataNode;
class CGraphics;

class CWindowControl : public IMouseTarget, public CWidgetContainer, public CScriptBase
{
public:
    static constexpr size_t kMaxName = 255;
    static constexpr size_t kMaxTooltipText = 1023;
    static constexpr unsigned kTooltipDelayMs = 1000;
    static constexpr unsigned kTooltipDefaultAlignment = 18; // bottom centre
    static constexpr uint64_t kDoubleClickMs = 500;

    // A control of the window, visible and enabled, with the window as its parent target.
    explicit CWindowControl(CControlWindow* window, std::string scriptTypeName = "windowcontrol");
    // Leaves the window's lists, releases the script table; the widgets go with the container.
    ~CWindowControl() override;

    // The `name` attribute; -1 when it is missing (the name stays empty).
    int ReadName(CDataNode* definition);
    // The parameters every control shares, then the script table. Returns 1.
    int ReadParameters(CDataNode* definition);

    // IMouseTarget
    unsigned GetTooltipDelay() const override { return tooltipDelay; }
    bool GetTooltip(TooltipContent& out) override;
    IMouseTarget* HitTest(int x, int y) override;
    POINT GetScreenPosition() const override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnMenuCommand(int command) override;
    void OnScriptMenuSelection(const std::vector<int>& path) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnHover(bool entering) override;
    void OnHoverMove(intptr_t point) override;
    void OnClosed() override { ReleaseScriptTable(); }

    // What control classes override.
    virtual void Draw(CGraphics& /*graphics*/, const RECT* /*clip*/) {}
    virtual SIZE GetPreferredSize(int /*availableWidth*/) const
    {
        return SIZE{rect.right - rect.left, rect.bottom - rect.top};
    }
    virtual void OnBoundsChanged(int /*flag*/) {}
    // A tab jump from another control gives it the keyboard focus (when it takes any).
    virtual void TakeFocus() {}
    // The control named by the next (or previous) tab target in the same window takes the
    // focus; nothing for an empty name or one that names no control.
    void FocusTabTarget(bool forward);
    // The window was shared with players.
    virtual void OnShared() {}
    // The window is closing: what the control holds open closes with it.
    virtual void OnWindowClosing() {}
    // The window moved by that much (controls that host windows move them along).
    virtual void OnWindowMoved(int /*dx*/, int /*dy*/) {}
    // What a scroller asks of its target: content size, position and visible size per axis.
    struct SScrollInfo
    {
        int contentWidth = 0, positionX = 0, viewWidth = 0;
        int contentHeight = 0, positionY = 0, viewHeight = 0;
    };
    virtual void GetScrollInfo(SScrollInfo& info) const
    {
        info = SScrollInfo{};
        info.contentWidth = info.viewWidth = rect.right - rect.left;
        info.contentHeight = info.viewHeight = rect.bottom - rect.top;
    }
    virtual void ScrollBy(int /*dx*/, int /*dy*/) {}
    virtual void EndScroll() {}
    virtual void Zoom(int /*step*/) {}

    // CWidgetContainer: repaints the window.
    void Invalidate() override;

    // Base and state frames (hover, then drop states) over the control, within the clip.
    void DrawFrames(CGraphics& graphics, const RECT* clip);
    // True when a drag is under way whose type is one of the drop types.
    bool AcceptsDragData() const;

    // The script table: created by ReadParameters, released with the control.
    void CreateScriptTable(CDataNode* definition);
    void ReleaseScriptTable();

    // Calls the function of that name in the control's script table with what push pushes
    // (it returns the count): -1 when there is none or it failed, else 1 for true, 0 otherwise.
    int CallScriptFunction(const char* function, const std::function<int(lua_State*)>& push = {});

    CControlWindow* Window() const { return m_window; }
    // The window lets go of a control that leaves it (destroyed by a script).
    void DetachFromWindow();

    uint64_t lastClickTime = 0;
    SControlFrame baseFrame, hoverFrame, dropHighlightFrame, dropHoverFrame;
    std::vector<std::string> dropTypes;
    std::string tabNext, tabPrevious;
    std::string tooltipText;
    POINT tooltipOffset;
    int tooltipAnchor = kTooltipAtPointer;
    unsigned tooltipAlignment = kTooltipDefaultAlignment;
    unsigned tooltipDelay = kTooltipDelayMs;
    int hoverCursor;
    std::string name;
    int kind = 0;
    CControlPlacement placement;

protected:
    void RegisterMethods(lua_State* L) override;

private:
    void ReadFrames(CDataNode* definition);
    void ReadTooltip(CDataNode* tooltip);
    // A packed main-window point relative to the control's top-left corner.
    POINT ControlPoint(intptr_t point) const;

    // Script methods.
    int ScriptIsVisible(lua_State* L);
    int ScriptSetVisible(lua_State* L);
    int ScriptIsEnabled(lua_State* L);
    int ScriptSetEnabled(lua_State* L);
    int ScriptSetTooltipText(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);
    int ScriptGetName(lua_State* L);
    int ScriptGetPosition(lua_State* L);
    int ScriptGetSize(lua_State* L);
    int ScriptSendToBack(lua_State* L);
    int ScriptBringToFront(lua_State* L);
    int ScriptDestroy(lua_State* L);
    int ScriptSetStaticBounds(lua_State* L);
    int ScriptSetAnchor(lua_State* L);
    int ScriptResetAnchor(lua_State* L);
    int ScriptSetAnchoredWidth(lua_State* L);
    int ScriptSetAnchoredHeight(lua_State* L);
    int ScriptSetFrame(lua_State* L);
    int ScriptSetStateFrame(lua_State* L);
    int ScriptSetHoverCursor(lua_State* L);
    int ScriptRegisterMenuItem(lua_State* L);
    int ScriptResetMenuItems(lua_State* L);
    int SetAnchoredSize(lua_State* L, int& size, const char* error);
    void RequestLayout();

    CControlWindow* m_window;
};
