// The control list of a window and its layout pass.
#include "windows/ControlWindow.h"

#include "desktop/KeyboardFocus.h"
#include "desktop/MouseTargetList.h"
#include "platform/ConsoleLog.h"
#include "render/DXCore.h"
#include "script/ScriptState.h"
#include "windows/WindowClass.h"
#include "windows/WindowControl.h"

#include <algorithm>
#include <lua.hpp>

namespace
{
int Width(const RECT& r)
{
    return r.right - r.left;
}
int Height(const RECT& r)
{
    return r.bottom - r.top;
}

// Floor of a half, also for negative values.
long long FloorHalf(long long value)
{
    // For -3 this gives -((3 + 1) / 2) = -2, the floor of -1.5, where plain -3 / 2 would truncate
    // toward zero to -1.
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// The edge of a rectangle by anchor edge number.
int EdgeOf(const RECT& r, int edge)
{
    switch (edge)
    {
    case kSideTop:
        return r.top;
    case kSideBottom:
        return r.bottom;
    case kSideLeft:
        return r.left;
    // Any edge number other than 0, 1 or 2 reads as the right edge.
    default:
        return r.right;
    }
}

// A control that cannot be placed takes no room and hides nothing.
void PlaceNowhere(CWindowControl& control)
{
    control.rect = RECT{0, 0, 0, 0};
    // The extent is emptied too, so a later control anchored to this one by extent also finds no
    // room.
    control.placement.extent = control.rect;
}
} // namespace

CControlWindow::CControlWindow(const CWindowClass* windowClass) : m_class(windowClass)
{
    rect = RECT{0, 0, 0, 0};
}

CControlWindow::~CControlWindow()
{
    // Each delete removes the control from m_controls through OnChildDestroyed, which is what lets
    // this loop end.
    while (!m_controls.empty())
        delete m_controls.back(); // leaves the list through OnChildDestroyed
    // Controls destroyed by scripts but not yet deleted are left the window already; clearing the
    // owners deletes them here.
    m_destroyed.clear();
}

void CControlWindow::AddControl(CWindowControl* control)
{
    // Null and a control already in the list are ignored, so each control appears once and is
    // added as a child once.
    if (!control || std::find(m_controls.begin(), m_controls.end(), control) != m_controls.end())
        return;
    m_controls.push_back(control);
    AddChild(control);
}

void CControlWindow::DetachControl(CWindowControl* control)
{
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), control), m_controls.end());
    RemoveChild(control);
}

void CControlWindow::OnChildDestroyed(IMouseTarget* child)
{
    m_controls.erase(std::remove(m_controls.begin(), m_controls.end(), child), m_controls.end());
    RemoveChild(child);
}

CWindowControl* CControlWindow::FindControl(const std::string& name) const
{
    // A linear walk in list order, so when two controls share a name the earlier one is found.
    for (CWindowControl* control : m_controls)
        if (control->name == name)
            return control;
    return nullptr;
}

void CControlWindow::SendControlToBack(CWindowControl* control)
{
    auto it = std::find(m_controls.begin(), m_controls.end(), control);
    if (it != m_controls.end())
        std::rotate(m_controls.begin(), it, it + 1);
}

void CControlWindow::BringControlToFront(CWindowControl* control)
{
    auto it = std::find(m_controls.begin(), m_controls.end(), control);
    if (it != m_controls.end())
        std::rotate(it, it + 1, m_controls.end());
}

void CControlWindow::DestroyControl(CWindowControl* control)
{
    // Null, an already closed control and a control of another window are ignored, so a second
    // destroy of the same control does nothing.
    if (!control || control->IsClosed() ||
        std::find(m_controls.begin(), m_controls.end(), control) == m_controls.end())
        return;
    // Marked first: what runs from here (onLoseFocus, a hosted window's onClose) finds it gone.
    control->MarkClosed();
    // The remaining controls are placed again, since some may have been anchored to this one.
    RequestLayout();
    KeyboardFocus().ReleaseFrom(*control);
    control->OnWindowClosing();
    control->ReleaseScriptTable();
    MouseTargets().OnMouseTargetDestroyed(control);
    control->DetachFromWindow();
    // Ownership passes to m_destroyed, so the memory outlives any script or message still on the
    // stack that refers to the control.
    m_destroyed.emplace_back(control);
}

