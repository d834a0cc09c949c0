// One token standing on one picture (script type "tokeninstance"): a prototype's picture at a
// position, with a name, an orientation in steps of 45 degrees, a scale, the flags that say
// who may change it and whether players see it, the identities that target it, underlays, the
// movement path the 30 ms tick walks and the move a player proposes while the picture's tokens
// are locked. Its container makes and deletes it. Every setter takes a local flag last: clear,
// the change is sent (the host to every user, a player's program to the host); set, nothing is.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptBase.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class CBitmap;
class CNetMessage;
class CNetUser;
class CTokenContainer;
class CTokenInterface;

// The flags word of TOKUQ and TOKUR (-1: every part); the parts follow each other in the
// order position, orientation, scale, name, state, targets, underlays.
enum TokenUpdateFlags : int32_t
{
    TokenUpdatePosition = 0x01,
    TokenUpdateOrientation = 0x02,
    TokenUpdateName = 0x04,
    TokenUpdateState = 0x08,
    TokenUpdateTargets = 0x10,
    TokenUpdateUnderlays = 0x20,
    TokenUpdateScale = 0x40,
    TokenUpdateAll = -1,
};

// Bits of the state word.
enum TokenStateBits : int32_t
{
    TokenStateTargetable = 1 << 0,
    TokenStateModifiable = 1 << 1,
    TokenStateActivable = 1 << 2,
    TokenStateVisible = 1 << 3,
    TokenStateVisibilityLocked = 1 << 4,
};

struct TokenPoint
{
    int32_t x = 0, y = 0;
    bool operator==(const TokenPoint&) const = default;
};

// A coloured area drawn beneath a token: size in grid cells (twice the radius), colour
// 0xAABBGGRR, flags bit 0 only while hovered, bit 1 only on the host.
struct TokenUnderlay
{
    int32_t size = 0;
    uint32_t colour = 0;
    int32_t flags = 0;
    bool operator==(const TokenUnderlay&) const = default;
};

// One received TOKUQ or TOKUR, read whole before anything is applied.
struct TokenUpdate
{
    int32_t flags = 0;
    TokenPoint position;
    std::vector<TokenPoint> steps;
    std::vector<TokenPoint> path;
    int32_t orientation = 0;
    float scale = 1.0f;
    std::string name;
    int32_t state = 0;
    int32_t active = 0;
    std::vector<std::pair<std::string, int32_t>> targets;
    bool hasUnderlays = false; // a player's program sends the bit without a list
    std::vector<TokenUnderlay> underlays;

    bool Has(int32_t part) const { return (flags & part) != 0; }
};

class CTokenInstance : public IMouseTarget, public CScriptBase
{
public:
    static constexpr const char* kTypeName = "tokeninstance";
    // What one token may hold: every list fits one message with room to spare.
    static constexpr size_t kMaxSteps = 500;
    static constexpr size_t kMaxPathPoints = 500;
    static constexpr size_t kMaxTargets = 32;
    static constexpr size_t kMaxUnderlays = 64;
    static constexpr size_t kMaxNameLength = 1023;
    static constexpr size_t kMaxIdentityLength = 119;
    // Positions and steps farther out than this from a script or a peer are refused.
    static constexpr int32_t kMaxCoordinate = 1 << 20;
    static constexpr float kMinScale = 0.01f;
    static constexpr float kMaxScale = 100.0f;
    // How far the drawn position walks per 30 ms tick.
    static constexpr int kStepPerTick = 30;

    // Takes a reference to the prototype; position and current position are (x, y).
    CTokenInstance(CTokenPrototype* prototype, CTokenContainer* container, int x, int y);
    ~CTokenInstance() override;

