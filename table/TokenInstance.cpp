// One token on a picture: its state, setters, proposed moves, movement and pictures.
#include "table/TokenInstance.h"

#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "net/NetMessage.h"
#include "render/Bitmap.h"
#include "table/PointerColours.h"
#include "table/TableNetwork.h"
#include "table/TokenContainer.h"
#include "table/TokenEventScope.h"
#include "table/TokenPictures.h"

#include <algorithm>
#include <cmath>


CTokenInstance::CTokenInstance(CTokenPrototype* prototype, CTokenContainer* container, int x, int y)
    : CScriptBase(kTypeName), m_prototype(prototype),
      m_prototypeName(prototype ? prototype->Name() : std::string()), m_container(container)
{
    // Both the target position and the drawn position start at (x, y), so the token does not walk
    // in from elsewhere.
    m_position = m_current = TokenPoint{x, y};
    CentreRect();
}

CTokenInstance::~CTokenInstance()
{
    // Its container marks it before it goes; the mouse-target base forgets it last.
    if (!m_deleted)
        MarkDeleted(false);
}

// The m_deleted guard makes this run once: the destructor calling it again fires nothing and
// detaches nothing twice.
void CTokenInstance::MarkDeleted(bool fireEvent)
{
    if (m_deleted)
        return;
    // The scope keeps tokens deleted by the onDelete handlers alive until this call is done.
    CTokenEventScope scope;
    // onDelete fires before the flag is set, so its handlers still see a live token.
    if (fireEvent)
        FireScriptEvent("onDelete", {this});
    m_deleted = true;
    ReleaseScriptObject();
    MouseCursor().OnTokenInstanceDeleted(this);
    MarkClosed();
    MouseTargets().OnMouseTargetDestroyed(this);
    if (parent)
        parent->RemoveChild(this);
    parent = nullptr;
    m_container = nullptr;
    m_layer = nullptr;
}

void CTokenInstance::CentreRect()
{
    const CBitmap* picture = m_prototype ? m_prototype->GetBitmap() : nullptr;
    int w = picture ? picture->GetWidth() : 0, h = picture ? picture->GetHeight() : 0;
    // Right and bottom are left plus width and top plus height, so odd sizes keep their width: a
    // 5-pixel-wide picture at x = 10 spans 8 to 13.
    rect =
        RECT{m_position.x - w / 2, m_position.y - h / 2, m_position.x - w / 2 + w, m_position.y - h / 2 + h};
}

int32_t CTokenInstance::GetStateWord() const
{
    // For example a targetable, visible token with the other flags clear gives 1 | 8 = 9.
    return (m_targetable ? TokenStateTargetable : 0) | (m_modifiable ? TokenStateModifiable : 0) |
           (m_activable ? TokenStateActivable : 0) | (m_visible ? TokenStateVisible : 0) |
           (m_visibilityLocked ? TokenStateVisibilityLocked : 0);
}

bool CTokenInstance::IsSaneCoordinate(double value)
{
    // NaN and infinities are refused, as is anything beyond 1 << 20 (1048576) either way.
    return std::isfinite(value) && std::fabs(value) <= kMaxCoordinate;
}

bool CTokenInstance::IsSaneScale(double value)
{
    return std::isfinite(value) && value >= kMinScale && value <= kMaxScale;
}

void CTokenInstance::Invalidate()
{
    // Nothing is repainted for a token without a container or after it is deleted.
    if (m_container && !m_deleted)
        m_container->InvalidateControls();
}

void CTokenInstance::SendIfShared(int32_t part, bool local)
{
    // Locally made changes (local set) and deleted tokens send nothing.
    if (!local && !m_deleted)
        SendUpdate(part, nullptr);
}

// --- Setters

void CTokenInstance::SetPosition(int x, int y, bool local)
{
    if (m_deleted || !IsSaneCoordinate(x) || !IsSaneCoordinate(y))
        return;
    CTokenEventScope scope;
    // The old place is invalidated before the position changes; the container's controls are asked
    // to redraw.
    Invalidate();
    if (m_container)
        m_container->MoveToTop(this);
    m_position = TokenPoint{x, y};
    CentreRect();
    // onMove fires after the position and rectangle are updated, so handlers read the new place;
    // the scope opened above keeps this token's memory if a handler deletes it, and SendIfShared
    // then sends nothing.
    FireScriptEvent("onMove", {this});
    SendIfShared(TokenUpdatePosition, local);
}

void CTokenInstance::SetOrientation(int orientation, bool local)
{
    if (m_deleted)
        return;
    m_rotated.reset();
    // A value one turn out of range wraps once: -1 becomes 7 and 8 becomes 0, but -9 becomes -1
    // and is refused.
    if (orientation < 0)
        orientation += 8;
    else if (orientation > 7)
        orientation -= 8;
    if (orientation < 0 || orientation > 7)
        return;
    m_orientation = orientation;
    // Orientation 0 draws the prototype's own picture, so only other orientations hold a rotated
    // copy.
    if (m_orientation != 0 && m_prototype)
        m_rotated = tokenpictures::Rotated(*m_prototype.Get(), m_orientation);
    Invalidate();
    SendIfShared(TokenUpdateOrientation, local);
}

