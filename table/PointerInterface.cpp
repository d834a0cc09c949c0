// The pointer layer of an image control: hovering, the menu and the mouse work.
#include "table/PointerInterface.h"

#include "chat/ChatMessages.h"
#include "desktop/RadialMenu.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "table/PointerColours.h"
#include "table/PointerContainer.h"
#include "table/PointerEvents.h"
#include "table/PointerInstance.h"
#include "table/PointerShape.h"
#include "table/TableNetwork.h"
#include "windows/ControlPicture.h"
#include "windows/WindowControl.h"

#include <algorithm>
#include <cmath>

namespace
{
// The menu slots of the first five pointer types, in their order.
constexpr int kTypeSlots[] = {0, 7, 6, 5, 4};
// Hover and grab distances on the screen.
constexpr double kHoverPixels = 15.0;
// Both distances are screen pixels and are divided by the zoom before use, so they stay the same
// on the screen at any zoom; at zoom 2 the grab reach is 2.5 picture units.
constexpr double kGrabPixels = 5.0;

// Any message other than a mouse move counts as the end of a drag. Moves only update and repaint
// the pointer. The final message also sends it.
bool Released(uint32_t message)
{
    return message != qv::kWmMouseMove;
}

bool BothButtons(uint32_t keys)
{
    return (keys & qv::kMkLButton) && (keys & qv::kMkRButton);
}

// A player draws and removes pointers as a character: its current identity owns them.
bool PlaysNoCharacter()
{
    // True only when TableAsksHost() holds and LocalPointerOwner() is empty. The menu, the draw
    // commands, the quick pointer and the chat notice all follow it.
    return TableAsksHost() && LocalPointerOwner().empty();
}

// What the menu offers, and the chat says, to a player who plays no character.
constexpr const char* kChooseACharacter = "Choose a character to draw pointers";

// The chat notice is the menu's label with a full stop added, so the two texts cannot drift apart.
void TellToChooseACharacter()
{
    PostChatNotice((std::string(kChooseACharacter) + ".").c_str());
}
} // namespace

CPointerInterface::CPointerInterface() = default;

CPointerInterface::~CPointerInterface()
{
    // Leaving the container through SetPointerContainer calls RemoveInterface, so the container is
    // not left holding this destroyed layer.
    SetPointerContainer(nullptr);
}

void CPointerInterface::SetPointerContainer(CPointerContainer* container)
{
    // Setting the same container again returns here, so hover and drag state survive.
    // ContainerGone below would clear them.
    if (container == m_container)
        return;
    if (m_container)
        m_container->RemoveInterface(this);
    // The hovered and dragged pointers and the draw id belong to the old container, so they are
    // dropped before the switch. ContainerGone also nulls m_container, which is set again next.
    ContainerGone();
    m_container = container;
    if (m_container)
        m_container->AddInterface(this);
}

void CPointerInterface::ContainerGone()
{
    // Only the container, draw id and pointer references are reset. The drag code checks
    // m_container after each Snap script, so a container that goes mid-drag is noticed there.
    m_container = nullptr;
    m_drawId = -1;
    m_hovered = nullptr;
    m_dragged = nullptr;
}

void CPointerInterface::OnPointerRemoved(CPointerInstance& pointer)
{
    // The layer holds raw pointers into the container. Clearing them here means later hover, menu
    // and drag code never reaches a deleted instance. DragEnd checks m_dragged for null for this
    // reason.
    if (m_hovered == &pointer)
        m_hovered = nullptr;
    if (m_dragged == &pointer)
        m_dragged = nullptr;
}

double CPointerInterface::Zoom()
{
    // A zero, negative, NaN or infinite scale becomes 1.0, so every later division by the zoom is
    // defined.
    const double zoom = LayerControl().GetScale();
    return zoom > 0 && std::isfinite(zoom) ? zoom : 1.0;
}

POINT CPointerInterface::PicturePoint(intptr_t point)
{
    // Each axis is (screen − origin) / zoom, truncated toward zero and clamped to
    // ±kMaxPointerCoordinate. For example, screen x 250, origin 50 and zoom 2 give 100. Screen 49
    // with origin 50 gives −0.5, which becomes 0.
    const POINT at = UnpackPoint(point), origin = PictureOrigin();
    const double zoom = Zoom();
    auto axis = [&](int screen, int from)
    {
        const double value = std::trunc((double(screen) - from) / zoom);
        return static_cast<int>(std::clamp(value, -kMaxPointerCoordinate, kMaxPointerCoordinate));
    };
    return POINT{axis(at.x, origin.x), axis(at.y, origin.y)};
}

