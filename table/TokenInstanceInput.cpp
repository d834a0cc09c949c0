// A token under the mouse: its cursor and tooltip, dragging it to a new place or proposing a
// move while the picture's tokens are locked, turning it with the wheel, targeting it with a
// click, renaming it by dropping a text, and its radial menu.
#include "table/TokenInstance.h"

#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "net/IdentityManager.h"
#include "net/ProgramMode.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "table/TableRights.h"
#include "table/TokenContainer.h"
#include "table/TokenEventScope.h"
#include "table/TokenInterface.h"

namespace
{
// Command ids carried by the radial menu's items: BuildRadialMenu hands them to AddItem and
// OnMenuCommand switches on the same values, so a new entry needs both places.
enum TokenMenuCommand
{
    kDeleteToken = 1,
    kDeleteAllTokens = 2,
    kUnlockTokens = 3,
    kLockTokens = 4,
    kRotateRight = 5,
    kRotateLeft = 6,
    kAcceptMove = 7,
    kToggleScaleLock = 8,
    kMaskVisibility = 9,
    kAlwaysInvisible = 10,
    kAlwaysVisible = 11,
};

// Half-open test: a point on the right or bottom edge is outside, so with left 0 and right 100, x
// 99 is inside and x 100 is not.
bool Inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Unpacks a packed pointer position into a POINT through qv::PointX and qv::PointY.
POINT At(intptr_t point)
{
    return POINT{qv::PointX(point), qv::PointY(point)};
}
} // namespace

// Pending steps are offsets, each added to the sum of those before it: from position (10, 10),
// steps (2, 0) and (0, -3) end at (12, 7); with no steps the end is the position itself.
TokenPoint CTokenInstance::PendingEnd() const
{
    TokenPoint end = m_position;
    for (const TokenPoint& step : m_pending)
        end = TokenPoint{end.x + step.x, end.y + step.y};
    return end;
}

bool CTokenInstance::GetTooltip(TooltipContent& out)
{
    // No tooltip while the token is being dragged, nor when it has no name or cannot be drawn for
    // want of a layer, a prototype or the prototype's bitmap.
    if (m_dragging || m_name.empty() || !m_layer || !m_prototype || !m_prototype->GetBitmap())
        return false;
    out.text = m_name;
    out.anchor = kTooltipAtPointer;
    out.offset = POINT{0, 0};
    out.alignment = kTooltipFullUp | kTooltipHalfLeft;
    return true;
}

MouseResult CTokenInstance::OnMouseButton(uint32_t message, uint32_t keys, intptr_t)
{
    CTokenEventScope scope;
    // Control decides between the two kinds of click: a plain left release targets, while a
    // control left release or any middle release accepts a proposed move on the host.
    const bool control = (keys & qv::kMkControl) != 0;
    if (message == qv::kWmLButtonUp && !control)
    {
        // A player's click targets the token as the identity the player speaks as.
        if (!ActsAsHost() && m_targetable)
            if (const CIdentity* identity = IdentityManager().CurrentIdentity())
                SetTarget(identity->id, m_targets.count(identity->id) == 0, false);
    }
    else if ((message == qv::kWmLButtonUp && control) || message == qv::kWmMButtonUp)
    {
        if (ActsAsHost())
            CommitPendingMove();
    }
    return kMouseHandled;
}

MouseResult CTokenInstance::OnMouseWheel(int notches, intptr_t)
{
    if (m_deleted)
        return kMouseHandled;
    if (!MayChangeTokenHere(*this) || (m_container && !MayChangeTokensHere(*m_container)))
        return kMouseHandled;
    // Eight orientations, 0 to 7; the second modulo keeps the result non-negative, since C++'s %
    // keeps the sign: orientation 1 and 3 notches give -2 % 8 = -2, then (-2 + 8) % 8 = 6.
    SetOrientation(((m_orientation - notches) % 8 + 8) % 8, false);
    return kMouseHandled;
}

