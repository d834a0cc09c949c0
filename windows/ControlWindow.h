// What a window is for its controls: the owner of the control list (placing and drawing
// order), the lookup by name, and the layout pass that places every control by its static
// bounds or anchors, deferred until the outermost window is next drawn.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"
#include "render/RenderTypes.h"

#include <memory>
#include <string>
#include <vector>

class CRadialMenu;
class CWindowClass;
class CWindowControl;

class CControlWindow : public IMouseTarget
{
public:
    // Deepest chain of windows hosted by controls of windows that a layout request follows.
    static constexpr int kMaxHostingDepth = 64;
    // Most windows a chain of hosting controls (sub-windows, lists) nests below a window.
    static constexpr int kMaxHostedDepth = 8;

    explicit CControlWindow(const CWindowClass* windowClass);
    // Deletes the controls, last first.
    ~CControlWindow() override;

    const CWindowClass* GetClass() const { return m_class; }

    // Takes the control: it joins the end of the control list and the child targets.
    void AddControl(CWindowControl* control);
    // Lets go of a control without deleting it (the caller owns it again).
    void DetachControl(CWindowControl* control);
    const std::vector<CWindowControl*>& Controls() const { return m_controls; }
    // The control of exactly that name, or null.
    CWindowControl* FindControl(const std::string& name) const;
    // First in the list: placed and drawn first. Last: placed and drawn last.
    void SendControlToBack(CWindowControl* control);
    void BringControlToFront(CWindowControl* control);
    // A script destroyed a control: it leaves the window and its script table now, and is
    // deleted before the next layout or draw, when no script or message uses it any more.
    void DestroyControl(CWindowControl* control);
    // Deletes the controls destroyed since the last call.
    void DeleteDestroyedControls();

    // Flags the outermost window for a layout before it is next drawn.
    void RequestLayout();
    bool LayoutPending() const { return m_layoutPending; }
    // The deferred layout, run before drawing.
    void LayoutIfPending();
    // Places every control in list order; with firstLayout the window is sized to its content
    // and centred, with grow it only grows to hold its controls.
    void Layout(bool firstLayout, bool grow);

    // A window shown inside a control of another window (sub-window, list).
    void SetHostingControl(CWindowControl* host) { m_hostingControl = host; }
    CWindowControl* HostingControl() const { return m_hostingControl; }
    // The window whose layout also places this one (itself when not hosted).
    CControlWindow* OutermostWindow();
    // Whether the named control of this window may host windows of the class: not when the
    // class is already on the chain of windows that host this one (it would host itself
    // without end) or the chain is kMaxHostedDepth deep. A refusal is a Ruleset error that
    // names the chain.
    bool MayHost(const CWindowClass& windowClass, const std::string& controlName) const;

    // Window coordinates on screen.
    POINT Position() const { return POINT{rect.left, rect.top}; }
    bool minimized = false;
    RECT savedRect{0, 0, 0, 0};

    // Repaints the window.
    virtual void Invalidate();
    // Pushes the window's script object (nil without one).
    virtual void PushWindowScript();
    // The window's own radial menu, or null.
    virtual std::unique_ptr<CRadialMenu> BuildWindowMenu() { return nullptr; }
    // The main window's client area the first layout centres in.
    virtual RECT ClientRect() const;

    // Controls are in window coordinates: the point is moved into them.
    IMouseTarget* HitTest(int x, int y) override;
    void OnChildDestroyed(IMouseTarget* child) override;

private:
    void PlaceByStaticBounds(CWindowControl& control, RECT& working, bool sizeToContent, bool& grewWindow);
    void PlaceByAnchors(CWindowControl& control, RECT& working, bool grow);
    void ClampToClass(RECT& working) const;

    const CWindowClass* m_class;
    std::vector<CWindowControl*> m_controls;
    std::vector<std::unique_ptr<CWindowControl>> m_destroyed;
    CWindowControl* m_hostingControl = nullptr;
    bool m_layoutPending = false;
};
