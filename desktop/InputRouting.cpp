// The routing of mouse and key messages to the targets and the focus holder.
#include "desktop/InputRouting.h"

#include "desktop/KeyboardFocus.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "desktop/Tooltip.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/DXCore.h"

#include <cstdlib>

using namespace qv;

namespace
{
bool Down(uint32_t key)
{
    return InputState().IsDown(key);
}

POINT Unpack(intptr_t point)
{
    return POINT{PointX(point), PointY(point)};
}

void RepaintAll()
{
    CDXCore::Instance().Invalidate(nullptr);
}

// Calls a target outside a walk: the same dispatch bookkeeping and the same end when it
// goes away during the call.
template <class Call> void CallTarget(IMouseTarget* target, Call call)
{
    CMouseTargetList& targets = MouseTargets();
    targets.Walk(target,
                 [&](IMouseTarget* t)
                 {
                     call(t);
                     return kMouseHandled; // never passed on to the parent
                 });
}
} // namespace

namespace
{
// The routing that hears of a lost capture now; the others wait in its chain of previous ones.
CInputRouting* g_listening = nullptr;
} // namespace

void CInputRouting::Listen(CInputRouting* routing)
{
    g_listening = routing;
    if (routing)
        MouseTargets().SetCaptureLost([routing] { routing->OnCaptureLost(); });
    else
        MouseTargets().SetCaptureLost(nullptr);
}

CInputRouting::CInputRouting() : m_previous(g_listening)
{
    Listen(this);
}

CInputRouting::~CInputRouting()
{
    if (g_listening == this)
    {
        Listen(m_previous);
        return;
    }
    // Gone out of turn: the routing that came after it now follows the one before it.
    for (CInputRouting* later = g_listening; later; later = later->m_previous)
        if (later->m_previous == this)
        {
            later->m_previous = m_previous;
            break;
        }
}

void CInputRouting::OnCaptureLost()
{
    // Held dice are the 3D hand's, not the target's: they stay until the release.
    if (m_dragging && !m_diceHeld)
    {
        DropNothing();
        // The press belonged to what went: the rest of it starts no other drag from the
        // press point (which would move whatever lies there now by the whole distance).
        m_pressSpent = true;
    }
}

void CInputRouting::DropNothing()
{
    m_dragging = false;
    MouseCursor().ClearDragData();
    RepaintAll();
}

void CInputRouting::SetTimer(unsigned id, unsigned milliseconds)
{
    if (m_hooks.setTimer)
        m_hooks.setTimer(id, milliseconds);
}

void CInputRouting::KillTimer(unsigned id)
{
    if (m_hooks.killTimer)
        m_hooks.killTimer(id);
}

void CInputRouting::Reset()
{
    m_dragging = false;
    m_chord = false;
    m_diceHeld = false;
    m_pressSpent = false;
    m_pressPoint = 0;
}

void CInputRouting::OnMouseMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const uint32_t keys = static_cast<uint32_t>(wParam);
    switch (message)
    {
    case kWmMouseMove:
        OnMouseMove(keys, lParam);
        break;
    case kWmLButtonDown:
    case kWmMButtonDown:
    case kWmRButtonDown:
        OnButtonDown(message, keys, lParam);
        break;
    case kWmRButtonUp:
        OnRightButtonUp(keys, lParam);
        break;
    case kWmLButtonUp:
    case kWmMButtonUp:
        OnButtonUp(message, keys, lParam);
        break;
    case kWmMouseWheel:
        OnWheel(wParam, lParam);
        break;
    default:
        break;
    }
    // A tooltip at the pointer moves with it; one the message took away goes.
    RepaintTooltip();
}

void CInputRouting::RepaintTooltip()
{
    CMouseTargetList& targets = MouseTargets();
    Tooltip().Repaint(targets.TooltipShown() ? targets.TooltipTarget() : nullptr);
}

