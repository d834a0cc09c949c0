// The top-level mouse targets (front first) with their hit test, and the input state the
// routing keeps about them: capture, hover, dispatch and tooltip targets, the open radial
// menu. Targets closed during a message are marked, forgotten at once and deleted after it.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"
#include "desktop/UiException.h"

#include <functional>
#include <memory>
#include <vector>

class CMouseTargetList
{
public:
    // Puts a top-level target at the front (windows, the desktop area).
    void AddMouseTarget(IMouseTarget* target);
    // Puts a top-level target at the back (the hot key bar, floating tokens).
    void AppendMouseTarget(IMouseTarget* target);
    // Removes every occurrence.
    void RemoveMouseTarget(IMouseTarget* target);
    // The target under a desktop point; while a modal window is pinned only the front entry
    // is asked.
    IMouseTarget* HitTestMouseTargets(POINT point) const;
    const std::vector<IMouseTarget*>& Targets() const { return m_targets; }
    void SetModalPinned(std::function<bool()> pinned) { m_modalPinned = std::move(pinned); }
    bool ModalPinned() const { return m_modalPinned && m_modalPinned(); }

    // Forgets the tooltip look, clears capture, dispatch and hover, and empties the list
    // without deleting any target (reload and shutdown).
    void ResetMouseTargets();

    IMouseTarget* Capture() const { return m_capture; }
    void SetCapture(IMouseTarget* target) { m_capture = target; }
    IMouseTarget* Hover() const { return m_hover; }
    void SetHover(IMouseTarget* target) { m_hover = target; }
    IMouseTarget* Dispatch() const { return m_dispatch; }
    void ClearDispatch() { m_dispatch = nullptr; }
    IMouseTarget* TooltipTarget() const { return m_tooltip; }
    bool TooltipShown() const { return m_tooltipShown; }
    void SetTooltipTarget(IMouseTarget* target)
    {
        m_tooltip = target;
        m_tooltipShown = false;
    }
    void SetTooltipShown(bool shown) { m_tooltipShown = shown; }

    // The open radial menu, its origin and whether the dice tray built it.
    CRadialMenu* Menu() const { return m_menu.get(); }
    POINT MenuOrigin() const { return m_menuOrigin; }
    void OpenMenu(std::unique_ptr<CRadialMenu> menu, POINT origin, bool diceTray);
    void DeleteMenu();
    bool DiceTrayMenu() const { return m_diceTrayMenu; }

    // Offers an event to a target and then to its parents until one handles it; returns
    // the target that did, or null. Raises CUiException when the target being called went
    // away during its call.
    template <class Call> IMouseTarget* Walk(IMouseTarget* start, Call call)
    {
        for (IMouseTarget* target = start; target; target = target->parent)
        {
            m_dispatch = target;
            MouseResult result = call(target);
            ThrowIfDispatchGone();
            if (IsMouseHandled(result))
                return target;
        }
        return nullptr;
    }
    // The same for the calls that are not a MouseResult (the menu builders).
    void ThrowIfDispatchGone();

    // One input message: a target closed meanwhile is deleted when the outermost ends, and
    // the dispatch target is cleared.
    void BeginMessage() { ++m_depth; }
    void EndMessage();
    bool InMessage() const { return m_depth > 0; }

    // Closes a target: during a message it is marked and forgotten at once and deleted
    // after the message; otherwise it is deleted now.
    void CloseTarget(std::unique_ptr<IMouseTarget> target);
    // Clears every pointer that names the target (called by its destructor and by closing).
    void OnMouseTargetDestroyed(IMouseTarget* target);

    // Called when the tooltip look is to be forgotten (set by the tooltip).
    void SetTooltipReset(std::function<void()> reset) { m_tooltipReset = std::move(reset); }
    // Called when the capture target goes away (set by the routing: a drag loses its source).
    void SetCaptureLost(std::function<void()> lost) { m_captureLost = std::move(lost); }

private:
    std::vector<IMouseTarget*> m_targets;
    std::function<bool()> m_modalPinned;
    std::function<void()> m_tooltipReset;
    std::function<void()> m_captureLost;
    IMouseTarget* m_capture = nullptr;
    IMouseTarget* m_hover = nullptr;
    IMouseTarget* m_dispatch = nullptr;
    IMouseTarget* m_tooltip = nullptr;
    bool m_tooltipShown = false;
    bool m_dispatchGone = false;
    std::unique_ptr<CRadialMenu> m_menu;
    POINT m_menuOrigin;
    bool m_diceTrayMenu = false;
    int m_depth = 0;
    std::vector<std::unique_ptr<IMouseTarget>> m_closed;
};

// The program's one list.
CMouseTargetList& MouseTargets();

// Runs one input message with deferred deletion; CUiException ends it quietly.
template <class Body> void RouteInputMessage(Body body)
{
    CMouseTargetList& targets = MouseTargets();
    targets.BeginMessage();
    try
    {
        body();
    }
    catch (const CUiException&)
    {
        // The target went away: the rest of the message is dropped.
    }
    targets.EndMessage();
}
