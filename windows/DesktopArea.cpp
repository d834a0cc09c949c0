// The desktop's panels: built per program mode, laid out by bounds or anchors, drawn below the
// windows.
#include "windows/DesktopArea.h"

#include "desktop/MouseTargetList.h"
#include "desktop/RelativeRect.h"
#include "platform/ConsoleLog.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "windows/DesktopPanel.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"

#include <algorithm>

namespace
{
// Gives the field of r for a side index, for reading or assigning: 0 top, 1 bottom, 2 left, and
// any other value, including -1, the right edge.
int& Edge(RECT& r, int edge)
{
    switch (edge)
    {
    case CDesktopPanel::Top:
        return r.top;
    case CDesktopPanel::Bottom:
        return r.bottom;
    case CDesktopPanel::Left:
        return r.left;
    default:
        return r.right;
    }
}

// Finds the first panel in definition order with this name that has a window, so a panel of
// another mode, or whose window closed, cannot be a target.
const CDesktopPanel* TargetPanel(const std::string& name)
{
    for (const auto& panel : DesktopPanels())
        if (panel->name == name && panel->window)
            return panel.get();
    return nullptr;
}

// Settles one direction from its two anchors and the static size; false when it cannot.
bool Settle(const CDesktopPanel& panel, int first, int second, int size, int& low, int& high)
{
    const bool lowDefined = panel.anchors[size_t(first)].defined;
    const bool highDefined = panel.anchors[size_t(second)].defined;
    if (lowDefined && highDefined)
        return true;
    // Only one anchor is set here, since LayoutAnchored rejects a panel with none. A size below
    // zero, the -1 kept when the ruleset gave none, cannot fix the span.
    if (size < 0)
        return false;
    // A top of 10 with a static height of 50 gives a bottom of 60, and a bottom of 60 with the
    // same height gives a top of 10.
    if (highDefined)
        low = high - size;
    else
        high = low + size;
    return true;
}

// Needs a window. With announce set, the window hears of a size change only when one of its edges
// moved, so a layout that changes nothing fires nothing.
void PlaceWindow(CDesktopPanel& panel, bool announce)
{
    CWindowInstance& window = *panel.window;
    const RECT before = window.rect;
    window.rect = panel.rect;
    window.Layout(false, false);
    if (announce && (before.left != window.rect.left || before.top != window.rect.top ||
                     before.right != window.rect.right || before.bottom != window.rect.bottom))
        window.FireOnSizeChanged();
}

void LayoutAnchored(CDesktopPanel& panel, RECT desktop)
{
    const auto& a = panel.anchors;
    if (!a[CDesktopPanel::Top].defined && !a[CDesktopPanel::Bottom].defined)
    {
        LogConsoleMessage("No vertical anchor defined for panel", LogRuleset, LogError);
        return;
    }
    if (!a[CDesktopPanel::Left].defined && !a[CDesktopPanel::Right].defined)
    {
        LogConsoleMessage("No horizontal anchor defined for panel", LogRuleset, LogError);
        return;
    }
    if (panel.staticHeight >= 0 && a[CDesktopPanel::Top].defined && a[CDesktopPanel::Bottom].defined)
        LogConsoleMessage("Anchored panel static height ignored", LogRuleset, LogWarning);
    if (panel.staticWidth >= 0 && a[CDesktopPanel::Left].defined && a[CDesktopPanel::Right].defined)
        LogConsoleMessage("Anchored panel static width ignored", LogRuleset, LogWarning);
    // Side indices match the Side enum and the anchors array. An undefined side keeps its old
    // value until Settle writes it.
    for (int side = 0; side < 4; ++side)
    {
        const PanelAnchor& anchor = a[size_t(side)];
        if (!anchor.defined)
            continue;
        RECT from = desktop;
        if (!anchor.target.empty())
        {
            const CDesktopPanel* target = TargetPanel(anchor.target);
            if (!target)
            {
                LogConsoleMessage("Panel anchoring to uninitialized target panel", LogRuleset, LogError);
                continue;
            }
            // Takes the target's rect as it is now: a target laid out earlier in this pass gives
            // its new place, and a later one gives its previous place.
            from = target->rect;
        }
        // For example, a left anchor on a desktop right edge of 800 with offset -200 puts the
        // panel's left at 600.
        Edge(panel.rect, side) = Edge(from, anchor.edge) + anchor.offset;
    }
    const bool height = Settle(panel, CDesktopPanel::Top, CDesktopPanel::Bottom, panel.staticHeight,
                               panel.rect.top, panel.rect.bottom);
    const bool width = Settle(panel, CDesktopPanel::Left, CDesktopPanel::Right, panel.staticWidth,
                              panel.rect.left, panel.rect.right);
    if (!height || !width)
    {
        LogConsoleMessage("Dynamic panel sizes not allowed", LogRuleset, LogError);
        return;
    }
    PlaceWindow(panel, true);
}
} // namespace