    // --- State
    CTokenPrototype* GetPrototype() const { return m_prototype.Get(); }
    const std::string& GetPrototypeName() const { return m_prototypeName; }
    CTokenContainer* GetContainer() const { return m_container; }
    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    TokenPoint GetPosition() const { return m_position; }
    TokenPoint GetCurrentPosition() const { return m_current; }
    void SetCurrentPosition(TokenPoint point) { m_current = point; }
    const std::vector<TokenPoint>& GetMovementPath() const { return m_path; }
    const std::vector<TokenPoint>& GetPendingMove() const { return m_pending; }
    int GetOrientation() const { return m_orientation; }
    float GetTokenScale() const { return m_scale; }
    const std::string& GetName() const { return m_name; }
    bool IsModifiable() const { return m_modifiable; }
    bool IsTargetable() const { return m_targetable; }
    bool IsActivable() const { return m_activable; }
    bool IsActive() const { return m_active; }
    bool IsVisible() const { return m_visible; }
    bool IsVisibilityLocked() const { return m_visibilityLocked; }
    int32_t GetStateWord() const;
    const std::set<std::string>& GetTargets() const { return m_targets; }
    const std::set<std::string>& GetPendingTargetChanges() const { return m_pendingTargets; }
    const std::vector<TokenUnderlay>& GetUnderlays() const { return m_underlays; }
    // The identity that controls the token whatever its modifiable flag says (the host keeps
    // it; empty for the game master's own tokens): the player whose request placed it, or the
    // one the game master gave it to.
    const std::string& GetOwnerIdentity() const { return m_ownerIdentity; }
    void SetOwnerIdentity(const std::string& id) { m_ownerIdentity = id.substr(0, kMaxIdentityLength); }
    // Host: the player whose request placed the token (nullptr: the game master's, also every
    // token of a module and of a file older than the record of who placed it); the token
    // counts against that player's share of its picture.
    const CNetUser* GetPlacedBy() const { return m_placedBy; }
    void SetPlacedBy(const CNetUser* user) { m_placedBy = user; }
    bool IsPlacedByPlayer() const { return m_placedBy != nullptr; }
    // The host gives the token to an identity (empty: takes it back); a change tells every
    // user again whether it may move the token.
    void SetOwner(const std::string& id, bool local);
    // The state word as the host tells it to the user: its modifiable bit says whether that
    // user may move the token (the token is modifiable, or one of the user's identities owns
    // it). Without a user, or off the host, the token's own word.
    int32_t StateWordFor(const CNetUser* user) const;
    // The layer that last found the token under the mouse.
    CTokenInterface* GetLayer() const { return m_layer; }
    void SetLayer(CTokenInterface* layer) { m_layer = layer; }
    // Deleted while an event ran: kept until the event ends, answering nothing.
    bool IsDeleted() const { return m_deleted; }

    // --- Setters
    // Moves the token to the top of its container and fires onMove; the drawn position walks
    // there on the movement ticks.
    void SetPosition(int x, int y, bool local);
    // 0 to 7: one step below or above wraps once.
    void SetOrientation(int orientation, bool local);
    void SetScale(float scale, bool local);
    // At most kMaxNameLength bytes are kept.
    void SetName(const std::string& name, bool local);
    void SetModifiable(bool modifiable, bool local);
    // Turning targeting off clears the targets; other changes of the flags keep them.
    void SetTargetable(bool targetable, bool local);
    // With lock the visibility is the given one; without, the mask decides.
    void SetVisibility(bool visible, bool lock, bool local);
    // A non-empty id targets (flag) or stops targeting; an empty id sets the active flag.
    void SetTarget(const std::string& id, bool flag, bool local);
    // Host only, never sent: whether the host's scripts may set the active flag.
    void SetActivable(bool activable) { m_activable = activable; }
    void SetUnderlays(std::vector<TokenUnderlay> underlays, bool local);
    // False when the list is full.
    bool AddUnderlay(const TokenUnderlay& underlay);

    // --- Proposed moves
    void ClearPendingMove() { m_pending.clear(); }
    // False when the move holds kMaxSteps steps already.
    bool AppendPendingStep(int dx, int dy);
    void SetLastPendingStep(int dx, int dy);
    // The host's "Accept Move": the path walks the proposed steps to their end, which becomes
    // the position. False (nothing changes) when the path would grow past what one message holds.
    bool CommitPendingMove();

    // The end of the proposed path: the position plus every step.
    TokenPoint PendingEnd() const;

    // --- Dragging
    // The mouse found the end of the proposed path (the layer's hit test sets and clears it).
    bool EndHandleGrabbed() const { return m_endHandle; }
    void SetEndHandleGrabbed(bool grabbed) { m_endHandle = grabbed; }
    // Where the ruleset snapped the token during a drag.
    bool IsSnapped() const { return m_snapped; }
    TokenPoint GetSnappedPosition() const { return m_snappedPosition; }
    void SetSnapped(TokenPoint place)
    {
        m_snapped = true;
        m_snappedPosition = place;
    }
    bool IsDragging() const { return m_dragging; }
    bool IsProposing() const { return m_proposing; }
    TokenPoint GetDragStart() const { return m_dragStart; }
    // The control the drag runs on goes: the token returns to where the drag began.
    void CancelDrag();

    // --- The mouse
    bool GetTooltip(TooltipContent& out) override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnMenuCommand(int command) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnHover(bool entering) override;

    // --- Messages
    // TOKUQ (a player's program, to the host) or TOKUR (the host, to the user or everyone).
    // A whole update that does not fit one message goes part by part; a part that does not
    // fit is not sent (and logged). False when something was not sent.
    bool SendUpdate(int32_t flags, CNetUser* user);
    // Writes one update after the node path and id, the state word as the user hears it;
    // false when it does not fit the message.
    bool WriteUpdate(CNetMessage& message, int32_t flags, const CNetUser* user = nullptr);
    // While the host announces a new token, what its onTokenAdded handlers change is held back
    // and sent after the token itself (the players drop an update of a token they lack).
    void HoldUpdates() { m_holding = true; }
    int32_t ReleaseHeldUpdates();
    // Reads an update after the node path and id: false (and the message marked bad) for a
    // payload that is cut short, too long a list, or values out of range.
    static bool ReadUpdate(CNetMessage& message, bool fromHost, TokenUpdate& update);
    // Applies a received update: a player's program takes the host's word; the host passes a
    // player's request through its own setters, which tell everyone.
    void ApplyUpdate(const TokenUpdate& update);