void CControlWindow::DeleteDestroyedControls()
{
    std::vector<std::unique_ptr<CWindowControl>> destroyed;
    // Swapped into a local first, so m_destroyed is already empty while the destructors run; a
    // control destroyed by one of them is kept for the next call.
    destroyed.swap(m_destroyed);
}

CControlWindow* CControlWindow::OutermostWindow()
{
    CControlWindow* window = this;
    // The walk is bounded, so a loop of hosting controls cannot keep it going; a host that sits in
    // the same window also stops it.
    for (int depth = 0; depth < kMaxHostingDepth; ++depth)
    {
        CWindowControl* host = window->m_hostingControl;
        if (!host || !host->Window() || host->Window() == window)
            break;
        window = host->Window();
    }
    return window;
}

bool CControlWindow::MayHost(const CWindowClass& windowClass, const std::string& controlName) const
{
    // The chain from the outermost window down to the new one.
    std::vector<const CWindowClass*> chain;
    bool repeats = false;
    // The chain is built outermost first and holds at most kMaxHostedDepth + 1 windows, enough to
    // show why a request is refused.
    for (const CControlWindow* window = this; window && int(chain.size()) <= kMaxHostedDepth;)
    {
        chain.insert(chain.begin(), window->m_class);
        repeats = repeats || window->m_class == &windowClass;
        CWindowControl* host = window->m_hostingControl;
        window = host && host->Window() != window ? host->Window() : nullptr;
    }
    // With kMaxHostedDepth 8, a window that is the eighth in its chain may not host another, since
    // the chain already holds 8.
    if (!repeats && int(chain.size()) < kMaxHostedDepth)
        return true;
    std::string names;
    for (const CWindowClass* link : chain)
        names += (link ? link->name : std::string("?")) + " > ";
    names += windowClass.name;
    LogConsoleFormat(LogRuleset, LogError,
                     "Could not host window class '%s' in control '%s': the chain %s %s",
                     windowClass.name.c_str(), controlName.c_str(), names.c_str(),
                     repeats ? "hosts a class inside itself" : "nests too deep");
    return false;
}

void CControlWindow::RequestLayout()
{
    // The flag goes on the outermost window because a hosted window's Layout hands the pass to the
    // outermost window anyway.
    OutermostWindow()->m_layoutPending = true;
}

void CControlWindow::LayoutIfPending()
{
    // Destroyed controls are deleted first, here between messages, before anything is placed or
    // drawn.
    DeleteDestroyedControls();
    if (m_layoutPending)
        Layout(false, false);
}

void CControlWindow::Invalidate()
{
    // A minimized window repaints the area it will come back to.
    RECT area = minimized ? savedRect : rect;
    CDXCore::Instance().Invalidate(&area);
}

void CControlWindow::PushWindowScript()
{
    if (lua_State* L = ScriptState())
        lua_pushnil(L);
}

RECT CControlWindow::ClientRect() const
{
    const CDXCore& core = CDXCore::Instance();
    return RECT{0, 0, core.ClientWidth(), core.ClientHeight()};
}

IMouseTarget* CControlWindow::HitTest(int x, int y)
{
    if (disabled || !visible || IsClosed())
        return nullptr;
    // The right and bottom edges are outside the window.
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
        return nullptr;
    // Children are tried in the order of the child list and the first hit wins; a window at (100,
    // 50) tests them at (20, 10) for the point (120, 60).
    for (IMouseTarget* child : children)
        if (IMouseTarget* hit = child->HitTest(x - rect.left, y - rect.top))
            return hit;
    return this;
}