void CInputRouting::LeaveHover()
{
    CMouseTargetList& targets = MouseTargets();
    IMouseTarget* old = targets.Hover();
    targets.SetTooltipTarget(nullptr);
    RepaintAll();
    if (!old)
        return;
    old->hovered = 0;
    CallTarget(old, [](IMouseTarget* t) { t->OnHover(false); });
}

void CInputRouting::Hover(intptr_t point)
{
    CMouseTargetList& targets = MouseTargets();
    if (!targets.ModalPinned() && m_hooks.trayDieAt && m_hooks.trayDieAt(PointX(point), PointY(point)))
    {
        // Over a tray die the hover stays as it was.
        MouseCursor().SetCursor(kCursorGrab);
        return;
    }
    IMouseTarget* hit = targets.HitTestMouseTargets(Unpack(point));
    if (hit && hit == targets.Hover())
    {
        CallTarget(hit, [point](IMouseTarget* t) { t->OnHoverMove(point); });
        if (!targets.TooltipTarget())
        {
            targets.SetTooltipTarget(hit);
            SetTimer(kTooltipTimer, hit->GetTooltipDelay());
        }
        return;
    }
    LeaveHover();
    targets.SetHover(hit);
    if (!hit)
    {
        MouseCursor().SetCursor(kCursorArrow);
        return;
    }
    hit->hovered = 1;
    CallTarget(hit, [](IMouseTarget* t) { t->OnHover(true); });
    targets.SetTooltipTarget(hit);
    SetTimer(kTooltipTimer, hit->GetTooltipDelay());
}

void CInputRouting::OnMouseMove(uint32_t keys, intptr_t point)
{
    CMouseCursor& cursor = MouseCursor();
    CMouseTargetList& targets = MouseTargets();
    cursor.SetPointerPosition(PointX(point), PointY(point));
    cursor.OnMouseMove();
    if (m_diceHeld)
    {
        if (m_hooks.moveHeldDice)
            m_hooks.moveHeldDice(PointX(point), PointY(point));
        return;
    }
    if (!targets.Menu())
        Hover(point);
    if (cursor.GetDragData())
        cursor.SetCursor(kCursorDragging);
    if (!m_dragging && std::abs(PointX(point) - PointX(m_pressPoint)) < kDragDistance &&
        std::abs(PointY(point) - PointY(m_pressPoint)) < kDragDistance)
        return;
    if (CRadialMenu* menu = targets.Menu())
    {
        menu->OnMouseMove(targets.MenuOrigin(), Unpack(point));
        return;
    }
    const bool left = Down(kVkLButton), right = Down(kVkRButton), middle = Down(kVkMButton);
    if (!m_chord && right && !left)
    {
        OpenRadialMenuAt(PointX(point), PointY(point));
        return;
    }
    if (left || middle)
    {
        if (!m_dragging)
        {
            if (m_pressSpent)
                return;
            m_dragging = true;
            const intptr_t press = m_pressPoint;
            IMouseTarget* hit = targets.HitTestMouseTargets(Unpack(press));
            IMouseTarget* taker = targets.Walk(hit, [&](IMouseTarget* t)
                                               { return t->OnDrag(kWmMouseMove, keys, press, press); });
            if (taker)
            {
                targets.SetCapture(taker);
                targets.ClearDispatch();
            }
            // A target may have put dice into the hand (a die field): from now on they are held.
            HoldDiceInHand();
            return;
        }
    }
    else if (!m_dragging)
        return;
    if (IMouseTarget* capture = targets.Capture())
    {
        const intptr_t press = m_pressPoint;
        CallTarget(capture, [&](IMouseTarget* t) { t->OnDrag(kWmMouseMove, keys, press, point); });
    }
}

