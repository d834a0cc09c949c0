// The top-level mouse targets and the input state about them.
#include "desktop/MouseTargetList.h"

#include "desktop/KeyboardFocus.h"
#include "desktop/KeyboardFocusTarget.h"
#include "render/DXCore.h"

#include <algorithm>

void CMouseTargetList::AddMouseTarget(IMouseTarget* target)
{
    // Front insertion makes the newest target the first one asked by hit testing.
    m_targets.insert(m_targets.begin(), target);
}

void CMouseTargetList::AppendMouseTarget(IMouseTarget* target)
{
    m_targets.push_back(target);
}

void CMouseTargetList::RemoveMouseTarget(IMouseTarget* target)
{
    m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), target), m_targets.end());
}

IMouseTarget* CMouseTargetList::HitTestMouseTargets(POINT point) const
{
    // With a modal pinned, the loop stops after the front entry misses.
    const bool pinned = ModalPinned();
    for (IMouseTarget* target : m_targets)
    {
        if (IMouseTarget* hit = target->HitTest(point.x, point.y))
            return hit;
        if (pinned)
            break;
    }
    return nullptr;
}

void CMouseTargetList::ResetMouseTargets()
{
    if (m_tooltipReset)
        m_tooltipReset();
    m_capture = m_dispatch = m_hover = nullptr;
    m_targets.clear();
}

void CMouseTargetList::OpenMenu(std::unique_ptr<CRadialMenu> menu, POINT origin, bool diceTray)
{
    m_menu = std::move(menu);
    m_menuOrigin = origin;
    // The dice-tray flag holds only together with a menu.
    m_diceTrayMenu = diceTray && m_menu;
}

void CMouseTargetList::DeleteMenu()
{
    m_menu.reset();
    m_diceTrayMenu = false;
}

void CMouseTargetList::ThrowIfDispatchGone()
{
    // The flag is cleared before throwing so that later checks do not throw again.
    if (!m_dispatchGone)
        return;
    m_dispatchGone = false;
    throw CUiException();
}

void CMouseTargetList::EndMessage()
{
    // Nested messages only count down; cleanup runs when the outermost one ends.
    if (m_depth > 0)
        --m_depth;
    if (m_depth > 0)
        return;
    m_dispatch = nullptr;
    m_dispatchGone = false;
    // Destructors may close further targets; those go at once now.
    while (!m_closed.empty())
    {
        // Swapping first leaves m_closed empty while the batch is destroyed; the loop repeats
        // while anything was queued meanwhile.
        std::vector<std::unique_ptr<IMouseTarget>> batch;
        batch.swap(m_closed);
        batch.clear();
    }
}

void CMouseTargetList::CloseTarget(std::unique_ptr<IMouseTarget> target)
{
    if (!target)
        return;
    // Returning lets the unique_ptr delete the target; its destructor clears the routing pointers.
    if (!InMessage())
        return; // deleted here
    if (target->IsClosed())
    {
        // m_closed already owns a closed target, so ownership is given up here rather than
        // deleting it a second time.
        target.release(); // already queued
        return;
    }
    // Marked first so hit tests skip it. RemoveChild also nulls its parent pointer, so its later
    // destructor leaves the parent alone. OnClosed runs last, before the target is queued.
    target->MarkClosed();
    OnMouseTargetDestroyed(target.get());
    if (auto* focusTarget = dynamic_cast<IKeyboardFocusTarget*>(target.get()))
        KeyboardFocus().OnTargetDestroyed(focusTarget);
    if (target->parent)
    {
        IMouseTarget* parent = target->parent;
        parent->RemoveChild(target.get());
        parent->OnChildDestroyed(target.get());
    }
    target->OnClosed();
    m_closed.push_back(std::move(target));
}

void CMouseTargetList::OnMouseTargetDestroyed(IMouseTarget* target)
{
    if (m_hover == target)
        m_hover = nullptr;
    if (m_tooltip == target)
    {
        m_tooltip = nullptr;
        m_tooltipShown = false;
    }
    // The flag makes Walk throw once the current call returns.
    if (m_dispatch == target)
    {
        m_dispatch = nullptr;
        m_dispatchGone = true;
    }
    // Losing the capture target repaints, drops the open menu and reports the loss.
    if (m_capture == target)
    {
        CDXCore::Instance().Invalidate(nullptr);
        DeleteMenu();
        m_capture = nullptr;
        if (m_captureLost)
            m_captureLost();
    }
    // Slots in every menu level stop naming the target.
    if (m_menu)
        m_menu->ForgetOwner(target);
    RemoveMouseTarget(target);
}

CMouseTargetList& MouseTargets()
{
    // Never destroyed: targets destroyed during static destruction still find it.
    static CMouseTargetList* list = new CMouseTargetList;
    return *list;
}