void CControlWindow::ClampToClass(RECT& working) const
{
    if (!m_class)
        return;
    // The maximum is applied before the minimum, so the minimum wins when the two conflict: with
    // minimum 200, maximum 150 and a width of 300, the width ends at 200.
    long long width = Width(working), height = Height(working);
    if (width > m_class->maximumWidth)
        width = m_class->maximumWidth;
    if (width < m_class->minimumWidth)
        width = m_class->minimumWidth;
    if (height > m_class->maximumHeight)
        height = m_class->maximumHeight;
    if (height < m_class->minimumHeight)
        height = m_class->minimumHeight;
    working.right = ClampCoordinate(working.left + width);
    working.bottom = ClampCoordinate(working.top + height);
}

void CControlWindow::Layout(bool firstLayout, bool grow)
{
    // Cleared first, so a layout request made while this pass runs sets the flag again for a later
    // pass.
    m_layoutPending = false;
    // A hosted window is not placed on its own: the outermost window lays out the whole chain,
    // unless this is a grow pass.
    if (!grow && m_hostingControl)
    {
        CControlWindow* outermost = OutermostWindow();
        if (outermost != this)
        {
            outermost->Layout(false, false);
            return;
        }
    }
    // A minimized window lays out its saved rectangle and writes the result back to it at the end.
    RECT working = minimized ? savedRect : rect;
    ClampToClass(working);
    // Only the first layout of a class without a placement size fits the window to its content.
    const bool sizeToContent = firstLayout && !(m_class && m_class->hasPlacementSize);

    // A control's OnBoundsChanged may not change the list under the walk.
    std::vector<CWindowControl*> controls = m_controls;
    // Every control starts uncalculated, so an anchor to a control not yet placed in this pass
    // fails; list order is placing order.
    for (CWindowControl* control : controls)
        control->placement.calculated = false;
    bool grewWindow = false;
    for (CWindowControl* control : controls)
    {
        if (control->placement.hasStaticBounds)
            PlaceByStaticBounds(*control, working, sizeToContent, grewWindow);
        else
            PlaceByAnchors(*control, working, grow);
    }

    // When no static control grew the window, it is fitted to the largest right and bottom edges
    // of the visible controls. Outside grow this sets the size exactly, so it can also shrink;
    // with grow it only widens.
    if ((sizeToContent && !grewWindow) || grow)
    {
        int largestRight = 0, largestBottom = 0;
        for (CWindowControl* control : controls)
            if (control->visible)
            {
                largestRight = std::max(largestRight, int(control->rect.right));
                largestBottom = std::max(largestBottom, int(control->rect.bottom));
            }
        if (!grow || Width(working) < largestRight)
            working.right = ClampCoordinate((long long)working.left + largestRight);
        if (!grow || Height(working) < largestBottom)
            working.bottom = ClampCoordinate((long long)working.top + largestBottom);
    }

    if (firstLayout)
    {
        ClampToClass(working);
        if (!(m_class && m_class->hasPlacementSize) && !grow)
        {
            RECT client = ClientRect();
            // A window at left 0, 300 wide, in a client 800 wide moves by floor((0 + 800 - 300) /
            // 2) = 250, to 250..550.
            long long dx = FloorHalf((long long)client.left + client.right - Width(working));
            long long dy = FloorHalf((long long)client.top + client.bottom - Height(working));
            working = RECT{ClampCoordinate(working.left + dx), ClampCoordinate(working.top + dy),
                           ClampCoordinate(working.right + dx), ClampCoordinate(working.bottom + dy)};
        }
        // A class position replaces the centred position and keeps the size.
        if (m_class && m_class->hasPlacementPosition)
        {
            int width = Width(working), height = Height(working);
            working.left = m_class->positionX;
            working.top = m_class->positionY;
            working.right = ClampCoordinate((long long)working.left + width);
            working.bottom = ClampCoordinate((long long)working.top + height);
        }
    }
    if (minimized)
        savedRect = working;
    else
        rect = working;
    Invalidate();
}