void CInputRouting::OnButtonDown(uint32_t message, uint32_t keys, intptr_t point)
{
    CMouseTargetList& targets = MouseTargets();
    CMouseCursor& cursor = MouseCursor();
    if (m_diceHeld)
    {
        // The right button adds one more die like the one the hand took first.
        if (message == kWmRButtonDown && m_hooks.addHeldDie)
            m_hooks.addHeldDie(PointX(point), PointY(point));
        return;
    }
    if (message == kWmRButtonDown)
    {
        if (m_dragging && targets.Capture())
        {
            IMouseTarget* capture = targets.Capture();
            targets.SetCapture(nullptr);
            RepaintAll();
            cursor.ClearDragData();
            CallTarget(capture, [](IMouseTarget* t) { t->OnCaptureReleased(); });
        }
        else if (m_dragging)
            cursor.ClearDragData();
        if (!targets.Menu())
            SetTimer(kRadialMenuTimer, kRadialMenuDelayMs);
    }
    if (message != kWmMButtonDown && Down(kVkLButton) && Down(kVkRButton))
    {
        m_chord = true;
        KillTimer(kRadialMenuTimer);
        IMouseTarget* capture = targets.Capture();
        targets.DeleteMenu();
        targets.SetCapture(nullptr);
        RepaintAll();
        if (capture)
            CallTarget(capture, [](IMouseTarget* t) { t->OnCaptureReleased(); });
    }
    if (targets.Menu() || targets.Capture())
        return;
    m_dragging = false;
    m_pressSpent = false;
    m_pressPoint = point;
    if (message != kWmRButtonDown && PickUpDice(point))
        return;
    IMouseTarget* hit = targets.HitTestMouseTargets(Unpack(point));
    if (!hit || message == kWmRButtonDown)
    {
        // A right press never reaches a target: it is the menu's.
        KeyboardFocus().FocusFallback();
        return;
    }
    MouseResult result = kMouseNotHandled;
    IMouseTarget* taker = targets.Walk(hit,
                                       [&](IMouseTarget* t)
                                       {
                                           if (t->parent)
                                               t->parent->Activate();
                                           targets.ThrowIfDispatchGone();
                                           result = t->OnMouseButton(message, keys, point);
                                           return result;
                                       });
    if (taker && result != kMouseHandledNoCapture)
    {
        targets.SetCapture(taker);
        targets.ClearDispatch();
    }
}

void CInputRouting::ChooseFromMenu(intptr_t point)
{
    CMouseTargetList& targets = MouseTargets();
    CRadialMenu* menu = targets.Menu();
    std::vector<int> path;
    IMouseTarget* owner = nullptr;
    const int value = menu->OnButtonUp(targets.MenuOrigin(), Unpack(point), path, owner);
    if (value < 0)
        return; // a level opened or closed: the menu stays
    const bool diceTray = targets.DiceTrayMenu();
    IMouseTarget* capture = targets.Capture();
    // The menu goes before its choice runs: a handler may open another or close the target.
    RepaintAll();
    targets.DeleteMenu();
    targets.SetCapture(nullptr);
    if (diceTray)
    {
        if (m_hooks.diceTrayMenuCommand)
            m_hooks.diceTrayMenuCommand(value, PointX(point), PointY(point));
        HoldDiceInHand();
        return;
    }
    if (value == 0)
        return; // outside every slot nothing is carried out
    if (capture)
    {
        IMouseTarget* receiver = owner ? owner : capture;
        CallTarget(receiver,
                   [&](IMouseTarget* t)
                   {
                       if (value == IMouseTarget::kScriptMenuItemCommand)
                           t->OnScriptMenuSelection(path);
                       else
                           t->OnMenuCommand(value);
                   });
    }
    else if (m_hooks.desktopMenuCommand)
        m_hooks.desktopMenuCommand(value);
}

bool CInputRouting::PickUpDice(intptr_t point)
{
    CMouseTargetList& targets = MouseTargets();
    if (targets.ModalPinned() || !m_hooks.pickUpDice || !m_hooks.pickUpDice(PointX(point), PointY(point)))
        return false;
    BeginHoldingDice();
    return true;
}

