// The scroller control.
#include "windows/ScrollerControl.h"

#include "database/DataBaseNetRole.h"
#include "database/DataNode.h"
#include "desktop/CursorId.h"
#include "desktop/MouseCursor.h"
#include "platform/Clock.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"
#include "windows/XmlValues.h"

namespace
{
// Limit passed to Cut for every name read from the definition: the target name and the four icon
// names.
constexpr size_t kMaxScrollerName = 1023;
} // namespace

CScrollerControl::CScrollerControl(CControlWindow* window) : CWindowControl(window) {}

CScrollerControl::~CScrollerControl()
{
    // The script table goes with the control.
    ReleaseScriptTable();
}

// Returns 0 even when the definition is null, so the control still joins its window with empty
// names.
int CScrollerControl::ReadDefinition(CDataNode* definition, CDataBaseNode*)
{
    using qv::xmlvalues::Cut;
    ReadName(definition);
    ReadParameters(definition);
    if (definition)
    {
        targetName = Cut(definition->GetChildTextOrAttribute("target"), kMaxScrollerName);
        // A target given as text or attribute wins; only when it is empty is the name attribute of
        // a <target> child used.
        if (CDataNode* target = definition->FindChild("target"); target && targetName.empty())
            targetName = Cut(target->GetAttribute("name"), kMaxScrollerName);
        if (CDataNode* button = definition->FindChild("button"))
        {
            normalIcon = Cut(button->GetChildTextOrAttribute("normal"), kMaxScrollerName);
            pressedIcon = Cut(button->GetChildTextOrAttribute("pressed"), kMaxScrollerName);
            zoomIcon = Cut(button->GetChildTextOrAttribute("zoom"), kMaxScrollerName);
            zoomPressedIcon = Cut(button->GetChildTextOrAttribute("zoompressed"), kMaxScrollerName);
        }
    }
    // Always placed by its static bounds.
    placement.hasStaticBounds = true;
    if (Window())
        Window()->AddControl(this);
    return 0;
}

// On a client this is never true, so there a drag only scrolls. On the host it follows the live
// key state, so pressing or releasing Control mid-drag switches between zooming and scrolling.
bool CScrollerControl::ZoomMode() const
{
    return !NetIsClientRole() && qv::InputState().IsDown(qv::kVkControl);
}

CWindowControl* CScrollerControl::Target()
{
    // Looked up each time: a script may destroy the target and make another of its name.
    return Window() ? Window()->FindControl(targetName) : nullptr;
}

// In zoom mode the handle always takes input. Otherwise the target must be scrolled off its origin
// or have more content than view in either axis. For example, a view 100 high over content 150
// high counts as active; content that fits at position 0,0 does not.
bool CScrollerControl::Active()
{
    if (ZoomMode())
        return true;
    CWindowControl* target = Target();
    if (!target)
        return false;
    SScrollInfo info;
    target->GetScrollInfo(info);
    return info.positionX != 0 || info.positionY != 0 || info.viewWidth < info.contentWidth ||
           info.viewHeight < info.contentHeight;
}

IMouseTarget* CScrollerControl::HitTest(int x, int y)
{
    // An inactive handle lets clicks fall through to whatever lies below it.
    if (!visible || !Active())
        return nullptr;
    // The right and bottom edges are exclusive.
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
        return nullptr;
    return this;
}

MouseResult CScrollerControl::OnMouseButton(uint32_t message, uint32_t keys, intptr_t point)
{
    // The scroller acts only when the base class has no handler for the message.
    MouseResult base = CWindowControl::OnMouseButton(message, keys, point);
    if (base != kMouseNoHandler)
        return base;
    // The tick is reset so the first drawn frame measures from the press and not from an older
    // drag. Invalidate starts the redraws that drive the scrolling in Draw.
    if (message == qv::kWmLButtonDown || message == qv::kWmMButtonDown)
    {
        m_dragging = true;
        m_lastTick = qv::NowMs();
        m_dragX = m_dragY = 0;
        Invalidate();
        return 1;
    }
    if (message == qv::kWmLButtonUp || message == qv::kWmMButtonUp)
    {
        m_dragging = false;
        return 1;
    }
    return 0;
}

MouseResult CScrollerControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    CWindowControl::OnDrag(message, keys, press, current);
    // The release ends the target's scroll here; OnMouseButton only clears the flag.
    if (message == qv::kWmLButtonUp || message == qv::kWmMButtonUp)
    {
        if (CWindowControl* target = Target())
            target->EndScroll();
        m_dragging = false;
        return 1;
    }
    // The offset from the press point acts as the speed: the farther the pointer is dragged, the
    // larger each step Draw makes.
    POINT from = UnpackPoint(press), to = UnpackPoint(current);
    m_dragX = to.x - from.x;
    m_dragY = to.y - from.y;
    return 1;
}

void CScrollerControl::OnHover(bool entering)
{
    MouseCursor().SetCursor(entering ? kCursorGrab : kCursorArrow);
}

void CScrollerControl::Draw(CGraphics& graphics, const RECT* clip)
{
    // A lookup that found nothing is tried again on every frame until the icon resolves.
    if (!m_normal)
        m_normal = FindRulesetIcon(normalIcon);
    if (!m_pressed)
        m_pressed = FindRulesetIcon(pressedIcon);
    if (!m_zoom)
        m_zoom = FindRulesetIcon(zoomIcon);
    if (!m_zoomPressed)
        m_zoomPressed = FindRulesetIcon(zoomPressedIcon);
    CWindowControl* target = Target();
    // Without a target, neither frames nor icon are drawn.
    if (!target)
        return;
    DrawFrames(graphics, clip);
    const bool zoom = ZoomMode();
    CBitmap* picture = nullptr;
    if (zoom)
        picture = m_dragging ? m_zoomPressed : m_zoom;
    else if (Active())
        picture = m_dragging ? m_pressed : m_normal;
    if (picture)
    {
        POINT origin = GetScreenPosition();
        graphics.DrawBitmap(picture, origin.x, origin.y, 0xFFFFFFFFu, nullptr);
    }
    if (!m_dragging)
        return;
    // Continuous scrolling is stepped by the frames drawn while the handle is held.
    const uint64_t now = qv::NowMs();
    const long long elapsed = static_cast<long long>(now - m_lastTick);
    // Each step is the offset times elapsed milliseconds divided by -200, in the opposite
    // direction to the drag. For example, dragY 40 with 50 ms elapsed scrolls by -10. Integer
    // division truncates toward zero: 3 px over 20 ms gives 0.
    if (zoom)
        target->Zoom(int(elapsed * m_dragY / -200));
    else
        target->ScrollBy(int(m_dragX * elapsed / -200), int(elapsed * m_dragY / -200));
    // The next frame measures only its own interval.
    m_lastTick = now;
    // The handle keeps requesting frames for as long as it is held.
    Invalidate();
}

SIZE CScrollerControl::GetPreferredSize(int availableWidth) const
{
    // This const method looks the icon up without caching it. Without a normal icon, the base
    // class's size is used.
    CBitmap* normal = m_normal ? m_normal : FindRulesetIcon(normalIcon);
    if (!normal)
        return CWindowControl::GetPreferredSize(availableWidth);
    return SIZE{normal->GetWidth(), normal->GetHeight()};
}