void CControlWindow::PlaceByStaticBounds(CWindowControl& control, RECT& working, bool sizeToContent,
                                         bool& grewWindow)
{
    CControlPlacement& p = control.placement;
    // Negative w and h are margins from the right and bottom. With x 10, w -20 and a window 100
    // wide, 70 is offered; a preferred width of 90 needs 90 + 10 + 20 = 120, so the window grows
    // to 120.
    if (sizeToContent && control.visible)
    {
        long long rightMargin = p.w < 0 ? -(long long)p.w : 0;
        long long bottomMargin = p.h < 0 ? -(long long)p.h : 0;
        long long available = Width(working) - std::max(p.x, 0) - rightMargin;
        SIZE preferred = control.GetPreferredSize(ClampCoordinate(available));
        long long width = preferred.cx, height = preferred.cy;
        if (p.w > 0 && p.w > width)
            width = p.w;
        if (p.h > 0 && p.h > height)
            height = p.h;
        width += std::max(p.x, 0) + rightMargin;
        height += std::max(p.y, 0) + bottomMargin;
        if (Width(working) < width)
            working.right = ClampCoordinate(working.left + width);
        if (Height(working) < height)
            working.bottom = ClampCoordinate(working.top + height);
        ClampToClass(working);
        // The flag is set for every visible control here, grown or not, and this skips the content
        // fit in Layout.
        grewWindow = true;
    }
    // Bounds are resolved against the window as grown so far, so earlier controls saw a smaller
    // window.
    control.rect = p.ResolveStaticBounds(Width(working), Height(working));
    p.extent = control.rect;
    // An invisible control's extent shrinks to its top-left point, so controls anchored to it by
    // extent gain no room from it.
    if (!control.visible)
        p.extent = RECT{control.rect.left, control.rect.top, control.rect.left, control.rect.top};
    p.calculated = true;
    control.OnBoundsChanged(1);
}