bool CInputRouting::HoldDiceInHand()
{
    if (m_diceHeld || !m_hooks.handHoldsDice || !m_hooks.handHoldsDice())
        return false;
    // The dice take the place of the drag; the target that gave them keeps the capture and
    // hears of the release.
    m_dragging = false;
    BeginHoldingDice();
    RepaintAll();
    return true;
}

void CInputRouting::BeginHoldingDice()
{
    CMouseTargetList& targets = MouseTargets();
    m_diceHeld = true;
    MouseCursor().SetCursor(kCursorDragging);
    LeaveHover();
    targets.SetHover(nullptr);
    targets.SetTooltipShown(false);
}

void CInputRouting::PutBackDice()
{
    m_diceHeld = false;
    if (m_hooks.putBackHeldDice)
        m_hooks.putBackHeldDice();
    MouseCursor().ClearDragData();
    MouseCursor().SetCursor(kCursorArrow);
    RepaintAll();
}

void CInputRouting::OnRightButtonUp(uint32_t keys, intptr_t point)
{
    KillTimer(kRadialMenuTimer);
    if (m_diceHeld)
        return;
    CMouseTargetList& targets = MouseTargets();
    if (targets.Menu())
    {
        ChooseFromMenu(point);
        return;
    }
    if (!m_chord && !targets.Capture())
    {
        OpenRadialMenuAt(PointX(point), PointY(point));
        return;
    }
    if (!Down(kVkLButton) && !Down(kVkRButton))
        m_chord = false;
    OnButtonUp(kWmRButtonUp, keys, point);
}

void CInputRouting::Drop(uint32_t message, uint32_t keys, intptr_t point)
{
    CMouseTargetList& targets = MouseTargets();
    CMouseCursor& cursor = MouseCursor();
    // The payload stays alive while the drop uses it, whatever the handlers do.
    CMouseCursor::CHold hold(cursor);
    CDragDropToken* data = cursor.GetDragData();
    IMouseTarget* capture = targets.Capture();
    // In order: the dice tray, the targets under the point, the empty desktop.
    const bool tray = m_hooks.dropOnDiceTray && m_hooks.dropOnDiceTray(message, keys, point, data);
    if (!tray)
    {
        IMouseTarget* hit = targets.HitTestMouseTargets(Unpack(point));
        IMouseTarget* taker = nullptr;
        try
        {
            taker = targets.Walk(hit,
                                 [&](IMouseTarget* t)
                                 {
                                     if (t == capture)
                                         return data ? kMouseNotHandled : kMouseHandled;
                                     if (!data)
                                         return kMouseHandled;
                                     return t->OnDrop(message, keys, point, data);
                                 });
            const bool desktop =
                !taker && data && m_hooks.dropOnDesktop && m_hooks.dropOnDesktop(message, keys, point, data);
            // The source hears at the release below that its drag went nowhere.
            if (!taker && !desktop && data)
                data->SetDroppedNowhere(true);
        }
        catch (const CUiException&)
        {
            // The target dropped on went away while it took the drop: the drop ends there,
            // and the drag is still wound up below.
        }
    }
    EndDrag(message, keys, point);
}

void CInputRouting::EndDrag(uint32_t message, uint32_t keys, intptr_t point)
{
    CMouseTargetList& targets = MouseTargets();
    const intptr_t press = m_pressPoint;
    if (IMouseTarget* still = targets.Capture())
    {
        try
        {
            CallTarget(still, [&](IMouseTarget* t) { t->OnDrag(message, keys, press, point); });
        }
        catch (const CUiException&)
        {
            // It closed at the end of its own drag: what is left is wound up all the same.
        }
    }
    MouseCursor().ClearDragData();
    targets.SetCapture(nullptr);
    targets.ClearDispatch();
}