bool CPointerInterface::MayHandle(const CPointerInstance& pointer) const
{
    // Decided entirely by IsLocalPointerOwner on the pointer's owner string.
    return IsLocalPointerOwner(pointer.owner);
}

void CPointerInterface::RedrawLayer()
{
    CWindowControl& control = LayerControl();
    const POINT at = control.GetScreenPosition();
    // The control's own width and height, placed at its screen position.
    const RECT area{at.x, at.y, at.x + (control.rect.right - control.rect.left),
                    at.y + (control.rect.bottom - control.rect.top)};
    CDXCore::Instance().Invalidate(&area);
}

// Hovering -------------------------------------------------------------------------------------

void CPointerInterface::UpdateHoverPointer(int x, int y)
{
    // Cleared first, so no container, or no pointer near enough, leaves nothing hovered.
    m_hovered = nullptr;
    if (!m_container)
        return;
    // The hover reach is in whole picture units and capped at pointer_shape::kFar; zoom 0.5 gives
    // 30 units. Each closer pointer lowers the limit, so the nearest one wins. The comparison is
    // strict, so on a tie the earlier pointer in container order stays.
    int limit = static_cast<int>(std::min(kHoverPixels / Zoom(), double(pointer_shape::kFar)));
    for (const auto& pointer : m_container->Pointers())
    {
        if (!MayHandle(*pointer))
            continue;
        const int distance = pointer->DistanceTo(x, y);
        if (distance < limit)
        {
            m_hovered = pointer.get();
            limit = distance;
        }
    }
}

// The menu -------------------------------------------------------------------------------------

bool CPointerInterface::AnyRemovable() const
{
    // False without a container and for a player who plays no character, even if pointers this
    // program may handle are there.
    if (!m_container || PlaysNoCharacter())
        return false;
    const auto& pointers = m_container->Pointers();
    return std::any_of(pointers.begin(), pointers.end(), [this](const auto& pointer) { return MayHandle(*pointer); });
}

std::unique_ptr<CRadialMenu> CPointerInterface::BuildPointerMenu(bool removalOnly)
{
    if (!m_container)
        return nullptr;
    // Only what this program may do: "Remove Pointers" when one of its own pointers is there.
    const bool removable = AnyRemovable();
    // With removalOnly and nothing to remove or hovered, no menu is built rather than an empty
    // one.
    if (removalOnly && !removable && !m_hovered)
        return nullptr;
    // Every item's target is the layer's control, whose handlers pass the command to
    // OnPointerMenuCommand.
    IMouseTarget* owner = &LayerControl();
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    menu->SetBackSlot(3);
    if (!removalOnly)
    {
        const std::vector<PointerTypeEntry>& types = PointerTypes();
        // The one slot-0 item carries kChooseCharacter, so choosing it only posts the chat notice.
        if (PlaysNoCharacter())
            menu->AddItem(0, "pointer", kChooseCharacter, kChooseACharacter, owner);
        else if (!types.empty())
        {
            // At most five ruleset types are offered, placed by kTypeSlots. Type i gets command
            // kDrawFirst + i (1001 to 1005), which OnPointerMenuCommand turns back into the index.
            for (size_t i = 0; i < types.size() && i < std::size(kTypeSlots); ++i)
                menu->AddItem(kTypeSlots[i], types[i].icon, kDrawFirst + static_cast<int>(i),
                              types[i].label.c_str(), owner);
        }
        else
        {
            // These commands must match kShapes in OnPointerMenuCommand: 1001 arrow, 1002 square,
            // 1003 circle, 1004 cone.
            menu->AddItem(0, "pointer", 1001, "Draw Arrow", owner);
            menu->AddItem(5, "pointer_cone", 1004, "Draw Cone", owner);
            menu->AddItem(6, "pointer_circle", 1003, "Draw Circle", owner);
            menu->AddItem(7, "pointer_square", 1002, "Draw Square", owner);
        }
    }
    if (removable)
        menu->AddItem(1, "deleteallpointers", kRemoveAll, "Remove Pointers", owner);
    if (m_hovered)
        menu->AddItem(2, "deletepointer", kRemoveThis, "Remove This", owner);
    return menu;
}

