// The pointer on the modifier box: adjust, clear, drag the total out, drop numbers in.
#include "chat/ModBoxTarget.h"

#include "chat/ModBoxDraw.h"
#include "chat/ModCollector.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "desktop/RadialMenu.h"
#include "platform/input/WindowMessages.h"
#include "render/DXCore.h"


// Any earlier drag state is dropped first. Removing before adding keeps the target from being
// listed twice, and re-adding puts it at the front.
void CModBoxTarget::Place()
{
    m_dragging = false;
    MouseTargets().RemoveMouseTarget(this);
    MouseTargets().AddMouseTarget(this);
}

RECT CModBoxTarget::BaseRect() const
{
    const CDXCore& core = CDXCore::Instance();
    return ModifierBoxBaseRect(m_box, core.ClientWidth(), core.ClientHeight());
}

// While a drag is under way the box still takes the pointer, even if it is empty. A middle drag
// that brings the adjustment back to zero therefore keeps going.
IMouseTarget* CModBoxTarget::HitTest(int x, int y)
{
    if (m_box.IsEmpty() && !m_dragging)
        return nullptr;
    // The rect is recomputed on every test because the base follows the current client size when
    // its position counts from the right or bottom edge.
    rect = BaseRect();
    return IMouseTarget::HitTest(x, y);
}

MouseResult CModBoxTarget::OnMouseButton(uint32_t message, uint32_t, intptr_t)
{
    // A middle click (a release without a drag) empties the box.
    if (message == qv::kWmMButtonUp)
        m_box.Clear();
    // Every button message is reported handled, so presses on the base never reach targets below
    // it.
    return kMouseHandled;
}

void CModBoxTarget::OnCaptureReleased()
{
    m_dragging = false;
}

MouseResult CModBoxTarget::OnMouseWheel(int notches, intptr_t)
{
    m_box.SetAdjustment(m_box.GetAdjustment() + notches);
    return kMouseHandled;
}

// Any message other than a move ends the drag.
MouseResult CModBoxTarget::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    if (message != qv::kWmMouseMove)
    {
        m_dragging = false;
        return kMouseHandled;
    }
    // The middle drag is measured from where the press began, against the adjustment held when the
    // drag started. Integer division truncates toward zero: 45 pixels up gives +2, and 19 pixels
    // down gives 0.
    if (keys & qv::kMkMButton)
    {
        if (!m_dragging)
            m_dragStartAdjustment = m_box.GetAdjustment();
        m_dragging = true;
        // Upwards raises the total.
        const int moved = qv::PointY(press) - qv::PointY(current);
        m_box.SetAdjustment(m_dragStartAdjustment + moved / kPixelsPerStep);
        return kMouseHandled;
    }
    // A left drag hands the total out once per drag, as a "number" token carrying the adjusted
    // total and the entry description.
    if (!m_dragging && (keys & qv::kMkLButton))
    {
        m_dragging = true;
        auto data = std::make_unique<CDragDropToken>();
        data->SetType("number");
        data->SetNumberData(static_cast<float>(m_box.GetAdjustedTotal()));
        data->SetDescription(m_box.Describe().c_str());
        MouseCursor().SetDragData(std::move(data));
    }
    return kMouseHandled;
}

MouseResult CModBoxTarget::OnDrop(uint32_t, uint32_t, intptr_t, CDragDropToken* data)
{
    // Non-number drops return not-handled so another target can take them.
    if (!data || !data->SelectType("number"))
        return kMouseNotHandled;
    m_box.AddDroppedNumber(*data);
    return kMouseHandled;
}

std::unique_ptr<CRadialMenu> CModBoxTarget::BuildRadialMenu()
{
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    menu->AddItem(0, "erase", kClearCommand, "Clear", this);
    return menu;
}

void CModBoxTarget::OnMenuCommand(int command)
{
    if (command == kClearCommand)
        m_box.Clear();
}

void CModBoxTarget::OnHover(bool entering)
{
    MouseCursor().SetCursor(entering ? kCursorGrab : kCursorArrow);
}

void CModBoxTarget::OnHoverMove(intptr_t)
{
    MouseCursor().SetCursor(kCursorGrab);
}

// Because ModCollector() is called inside the static's initialiser, the collector is constructed
// before the target and so destroyed after it.
CModBoxTarget& ModBoxTarget()
{
    // The target list outlives the target, whose destructor tells it.
    MouseTargets();
    static CModBoxTarget target(ModCollector());
    return target;
}