void CInputRouting::OnButtonUp(uint32_t message, uint32_t keys, intptr_t point)
{
    CMouseTargetList& targets = MouseTargets();
    if (m_diceHeld)
    {
        if (message != kWmRButtonUp)
            LetGoOfDice(message, keys, point);
        return;
    }
    if (targets.Menu())
    {
        ChooseFromMenu(point);
        m_dragging = false;
        m_pressPoint = point;
        return;
    }
    if (!Down(kVkLButton) && !Down(kVkRButton))
        m_chord = false;
    if (IMouseTarget* capture = targets.Capture())
    {
        if (m_dragging)
            Drop(message, keys, point);
        else
            CallTarget(capture, [&](IMouseTarget* t) { t->OnMouseButton(message, keys, point); });
    }
    if (!Down(kVkLButton) && !Down(kVkRButton) && !Down(kVkMButton))
    {
        // The last button ends every drag: one whose source went away before the release
        // leaves nothing on the pointer (held dice were let go above).
        if (MouseCursor().GetDragData())
            DropNothing();
        m_dragging = false;
        m_pressSpent = false;
        targets.SetCapture(nullptr);
    }
}

void CInputRouting::LetGoOfDice(uint32_t message, uint32_t keys, intptr_t point)
{
    CMouseTargetList& targets = MouseTargets();
    CMouseCursor& cursor = MouseCursor();
    CMouseCursor::CHold hold(cursor);
    CDragDropToken* data = cursor.GetDragData();
    m_diceHeld = false;
    m_dragging = false;
    // A target that takes the dice' drag data (a die field) keeps their names and the dice go
    // back; so do dice let go over the target they came from.
    IMouseTarget* capture = targets.Capture();
    bool taken = false;
    if (data)
    {
        IMouseTarget* hit = targets.HitTestMouseTargets(Unpack(point));
        try
        {
            taken =
                targets.Walk(hit,
                             [&](IMouseTarget* t) {
                                 return t == capture ? kMouseHandled : t->OnDrop(message, keys, point, data);
                             }) != nullptr;
        }
        catch (const CUiException&)
        {
            taken = true; // the target went away while it took them: the dice go back
        }
    }
    if (taken)
    {
        if (m_hooks.putBackHeldDice)
            m_hooks.putBackHeldDice();
    }
    else if (m_hooks.throwHeldDice)
        m_hooks.throwHeldDice(PointX(point), PointY(point));
    EndDrag(message, keys, point);
    LeaveHover();
    targets.SetHover(nullptr);
    cursor.SetCursor(kCursorArrow);
    RepaintAll();
}

void CInputRouting::OnWheel(uintptr_t wParam, intptr_t point)
{
    const int notches = static_cast<int16_t>((wParam >> 16) & 0xFFFF) / 120;
    CMouseTargetList& targets = MouseTargets();
    IMouseTarget* hit = targets.HitTestMouseTargets(Unpack(point));
    targets.Walk(hit, [&](IMouseTarget* t) { return t->OnMouseWheel(notches, point); });
}

void CInputRouting::OnRadialMenuTimer()
{
    KillTimer(kRadialMenuTimer);
    if (Down(kVkRButton) && !MouseTargets().Capture())
    {
        POINT pointer = MouseCursor().GetPointerPosition();
        OpenRadialMenuAt(pointer.x, pointer.y);
    }
}

void CInputRouting::OnTooltipTimer()
{
    CMouseTargetList& targets = MouseTargets();
    if (targets.TooltipTarget())
        targets.SetTooltipShown(true);
    // The timer fires on while the pointer rests: only a tooltip that shows, changes or goes
    // is drawn again, so a still screen draws nothing.
    RepaintTooltip();
}