bool CPointerInterface::OnPointerMenuCommand(int command)
{
    if (command == kRemoveAll)
    {
        // Reports the command as handled even without a container.
        if (m_container)
            m_container->RemoveAllPointers(false);
        return true;
    }
    if (command == kRemoveThis)
    {
        // A player's program removes only its own identity's pointers.
        if (m_container && m_hovered && MayHandle(*m_hovered))
        {
            // Copies are taken because RemovePointer deletes the instance, and through
            // OnPointerRemoved it nulls m_hovered while the arguments would still refer to it.
            const std::string owner = m_hovered->owner;
            const int32_t id = m_hovered->id;
            m_container->RemovePointer(owner, id);
        }
        return true;
    }
    // Draw commands are refused here as well, because a menu built earlier can still deliver them
    // after the character is dropped.
    if (command == kChooseCharacter || (command >= kDrawFirst && command <= kDrawLast && PlaysNoCharacter()))
    {
        TellToChooseACharacter();
        return true;
    }
    const std::vector<PointerTypeEntry>& types = PointerTypes();
    if (types.empty())
    {
        static constexpr int32_t kShapes[] = {PointerArrow, PointerSquare, PointerCircle, PointerCone};
        // Without ruleset types only 1001 to 1004 index kShapes; 1005 is not the layer's command.
        if (command < kDrawFirst || command >= kDrawFirst + 4)
            return false;
        m_drawMode = true;
        // −1 makes the next draw drag take a fresh id on its first move.
        m_drawId = -1;
        m_drawType = kShapes[command - kDrawFirst];
        m_drawCustomType.clear();
        return true;
    }
    // Any command in the draw range counts as handled. One beyond the ruleset's list simply starts
    // nothing.
    if (command < kDrawFirst || command > kDrawLast)
        return false;
    const size_t index = static_cast<size_t>(command - kDrawFirst);
    if (index < types.size())
    {
        m_drawMode = true;
        m_drawId = -1;
        m_drawType = types[index].type;
        m_drawCustomType = types[index].customName;
    }
    return true;
}

// The mouse ------------------------------------------------------------------------------------

MouseResult CPointerInterface::OnPointerButtonDown(uint32_t, uint32_t keys, intptr_t)
{
    // Only both buttons together are taken, so single-button presses reach the control's other
    // handlers.
    if (!BothButtons(keys))
        return kMouseNotHandled;
    // Both buttons begin a quick pointer, which a player draws as a character.
    if (PlaysNoCharacter())
    {
        TellToChooseACharacter();
        return kMouseHandled;
    }
    const std::string owner = LocalPointerOwner();
    // An existing quick pointer of this owner is removed, so the next two-button drag draws a
    // fresh one under the same fixed id.
    if (m_container && m_container->FindPointer(owner, CPointerContainer::kQuickPointerId))
        m_container->RemovePointer(owner, CPointerContainer::kQuickPointerId);
    return kMouseHandled;
}

void CPointerInterface::Snap(PointerEnds& ends, int32_t type, const std::string& customType)
{
    // The script works on a copy, so the ends change only when SnapPointerEvent reports an answer.
    PointerEnds snapped = ends;
    if (SnapPointerEvent(LayerControl(), snapped, pointer_shape::TypeWord(type, customType)))
        ends = snapped;
}

MouseResult CPointerInterface::OnPointerDrag(uint32_t message, uint32_t keys, intptr_t press,
                                             intptr_t current)
{
    const std::string owner = LocalPointerOwner();
    // A player's program with no owner does not take drags at all.
    if (TableAsksHost() && owner.empty())
        return kMouseNotHandled;
    const POINT start = PicturePoint(press), end = PicturePoint(current);
    // Draw mode comes before grabbing ends and quick pointers.
    if (m_drawMode)
        return DragNewPointer(message, owner, start, end);
    if (!m_quickPointer)
    {
        if (!m_draggingEnd)
        {
            if (!BothButtons(keys))
            {
                if (!m_container || (keys & qv::kMkMButton))
                    return kMouseNotHandled;
                // Within each pointer the start is tested before the end, and a later pointer in
                // container order replaces an earlier match. Both buttons skip the grab and fall
                // through to a quick pointer; the middle button leaves the drag unhandled.
                const double reach = kGrabPixels / Zoom();
                m_dragged = nullptr;
                for (const auto& pointer : m_container->Pointers())
                {
                    if (!MayHandle(*pointer))
                        continue;
                    if (pointer_shape::Length(double(start.x) - pointer->startX,
                                              double(start.y) - pointer->startY) < reach)
                        m_dragged = pointer.get(), m_draggedStart = true;
                    else if (pointer_shape::Length(double(start.x) - pointer->endX,
                                                   double(start.y) - pointer->endY) < reach)
                        m_dragged = pointer.get(), m_draggedStart = false;
                }
                if (!m_dragged)
                    return kMouseNotHandled;
                // From here on every message goes to DragEnd until a release, whatever the keys
                // become.
                m_draggingEnd = true;
            }
        }
        if (m_draggingEnd)
            return DragEnd(message, end);
    }
    // m_quickPointer, set inside, keeps later messages here until the release clears it.
    return DragQuickPointer(message, keys, owner, start, end);
}