    // --- Pictures
    // The ring that shows the targets and the disc beneath the token, made once from the
    // prototype's picture and recoloured when the targets change.
    void BuildRings();
    void ColourTargetRing();
    const CBitmap* GetTargetRing() const { return m_targetRing.get(); }
    const CBitmap* GetUnderDisc() const { return m_underDisc.get(); }
    const CBitmap* GetRotatedPicture() const { return m_rotated.get(); }
    TokenPoint GetRingCentre() const { return m_ringCentre; }
    // An identity's colour changed: the ring takes it when that identity targets the token.
    void OnIdentityChanged(const std::string& id);

    // --- Container's work
    // One movement step; true when the drawn position moved.
    bool StepMove();
    // Points at the new prototype of its name after a reload.
    void Rebind(CTokenPrototype* prototype);
    // The container deletes the token: onDelete fires, scripts and the mouse let go.
    void MarkDeleted(bool fireEvent);

    // Whether a value from a script or a peer may be a position, a step, a scale.
    static bool IsSaneCoordinate(double value);
    static bool IsSaneScale(double value);

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    void Invalidate();
    void SendIfShared(int32_t part, bool local);
    // One update to the user (every user who may see the picture without one).
    bool SendUpdateTo(int32_t flags, CNetUser* user);
    // The visible flag; the players' programs are told when it changes on the host.
    void TakeVisible(bool visible);
    // The visible flag after the token's drawn place jumped (the end of a drag), from the mask.
    void FollowMaskAfterJump();
    void FreePictures();
    void CentreRect();

    int ScriptDelete(lua_State* L);
    int ScriptGetPosition(lua_State* L);
    int ScriptSetPosition(lua_State* L);
    int ScriptAddUnderlay(lua_State* L);
    int ScriptRemoveAllUnderlays(lua_State* L);
    int ScriptGetScale(lua_State* L);
    int ScriptSetScale(lua_State* L);
    int ScriptIsActivable(lua_State* L);
    int ScriptSetActivable(lua_State* L);
    int ScriptIsActive(lua_State* L);
    int ScriptSetActive(lua_State* L);
    int ScriptSetName(lua_State* L);
    int ScriptGetName(lua_State* L);
    int ScriptGetId(lua_State* L);
    int ScriptGetContainerNode(lua_State* L);
    int ScriptIsTargetable(lua_State* L);
    int ScriptSetTargetable(lua_State* L);
    int ScriptIsModifiable(lua_State* L);
    int ScriptSetModifiable(lua_State* L);
    int ScriptIsTargeted(lua_State* L);
    int ScriptIsTargetedByIdentity(lua_State* L);
    int ScriptGetTargetingIdentities(lua_State* L);
    int ScriptSetTarget(lua_State* L);
    int ScriptIsVisible(lua_State* L);
    int ScriptSetVisible(lua_State* L);
    int ScriptGetOwner(lua_State* L);
    int ScriptSetOwner(lua_State* L);
    int ScriptGetPrototype(lua_State* L);

    CTokenPrototypeRef m_prototype;
    std::string m_prototypeName;
    CTokenContainer* m_container;
    CTokenInterface* m_layer = nullptr;
    int m_id = 0;
    TokenPoint m_position;
    TokenPoint m_current;
    std::vector<TokenPoint> m_path;
    std::vector<TokenPoint> m_pending;
    float m_scale = 1.0f;
    int m_orientation = 0;
    // Shared with every token of the prototype that shows the same.
    std::shared_ptr<const CBitmap> m_rotated;
    std::shared_ptr<const CBitmap> m_underDisc;
    std::shared_ptr<const CBitmap> m_targetRing;
    TokenPoint m_ringCentre;
    std::string m_name;
    bool m_modifiable = true;
    bool m_targetable = false;
    bool m_activable = false;
    bool m_active = false;
    bool m_visible = true;
    bool m_visibilityLocked = false;
    bool m_deleted = false;
    std::set<std::string> m_targets;
    std::set<std::string> m_pendingTargets;
    std::vector<TokenUnderlay> m_underlays;
    std::string m_ownerIdentity;
    const CNetUser* m_placedBy = nullptr;
    bool m_holding = false;
    int32_t m_heldParts = 0;
    bool m_endHandle = false;
    bool m_snapped = false;
    TokenPoint m_snappedPosition;
    bool m_dragging = false;
    bool m_proposing = false;
    TokenPoint m_dragStart;
};