void CInputRouting::OpenRadialMenuAt(int x, int y)
{
    CMouseTargetList& targets = MouseTargets();
    if (targets.ModalPinned() || targets.Menu())
        return;
    // Over a tray die within reach the dice tray's menu opens and carries out its own commands.
    std::unique_ptr<CRadialMenu> menu =
        !m_diceHeld && m_hooks.buildDiceTrayMenu ? m_hooks.buildDiceTrayMenu(x, y) : nullptr;
    const bool diceTray = menu != nullptr;
    if (!diceTray)
        menu = BuildTargetMenu(x, y);
    targets.ClearDispatch();
    if (!menu)
        return;
    POINT origin = menu->HasFixedPosition() ? menu->FixedPosition() : POINT{x, y};
    RECT bounds{origin.x, origin.y, origin.x, origin.y};
    menu->ExtendBounds(origin.x, origin.y, bounds);
    bounds = RECT{bounds.left - kMenuMargin, bounds.top - kMenuMargin, bounds.right + kMenuMargin,
                  bounds.bottom + kMenuMargin};
    const CDXCore& core = CDXCore::Instance();
    int dx = 0, dy = 0;
    if (bounds.left < 0)
        dx = -bounds.left;
    else if (bounds.right > core.ClientWidth())
        dx = core.ClientWidth() - bounds.right;
    if (bounds.top < 0)
        dy = -bounds.top;
    else if (bounds.bottom > core.ClientHeight())
        dy = core.ClientHeight() - bounds.bottom;
    origin.x += dx;
    origin.y += dy;
    if ((dx || dy) && m_hooks.movePointer)
        m_hooks.movePointer(dx, dy);
    targets.OpenMenu(std::move(menu), origin, diceTray);
    MouseCursor().SetCursor(kCursorArrow);
    targets.SetTooltipTarget(nullptr);
    RepaintAll();
}

int CInputRouting::SendToFocus(uint32_t message, uint32_t key, uint32_t scanCode)
{
    CMouseTargetList& targets = MouseTargets();
    if (key == kVkEscape && (message == kWmKeyDown || message == kWmSysKeyDown) && targets.Menu())
    {
        // Escape closes an open menu, so that the next click is not spent on closing it.
        targets.DeleteMenu();
        targets.SetCapture(nullptr);
        RepaintAll();
        return 1;
    }
    CKeyboardFocus& focus = KeyboardFocus();
    if (!focus.Holder() && !focus.FocusFallback())
        return 0;
    IKeyboardFocusTarget* holder = focus.Holder();
    if (!holder)
        return 0;
    const uint32_t plain = (message == kWmSysKeyDown) ? kWmKeyDown
                           : (message == kWmSysChar)  ? kWmChar
                                                      : message;
    return holder->OnKeyMessage(plain, key, scanCode);
}

void CInputRouting::CancelDrag()
{
    if (m_diceHeld)
        PutBackDice();
    CMouseTargetList& targets = MouseTargets();
    IMouseTarget* capture = targets.Capture();
    targets.SetCapture(nullptr);
    m_dragging = false;
    MouseCursor().ClearDragData();
    RepaintAll();
    if (capture)
        CallTarget(capture, [](IMouseTarget* t) { t->OnCaptureReleased(); });
}

std::unique_ptr<CRadialMenu> CInputRouting::BuildTargetMenu(int x, int y)
{
    CMouseTargetList& targets = MouseTargets();
    std::unique_ptr<CRadialMenu> menu;
    IMouseTarget* owner = nullptr;
    IMouseTarget* hit = targets.HitTestMouseTargets(POINT{x, y});
    try
    {
        targets.Walk(hit,
                     [&](IMouseTarget* t)
                     {
                         menu = t->BuildRadialMenu();
                         owner = t;
                         return menu ? kMouseHandled : kMouseNotHandled;
                     });
    }
    catch (const CUiException&)
    {
        // The target asked went away: the desktop's menu opens instead.
        menu.reset();
    }
    if (menu)
        targets.SetCapture(owner);
    else if (m_hooks.buildDesktopMenu)
        menu = m_hooks.buildDesktopMenu();
    return menu;
}

CInputRouting& InputRouting()
{
    static CInputRouting routing;
    return routing;
}