MouseResult CPointerInterface::DragNewPointer(uint32_t message, const std::string& owner, POINT start,
                                              POINT end)
{
    PointerEnds ends{start.x, start.y, end.x, end.y};
    const int32_t type = m_drawType;
    // Type and custom type are copied before Snap, because its script can re-enter the layer and
    // change the draw-mode fields.
    const std::string customType = m_drawCustomType;
    Snap(ends, type, customType);
    // The script may have taken the picture away.
    if (!m_container)
    {
        m_drawMode = false;
        return kMouseHandled;
    }
    // The pointer keeps the id it took with the drag's first move.
    if (m_drawId < 0)
        m_drawId = m_container->TakeFreePointerId(owner);
    const int32_t id = m_drawId;
    m_container->AddOrUpdatePointer(owner, id, ends.startX, ends.startY, ends.endX, ends.endY, type,
                                    customType);
    if (Released(message))
    {
        // Released, the pointer is sent, and draw mode and its id end.
        m_drawMode = false;
        m_drawId = -1;
    }
    SendAndRedraw(owner, id, Released(message));
    return kMouseHandled;
}

MouseResult CPointerInterface::DragEnd(uint32_t message, POINT current)
{
    if (m_dragged)
    {
        PointerEnds ends;
        // Grabbing the start moves the whole pointer and keeps its offset: start (10,10) and end
        // (40,20) dragged to (0,0) become (0,0) to (30,10). Grabbing the end moves only the end.
        if (m_draggedStart)
            ends = PointerEnds{current.x, current.y, current.x + (m_dragged->endX - m_dragged->startX),
                               current.y + (m_dragged->endY - m_dragged->startY)};
        else
            ends = PointerEnds{m_dragged->startX, m_dragged->startY, current.x, current.y};
        // Owner and id are copied because Snap's script may remove the pointer, which nulls
        // m_dragged through OnPointerRemoved.
        const std::string owner = m_dragged->owner;
        const int32_t id = m_dragged->id;
        Snap(ends, m_dragged->type, m_dragged->customType);
        // A peer or the script may have removed the pointer meanwhile.
        if (m_dragged)
        {
            m_dragged->startX = ends.startX;
            m_dragged->startY = ends.startY;
            m_dragged->endX = ends.endX;
            m_dragged->endY = ends.endY;
            // Marks a custom shape for rebuilding by its script at the next DrawPointers, since
            // its curves were made for the old ends.
            m_dragged->rebuild = 1;
        }
        if (Released(message))
            m_draggingEnd = false, m_dragged = nullptr;
        SendAndRedraw(owner, id, Released(message));
        return kMouseHandled;
    }
    // The pointer went while its end was held: the drag runs out without it.
    if (Released(message))
        m_draggingEnd = false;
    // The held end has no pointer any more; the layer still takes the messages until the release.
    RedrawLayer();
    return kMouseHandled;
}

MouseResult CPointerInterface::DragQuickPointer(uint32_t message, uint32_t keys, const std::string& owner,
                                                POINT start, POINT end)
{
    m_quickPointer = true;
    // When several modifiers are held, Control wins, then Alt (read from the input state as
    // kVkMenu rather than from keys), then Shift, else an arrow.
    const int32_t type = (keys & qv::kMkControl)                ? PointerCircle
                         : qv::InputState().IsDown(qv::kVkMenu) ? PointerCone
                         : (keys & qv::kMkShift)                ? PointerSquare
                                                                : PointerArrow;
    PointerEnds ends{start.x, start.y, end.x, end.y};
    // Quick pointers never have a custom type.
    Snap(ends, type, std::string());
    if (m_container)
        m_container->AddOrUpdatePointer(owner, CPointerContainer::kQuickPointerId, ends.startX, ends.startY,
                                        ends.endX, ends.endY, type, std::string());
    if (Released(message))
        m_quickPointer = false;
    SendAndRedraw(owner, CPointerContainer::kQuickPointerId, Released(message));
    return kMouseHandled;
}

void CPointerInterface::SendAndRedraw(const std::string& owner, int32_t id, bool send)
{
    // The pointer is looked up again by owner and id, because a script during Snap may have
    // removed it. A missing pointer is not sent; the layer still repaints.
    if (send && m_container)
        if (CPointerInstance* pointer = m_container->FindPointer(owner, id))
            m_container->SendPointer(nullptr, *pointer);
    RedrawLayer();
}