void CTokenInstance::SetScale(float scale, bool local)
{
    if (m_deleted || !IsSaneScale(scale))
        return;
    Invalidate();
    m_scale = scale;
    SendIfShared(TokenUpdateScale, local);
}

void CTokenInstance::SetName(const std::string& name, bool local)
{
    if (m_deleted)
        return;
    Invalidate();
    // The name ends at its first NUL byte or after kMaxNameLength bytes, whichever comes first:
    // "ab\0cd" is kept as "ab".
    m_name = name.substr(0, std::min(name.find('\0'), kMaxNameLength));
    SendIfShared(TokenUpdateName, local);
}

void CTokenInstance::SetModifiable(bool modifiable, bool local)
{
    if (m_deleted)
        return;
    m_modifiable = modifiable;
    SendIfShared(TokenUpdateState, local);
}

void CTokenInstance::SetTargetable(bool targetable, bool local)
{
    if (m_deleted)
        return;
    // Targeting off clears the targets, whatever the flag was (a player's copy may hold
    // targets its state never said it could take); a state update that keeps targeting on
    // (setting visibility or modifiable) leaves them, on the players as on the host.
    if (!targetable && !m_targets.empty())
    {
        m_targets.clear();
        BuildRings();
    }
    m_targetable = targetable;
    SendIfShared(TokenUpdateState, local);
}

void CTokenInstance::SetVisibility(bool visible, bool lock, bool local)
{
    if (m_deleted)
        return;
    m_visibilityLocked = lock;
    // Unlocked, the mask is read at the drawn position, not at the target; a token without a
    // container is visible.
    TakeVisible(lock ? visible : !m_container || m_container->IsVisibleAt(m_current.x, m_current.y) != 0);
    // The deleted flag is read again after TakeVisible, so nothing is repainted or sent for a
    // token deleted meanwhile.
    if (m_deleted)
        return;
    Invalidate();
    SendIfShared(TokenUpdateState, local);
}

void CTokenInstance::SetTarget(const std::string& id, bool flag, bool local)
{
    if (m_deleted)
        return;
    CTokenEventScope scope;
    Invalidate();
    if (!id.empty())
    {
        // The limit applies only to a new identity: re-targeting one already in the set, or
        // clearing one, always goes through.
        if (flag && !m_targets.count(id) && m_targets.size() >= kMaxTargets)
            return;
        if (flag)
            m_targets.insert(id);
        else
            m_targets.erase(id);
        // Only this program's own changes go to the host: what the host sent is its already.
        if (TableAsksHost() && !local)
            m_pendingTargets.insert(id);
        FireScriptEvent("onTargetUpdate", {this});
    }
    else
    {
        m_active = flag;
        FireScriptEvent("onActivation", {this});
    }
    // Handlers of the events above may have deleted the token, so the rings and the update are
    // skipped then.
    if (m_deleted)
        return;
    BuildRings();
    SendIfShared(TokenUpdateTargets, local);
}

void CTokenInstance::SetUnderlays(std::vector<TokenUnderlay> underlays, bool local)
{
    if (m_deleted)
        return;
    if (underlays.size() > kMaxUnderlays)
        underlays.resize(kMaxUnderlays);
    m_underlays = std::move(underlays);
    Invalidate();
    SendIfShared(TokenUpdateUnderlays, local);
}

bool CTokenInstance::AddUnderlay(const TokenUnderlay& underlay)
{
    if (m_underlays.size() >= kMaxUnderlays)
        return false;
    m_underlays.push_back(underlay);
    return true;
}

void CTokenInstance::OnIdentityChanged(const std::string& id)
{
    // Only a token that has a ring and is targeted by that identity is recoloured.
    if (m_targetRing && m_targets.count(id))
        ColourTargetRing();
}

// --- Proposed moves

namespace
{
// Whether the position part with these lists fits one message whatever the picture's path.
bool PositionPartFits(size_t steps, size_t points)
{
    const size_t fixed = 256 + 4 + 4 + 8 + 4 + 4; // node path, id, flags, x y, two counts
    // Each step or path point costs eight bytes (two 32-bit coordinates) on top of the fixed part.
    return fixed + 8 * (steps + points) <= static_cast<size_t>(CNetMessage::kMaxFramePayload);
}
} // namespace

bool CTokenInstance::AppendPendingStep(int dx, int dy)
{
    // The fit is checked with one more step than now and the current path, as both lists travel in
    // the same part.
    if (m_pending.size() >= kMaxSteps || !PositionPartFits(m_pending.size() + 1, m_path.size()) ||
        !IsSaneCoordinate(dx) || !IsSaneCoordinate(dy))
        return false;
    m_pending.push_back(TokenPoint{dx, dy});
    return true;
}

