// The base of everything on the desktop that takes mouse events: rectangle, children, hit
// test, tooltip, the event operations the routing calls, and the radial menu items scripts
// register on it.
#pragma once

#include "desktop/MouseResult.h"
#include "desktop/RadialMenuItem.h"
#include "render/RenderTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDragDropToken;
class CGraphics;
class CRadialMenu;

// Where a tooltip is anchored.
enum TooltipAnchor
{
    kTooltipAtPointer = 0,
    kTooltipAtTarget = 1,
    kTooltipOnDesktop = 2,
};

// Alignment bits of a tooltip box.
enum TooltipAlign : unsigned
{
    kTooltipHalfLeft = 2,
    kTooltipFullLeft = 4,
    kTooltipHalfUp = 8,
    kTooltipFullUp = 16,
};

struct TooltipContent
{
    std::string text;
    int anchor = kTooltipAtPointer;
    POINT offset;
    unsigned alignment = 0;
};

class IMouseTarget
{
public:
    static constexpr unsigned kDefaultTooltipDelayMs = 500;
    // The command value of an item a script registered; its choice reports the slot path.
    static constexpr int kScriptMenuItemCommand = 111111;

    IMouseTarget() = default;
    IMouseTarget(const IMouseTarget&) = delete;
    IMouseTarget& operator=(const IMouseTarget&) = delete;

    virtual double GetScale() const { return 1.0; }
    virtual unsigned GetTooltipDelay() const { return kDefaultTooltipDelayMs; }
    // True when the target has a tooltip now.
    virtual bool GetTooltip(TooltipContent& /*out*/) { return false; }
    // Clears every pointer of the input routing that names the target.
    virtual ~IMouseTarget();
    // The deepest target under the point (in the rectangle's coordinates), or null.
    virtual IMouseTarget* HitTest(int x, int y);
    virtual POINT GetScreenPosition() const { return POINT{rect.left, rect.top}; }
    virtual MouseResult OnMouseButton(uint32_t /*message*/, uint32_t /*keys*/, intptr_t /*point*/)
    {
        return 0;
    }
    virtual MouseResult OnMouseWheel(int /*notches*/, intptr_t /*point*/) { return 0; }
    virtual MouseResult OnDrag(uint32_t /*message*/, uint32_t /*keys*/, intptr_t /*press*/,
                               intptr_t /*current*/)
    {
        return 0;
    }
    virtual MouseResult OnDrop(uint32_t /*message*/, uint32_t /*keys*/, intptr_t /*point*/,
                               CDragDropToken* /*data*/)
    {
        return 0;
    }
    virtual void OnCaptureReleased() {}
    virtual void OnMenuCommand(int /*command*/) {}
    // The path of the chosen script item: the slot of every level from the top, from 0.
    virtual void OnScriptMenuSelection(const std::vector<int>& /*path*/) {}
    virtual std::unique_ptr<CRadialMenu> BuildRadialMenu() { return nullptr; }
    // A window brings itself to the front; the base passes it to the parent.
    virtual void Activate();
    virtual void OnChildDestroyed(IMouseTarget* /*child*/) {}
    virtual void OnHover(bool /*entering*/) {}
    virtual void OnHoverMove(intptr_t /*point*/) {}
    // Called when the target is closed during a message, before its deletion is deferred:
    // scripted targets release their script objects here.
    virtual void OnClosed() {}

    // Script menu items. The path is counted from 0; a slot outside 0-7 ends the walk.
    void RegisterMenuItem(const std::string& label, const std::string& iconName, const int* path, int depth);
    void ResetMenuItems() { menuItems.clear(); }
    bool HasMenuItems() const { return !menuItems.empty(); }
    // Adds one level of items to a menu (sub-levels as sub-menus).
    void AddScriptMenuItems(CRadialMenu& menu, const std::vector<RadialMenuItem>& level);

    // Children: hit testing asks them in this order (front first). Not owned.
    void AddChild(IMouseTarget* child);
    void RemoveChild(IMouseTarget* child);

    // Closed: marked for deletion after the message; hit tests skip it.
    bool IsClosed() const { return m_closed; }
    void MarkClosed() { m_closed = true; }

    std::vector<IMouseTarget*> children;
    RECT rect;
    IMouseTarget* parent = nullptr;
    int hovered = 0;
    int disabled = 0;
    int visible = 1;
    std::vector<RadialMenuItem> menuItems;

private:
    bool m_closed = false;
};