MouseResult CTokenInstance::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    if (!m_layer || m_deleted || !m_container)
        return kMouseNotHandled;
    if (!MayChangeTokenHere(*this))
    {
        // Hidden while it was dragged: the drag ends where it began, and nothing is sent.
        if (!m_dragging)
            return kMouseNotHandled;
        // Only drag data pointing at this token is dropped, so another drag in progress keeps its
        // data.
        if (const CDragDropToken* data = MouseCursor().GetDragData(); data && data->RefersTo(this))
            MouseCursor().ClearDragData();
        CancelDrag();
        Invalidate();
        return kMouseHandled;
    }
    CTokenEventScope scope;
    CTokenInterface* layer = m_layer;
    // Steps are in picture units: the pointer's offset from the press is divided by the layer's
    // zoom, so at zoom 2 a move of 30 pixels right is a step of 15; a zoom of zero or less counts
    // as 1.
    const double zoom = layer->LayerZoom() > 0 ? layer->LayerZoom() : 1.0;
    const POINT pressed = At(press), now = At(current);
    const int stepX = static_cast<int>((now.x - pressed.x) / zoom);
    const int stepY = static_cast<int>((now.y - pressed.y) / zoom);
    const RECT area = layer->LayerScreenRect();
    if (message == qv::kWmMouseMove)
    {
        if (!m_dragging)
        {
            // The start is remembered so that a cancel, or a drop outside the control, can put the
            // token back.
            m_dragStart = TokenPoint{static_cast<int16_t>(m_position.x), static_cast<int16_t>(m_position.y)};
            m_dragging = true;
            const bool grabbedEnd = m_endHandle;
            const bool held = (keys & (qv::kMkControl | qv::kMkMButton)) != 0;
            // The first move decides the mode for the whole drag: with tokens locked, a player, or
            // a host holding control or the middle button or grabbing the end handle, only
            // proposes a move; otherwise the token itself is carried as drag data.
            if (m_container->GetTokenLock() && (!ActsAsHost() || held || grabbedEnd))
            {
                // Grabbing the end handle extends the existing proposal; grabbing the token starts
                // a new one.
                if (!grabbedEnd)
                    m_pending.clear();
                AppendPendingStep(stepX, stepY);
                m_proposing = true;
            }
            else
            {
                auto data = std::make_unique<CDragDropToken>();
                data->SetType("token");
                data->SetTokenPrototype(m_prototype);
                data->SetTokenInstance(this);
                // Under the pointer it looks as the map shows it.
                data->SetTokenLook(m_rotated, layer->TokenScale(*this));
                MouseCursor().SetDragData(std::move(data));
            }
        }
        if (m_proposing)
        {
            // Within the control the last step follows the pointer; outside it shrinks to zero, so
            // the proposal ends where the previous step ended.
            if (Inside(area, now))
            {
                SetLastPendingStep(stepX, stepY);
                layer->SnapTokenPosition(this, 0, 0, true);
            }
            else
                SetLastPendingStep(0, 0);
        }
        else
        {
            const POINT at = layer->ToPicture(now);
            // A pointer that converts to an impossible picture coordinate leaves the position as
            // it was; snapping still runs on that place.
            if (IsSaneCoordinate(at.x) && IsSaneCoordinate(at.y))
                m_position = TokenPoint{at.x, at.y};
            layer->SnapTokenPosition(this, m_position.x, m_position.y, false);
        }
        // Only the control's area changes while a token is dragged over it.
        if (!m_deleted)
            CDXCore::Instance().Invalidate(&area);
        return kMouseHandled;
    }
    // Any message other than a move ends the drag; without a drag in progress there is nothing to
    // finish.
    if (!m_dragging)
        return kMouseHandled;
    // A proposal ends by sending a position update that carries its pending steps; the
    // carried-token branch below is skipped.
    if (m_proposing)
        SendUpdate(TokenUpdatePosition, nullptr);
    else
    {
        m_current = m_position;
        // Let go where nothing took it (over a window that takes no tokens), it goes home.
        const CDragDropToken* data = MouseCursor().GetDragData();
        const bool nowhere = data && data->RefersTo(this) && data->DroppedNowhere();
        if (Inside(area, now) && !nowhere)
        {
            // A position recorded by snapping wins over the raw pointer position.
            const TokenPoint place = m_snapped ? m_snappedPosition : m_position;
            SetPosition(place.x, place.y, false);
        }
        else
        {
            m_position = m_current = m_dragStart;
            CentreRect();
        }
        m_pending.clear();
        FollowMaskAfterJump();
    }
    // Both ways of ending a drag clear the three flags together.
    m_snapped = m_proposing = m_dragging = false;
    Invalidate();
    return kMouseHandled;
}

void CTokenInstance::CancelDrag()
{
    // A proposal keeps its pending steps on cancel; only a carried token is put back at its start.
    if (!m_dragging)
        return;
    if (!m_proposing)
    {
        m_position = m_current = m_dragStart;
        CentreRect();
        FollowMaskAfterJump();
    }
    m_snapped = m_proposing = m_dragging = false;
}

void CTokenInstance::FollowMaskAfterJump()
{
    // The token stands at its new place without walking there (a drag the program took in one
    // go, with no tick between its moves): the players see it as the mask there lets them.
    if (!m_visibilityLocked)
        SetVisibility(m_visible, false, true);
}

MouseResult CTokenInstance::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    // A dropped text renames the token; any other drop is passed on to the layer's drop target.
    if (m_deleted || !data || !MayChangeTokenHere(*this))
        return kMouseNotHandled;
    if (data->SelectType("string"))
    {
        if (const std::string* text = data->GetStringData())
            SetName(*text, false);
        return kMouseHandled;
    }
    if (!m_layer)
        return kMouseNotHandled;
    return m_layer->LayerTarget().OnDrop(message, keys, point, data);
}