void CDesktopArea::BuildForMode(int programMode)
{
    // The mode is clamped to 0..2 and used as a shift, so mode 1 gives 2, the value of
    // PanelModeClient, and anything above 2 gives 4.
    const unsigned bit = 1u << std::clamp(programMode, 0, 2);
    for (const auto& panel : DesktopPanels())
    {
        if (!(panel->modes & bit) || panel->window)
            continue;
        const auto* windowClass = TheAssetManager().WindowClasses().FindObject<CWindowClass>(panel->className);
        if (!windowClass)
            continue;
        auto* window = new CWindowInstance(windowClass, true);
        panel->window = window;
        panel->AddChild(window);
        window->Init(nullptr, false);
        // DetachWindow clears panel->window when the window leaves its panel, so only a panel
        // still holding its window after Init joins the desktop's children.
        if (panel->window)
            AddChild(panel.get());
    }
    // Behind every window: the panels are drawn below the windows, and a pinned modal window
    // must stay the front entry.
    MouseTargets().RemoveMouseTarget(this);
    MouseTargets().AppendMouseTarget(this);
    LayoutPanels();
}

void CDesktopArea::LayoutPanels()
{
    const RECT desktop = rect;
    // A copy of the child list is walked, so children added or removed while a window lays out or
    // answers a size change do not disturb the loop. Each child is taken to be a panel, the only
    // kind this file adds.
    for (IMouseTarget* child : std::vector<IMouseTarget*>(children))
    {
        auto* panel = static_cast<CDesktopPanel*>(child);
        if (!panel->window)
            continue;
        if (panel->fixedBounds)
        {
            panel->rect = ResolveRelativeRect(desktop, panel->bounds);
            PlaceWindow(*panel, false);
        }
        else
            LayoutAnchored(*panel, desktop);
    }
}

void CDesktopArea::DrawPanels(CGraphics& graphics)
{
    const RECT& clip = graphics.GetDirtyRect();
    for (const auto& panel : DesktopPanels())
    {
        CWindowInstance* window = panel->window;
        if (!window)
            continue;
        const RECT& r = window->rect;
        // The overlap with the dirty rect is strict: a window whose right edge equals the dirty
        // rect's left edge is skipped. Later panels are drawn over earlier ones.
        if (r.left < clip.right && r.right > clip.left && r.top < clip.bottom && r.bottom > clip.top)
            window->Draw(graphics, nullptr);
    }
}

void CDesktopArea::DetachWindow(CWindowInstance* window)
{
    for (const auto& panel : DesktopPanels())
        if (panel->window == window)
        {
            panel->window = nullptr;
            panel->RemoveChild(window);
            RemoveChild(panel.get());
        }
}

IMouseTarget* CDesktopArea::HitTest(int x, int y)
{
    // Returns the first hit in definition order that is not the panel itself, so a panel's empty
    // area falls through. The desktop itself is never returned.
    for (const auto& panel : DesktopPanels())
        if (IMouseTarget* hit = panel->HitTest(x, y); hit && hit != panel.get())
            return hit;
    return nullptr;
}

CDesktopArea& DesktopArea()
{
    static CDesktopArea desktop;
    return desktop;
}

void CloseDesktopPanelWindows()
{
    for (const auto& panel : DesktopPanels())
        if (CWindowInstance* window = panel->window)
            window->Close(false, true, false); // forced: a soft-close class would only minimise
    // The desktop stays off the mouse targets until BuildForMode appends it again.
    MouseTargets().RemoveMouseTarget(&DesktopArea());
}

void DestroyDesktopPanels()
{
    CloseDesktopPanelWindows();
    DesktopPanels().clear();
}