void CControlWindow::PlaceByAnchors(CWindowControl& control, RECT& working, bool grow)
{
    CControlPlacement& p = control.placement;
    const SControlAnchor* a = p.anchors;
    const bool top = a[kSideTop].set, bottom = a[kSideBottom].set;
    const bool left = a[kSideLeft].set, right = a[kSideRight].set;
    // A control needs at least one vertical and one horizontal anchor; without them it takes no
    // room.
    if (!top && !bottom)
    {
        LogConsoleMessage("No vertical anchor defined", LogRuleset, LogError);
        PlaceNowhere(control);
        return;
    }
    if (!left && !right)
    {
        LogConsoleMessage("No horizontal anchor defined", LogRuleset, LogError);
        PlaceNowhere(control);
        return;
    }
    if (p.anchoredHeight >= 0 && top && bottom)
        LogConsoleMessage("Anchored control static height ignored", LogRuleset, LogWarning);
    if (p.anchoredWidth >= 0 && left && right)
        LogConsoleMessage("Anchored control static width ignored", LogRuleset, LogWarning);

    // Sides are held as long long so that edges plus offsets are clamped only once, when the
    // rectangle is built.
    long long side[4] = {control.rect.top, control.rect.bottom, control.rect.left, control.rect.right};
    CWindowControl* parents[4] = {nullptr, nullptr, nullptr, nullptr};
    bool placeable = true;
    for (int s = 0; s < 4; ++s)
    {
        const SControlAnchor& anchor = a[s];
        if (!anchor.set)
            continue;
        if (anchor.parent.empty())
        {
            // Top and left window edges are 0: with a 200-tall window, an anchor to its bottom
            // with offset -30 gives 170.
            long long windowEdge = anchor.edge == kSideBottom  ? Height(working)
                                   : anchor.edge == kSideRight ? Width(working)
                                                               : 0;
            side[s] = windowEdge + anchor.offset;
            continue;
        }
        CWindowControl* parent = FindControl(anchor.parent);
        if (!parent)
        {
            LogConsoleFormat(LogRuleset, LogError, "Control '%s' anchoring to an undefined control '%s'",
                             control.name.c_str(), anchor.parent.c_str());
            placeable = false;
            continue;
        }
        if (!parent->placement.calculated)
        {
            // Also a control anchored to itself or to a later control, so a cycle ends here.
            LogConsoleFormat(LogRuleset, LogError, "Control '%s' anchoring to uncalculated control '%s'",
                             control.name.c_str(), parent->name.c_str());
            placeable = false;
            continue;
        }
        parents[s] = parent;
        // An absolute anchor reads the parent's own rectangle; the others read its extent, which
        // relative children have already widened.
        const RECT& from = anchor.absolute ? parent->rect : parent->placement.extent;
        side[s] = (long long)EdgeOf(from, anchor.edge) + anchor.offset;
    }
    // Every failing anchor is logged before the control is placed nowhere.
    if (!placeable)
    {
        PlaceNowhere(control);
        return;
    }

    bool heightSettled = top && bottom, widthSettled = left && right;
    // A single vertical anchor plus a static height sets the other side: bottom 170 with height 20
    // gives top 150.
    if (p.anchoredHeight >= 0 && !heightSettled)
    {
        if (bottom)
            side[kSideTop] = side[kSideBottom] - p.anchoredHeight;
        else
            side[kSideBottom] = side[kSideTop] + p.anchoredHeight;
        heightSettled = true;
    }
    if (p.anchoredWidth >= 0 && !widthSettled)
    {
        if (right)
            side[kSideLeft] = side[kSideRight] - p.anchoredWidth;
        else
            side[kSideRight] = side[kSideLeft] + p.anchoredWidth;
        widthSettled = true;
    }
    if (!heightSettled || !widthSettled)
    {
        // The preferred size is asked for the settled width, or the window's width when the width
        // is still open.
        long long available = widthSettled ? side[kSideRight] - side[kSideLeft] : Width(working);
        SIZE preferred = control.GetPreferredSize(ClampCoordinate(available));
        if (!heightSettled)
        {
            if (top)
                side[kSideBottom] = side[kSideTop] + preferred.cy;
            else
                side[kSideTop] = side[kSideBottom] - preferred.cy;
        }
        if (!widthSettled)
        {
            if (left)
                side[kSideRight] = side[kSideLeft] + preferred.cx;
            else
                side[kSideLeft] = side[kSideRight] - preferred.cx;
        }
    }
    control.rect = RECT{ClampCoordinate(side[kSideLeft]), ClampCoordinate(side[kSideTop]),
                        ClampCoordinate(side[kSideRight]), ClampCoordinate(side[kSideBottom])};

    // A visible control anchored relatively pushes its parent's extent out on that edge. A parent
    // with bottom 40 and a child placed down to 60 gets extent bottom 60, so a later control
    // anchored 5 below the parent's bottom starts at 65.
    if (control.visible)
        for (int s = 0; s < 4; ++s)
        {
            CWindowControl* parent = parents[s];
            if (!parent || !a[s].IsRelative())
                continue;
            RECT& extent = parent->placement.extent;
            switch (a[s].edge)
            {
            case kSideTop:
                extent.top = std::min(extent.top, control.rect.top);
                break;
            case kSideBottom:
                extent.bottom = std::max(extent.bottom, control.rect.bottom);
                break;
            case kSideLeft:
                extent.left = std::min(extent.left, control.rect.left);
                break;
            default:
                extent.right = std::max(extent.right, control.rect.right);
                break;
            }
        }
    // A grow pass widens the window to hold each visible control as soon as it is placed.
    if (grow && control.visible)
    {
        if (Width(working) < control.rect.right)
            working.right = ClampCoordinate((long long)working.left + control.rect.right);
        if (Height(working) < control.rect.bottom)
            working.bottom = ClampCoordinate((long long)working.top + control.rect.bottom);
    }
    // An invisible control collapses onto its anchored side: onto the right or bottom edge when
    // only that side is anchored, otherwise onto the left or top.
    if (!control.visible)
    {
        if (right && !left)
            control.rect.left = control.rect.right;
        else
            control.rect.right = control.rect.left;
        if (bottom && !top)
            control.rect.top = control.rect.bottom;
        else
            control.rect.bottom = control.rect.top;
    }
    // The extent starts as the control's own rectangle for its relative children to widen later in
    // this pass.
    p.extent = control.rect;
    p.calculated = true;
    control.OnBoundsChanged(1);
}