std::unique_ptr<CRadialMenu> CTokenInstance::BuildRadialMenu()
{
    if (!m_layer || !m_container || m_deleted)
        return nullptr;
    const bool host = ActsAsHost();
    const bool locked = m_container->GetTokenLock();
    const bool sharable = m_layer->LayerSharable();
    // A player who may do nothing with the token gets no menu of it (the map's opens instead).
    if (!MayChangeTokenHere(*this) || !MayChangeTokensHere(*m_container))
        return nullptr;
    // Players get deleting and both rotations only; the host also gets deleting all, the lock
    // switch on a sharable layer, accepting moves while tokens are locked, the scale lock and the
    // visibility submenu.
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    menu->AddItem(0, "deletetoken", kDeleteToken, "Delete Token", this);
    menu->AddItem(2, "rotatecw", kRotateRight, "Rotate Right", this);
    menu->AddItem(6, "rotateccw", kRotateLeft, "Rotate Left", this);
    if (!host)
        return menu;
    menu->AddItem(1, "deletealltokens", kDeleteAllTokens, "Delete All Tokens", this);
    if (sharable)
    {
        if (locked)
            menu->AddItem(4, "unlocktoken", kUnlockTokens, "Unlock Tokens", this);
        else
            menu->AddItem(4, "locktoken", kLockTokens, "Lock Tokens", this);
    }
    if (locked)
        menu->AddItem(3, "pointer", kAcceptMove, "Accept Move", this);
    if (m_container->GetScaleLock())
        menu->AddItem(5, "unlockzoom", kToggleScaleLock, "Release token scale", this);
    else
        menu->AddItem(5, "lockzoom", kToggleScaleLock, "Lock token scale", this);
    auto visibility = std::make_unique<CRadialMenu>();
    visibility->SetHubIcon("menuhub");
    visibility->SetBackSlot(3);
    // The submenu offers only changes: a token locked visible is offered the mask and
    // invisibility, one locked invisible the mask and visibility, and an unlocked one both locks.
    if (m_visibilityLocked)
        visibility->AddItem(7, "maskvisibility", kMaskVisibility, "Mask sensitive visibility", this);
    if (!m_visibilityLocked || m_visible)
        visibility->AddItem(6, "lockvisibilityoff", kAlwaysInvisible, "Set always invisible", this);
    if (!m_visibilityLocked || !m_visible)
        visibility->AddItem(0, "lockvisibilityon", kAlwaysVisible, "Set always visible", this);
    menu->AddSubMenu(7, "lockvisibilityon", std::move(visibility), "Visibility");
    return menu;
}

void CTokenInstance::OnMenuCommand(int command)
{
    if (!m_layer || !m_container || m_deleted)
        return;
    CTokenEventScope scope;
    CTokenContainer* container = m_container;
    const bool host = ActsAsHost();
    switch (command)
    {
    case kDeleteToken:
        // Deleting one token checks the container's rights again here; the three visibility
        // commands check for the host, while deleting all and the lock commands carry no check
        // here.
        if (MayChangeTokensHere(*container))
            container->DeleteToken(m_id, false);
        break;
    case kDeleteAllTokens:
        container->DeleteAllTokens(false);
        break;
    case kUnlockTokens:
        container->SetTokenLock(false);
        break;
    case kLockTokens:
        container->SetTokenLock(true);
        break;
    case kRotateRight:
        // The new orientation is passed as is, one above or below the current one.
        SetOrientation(m_orientation + 1, false);
        break;
    case kRotateLeft:
        SetOrientation(m_orientation - 1, false);
        break;
    case kAcceptMove:
        CommitPendingMove();
        break;
    case kToggleScaleLock:
        // Locking the scale stores the layer's current zoom; releasing it stores 1.
        if (container->GetScaleLock())
            container->SetScaleLock(false, 1.0f);
        else
            container->SetScaleLock(true, static_cast<float>(m_layer->LayerZoom()));
        break;
    case kMaskVisibility:
        if (host)
            SetVisibility(m_visible, false, false);
        break;
    case kAlwaysInvisible:
        if (host)
            SetVisibility(false, true, false);
        break;
    case kAlwaysVisible:
        if (host)
            SetVisibility(true, true, false);
        break;
    default:
        break;
    }
}

void CTokenInstance::OnHover(bool entering)
{
    // On entering, the grab cursor appears only for a modifiable token or on the host; otherwise
    // the cursor is left as it was.
    if (!entering)
        MouseCursor().SetCursor(kCursorArrow);
    else if (m_modifiable || ActsAsHost())
        MouseCursor().SetCursor(kCursorGrab);
    // Hover underlays and the path's end square follow the mouse.
    if (m_layer && !m_deleted)
        m_layer->LayerRedraw();
}