void CTokenInstance::SetLastPendingStep(int dx, int dy)
{
    // Only the last step is replaced, so the count is unchanged and no size check is needed.
    if (!m_pending.empty() && IsSaneCoordinate(dx) && IsSaneCoordinate(dy))
        m_pending.back() = TokenPoint{dx, dy};
}

bool CTokenInstance::CommitPendingMove()
{
    if (m_deleted)
        return false;
    // A copy is built so that a refused move leaves the path and the pending steps as they were.
    std::vector<TokenPoint> path = m_path;
    TokenPoint running = m_position;
    for (const TokenPoint& step : m_pending)
    {
        // Zero steps add no path point: position (10, 10) with steps (5, 0), (0, 0), (0, -3)
        // appends (15, 10) and (15, 7), and (15, 7) becomes the position.
        if (step.x == 0 && step.y == 0)
            continue;
        running = TokenPoint{running.x + step.x, running.y + step.y};
        path.push_back(running);
    }
    if (path.size() > kMaxPathPoints || !PositionPartFits(0, path.size()) || !IsSaneCoordinate(running.x) ||
        !IsSaneCoordinate(running.y))
        return false;
    m_path = std::move(path);
    m_pending.clear();
    // local is false here, so the new position is sent like any other change.
    SetPosition(running.x, running.y, false);
    return true;
}

// --- Movement and reloads

bool CTokenInstance::StepMove()
{
    if (m_deleted)
        return false;
    // With no path left the drawn position walks straight to the position.
    const TokenPoint target = m_path.empty() ? m_position : m_path.front();
    if (m_current == target)
    {
        // A point already reached is dropped, and this tick reports no movement.
        if (!m_path.empty())
            m_path.erase(m_path.begin());
        return false;
    }
    const double dx = double(target.x) - m_current.x, dy = double(target.y) - m_current.y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (distance <= kStepPerTick)
    {
        m_current = target;
        if (!m_path.empty())
            m_path.erase(m_path.begin());
    }
    else
    {
        // The step is cut to kStepPerTick along the line and truncated toward zero: from (0, 0) to
        // (90, 120), distance 150, the first tick moves to (18, 24).
        m_current.x += static_cast<int32_t>(dx * kStepPerTick / distance);
        m_current.y += static_cast<int32_t>(dy * kStepPerTick / distance);
    }
    // Unlocked visibility follows the mask at every drawn step.
    if (!m_visibilityLocked && m_container)
        TakeVisible(m_container->IsVisibleAt(m_current.x, m_current.y) != 0);
    return true;
}

void CTokenInstance::TakeVisible(bool visible)
{
    // An unchanged flag tells the players nothing.
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (m_container && !m_deleted)
        m_container->ShowTokenToPlayers(*this, visible);
}

void CTokenInstance::Rebind(CTokenPrototype* prototype)
{
    m_prototype = CTokenPrototypeRef(prototype);
    // The old pictures belong to the previous prototype, so they go before the rectangle and
    // orientation are redone for the new one.
    FreePictures();
    CentreRect();
    if (m_orientation != 0)
        SetOrientation(m_orientation, true);
    // A token targeted before its picture came (a late joiner's) has no rings yet.
    BuildRings();
}

void CTokenInstance::FreePictures()
{
    m_rotated.reset();
    m_underDisc.reset();
    m_targetRing.reset();
}

// --- Ring pictures

void CTokenInstance::BuildRings()
{
    if (!m_prototype || !m_prototype->GetBitmap())
        return;
    if (!m_underDisc)
    {
        // The disc and ring are built once per token; ColourTargetRing below may later replace
        // m_targetRing with a coloured one.
        std::shared_ptr<const tokenpictures::Rings> rings = tokenpictures::RingsOf(*m_prototype.Get());
        if (!rings)
            return;
        // The pictures keep the pair alive: the next token of the prototype finds it.
        m_underDisc = std::shared_ptr<const CBitmap>(rings, rings->disc.get());
        m_targetRing = std::shared_ptr<const CBitmap>(rings, rings->ring.get());
        m_ringCentre = TokenPoint{rings->centre + 1, rings->centre + 1};
    }
    ColourTargetRing();
}

void CTokenInstance::ColourTargetRing()
{
    if (!m_targetRing || m_targets.empty() || !m_prototype)
        return;
    std::vector<uint32_t> colours;
    // Colours follow the set's sorted order of identities.
    for (const std::string& id : m_targets)
        colours.push_back(PointerOwnerColourOr(id, 0xFFFFFFFFu));
    // If no coloured ring is made, the current ring picture stays.
    if (auto coloured = tokenpictures::ColouredRing(*m_prototype.Get(), colours))
        m_targetRing = std::move(coloured);
}
