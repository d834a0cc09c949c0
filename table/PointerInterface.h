// The pointer layer of an image control: it draws the pointers of the picture the control
// shows, the grid squares they cover and their labels, finds the pointer under the cursor,
// offers the pointer menu and turns drags into new or moved pointers. The image control
// derives from it and gives it its zoom, the picture's place and the ruleset's pointer types.
#pragma once

#include "desktop/MouseResult.h"
#include "render/RenderTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CGraphics;
class CPointerContainer;
class CPointerInstance;
class CRadialMenu;
class CWindowControl;
struct PointerEnds;

// A pointer type the control offers.
struct PointerTypeEntry
{
    int type = 0; // 1 arrow, 2 circle, 3 cone, 4 rectangle, 5 custom, 0 unknown
    std::string customName, icon, label;
};

class CPointerInterface
{
public:
    // Menu commands of the layer.
    static constexpr int kDrawFirst = 1001, kDrawLast = 1005;
    static constexpr int kRemoveAll = 1010, kRemoveThis = 1011;
    // Offered instead of the shapes to a player who plays no character: it says why.
    static constexpr int kChooseCharacter = 1012;
    // Grid squares smaller than this on the screen are not filled (labels still show).
    static constexpr double kMinCellPixels = 4.0;

    CPointerInterface();
    // Leaves the container it shows.
    virtual ~CPointerInterface();
    CPointerInterface(const CPointerInterface&) = delete;
    CPointerInterface& operator=(const CPointerInterface&) = delete;

    // Shows another container (or none).
    void SetPointerContainer(CPointerContainer* container);
    CPointerContainer* GetPointerContainer() const { return m_container; }
    void ContainerGone();

    // The pointer is about to be deleted: the layer lets go of it (a drag on it ends).
    virtual void OnPointerRemoved(CPointerInstance& pointer);

    // The layer's mouse work; the image control calls these from its own handlers with screen
    // points. 1 when the layer took the event.
    virtual MouseResult OnPointerButtonDown(uint32_t message, uint32_t keys, intptr_t point);
    virtual MouseResult OnPointerDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current);
    // The "Pointers" sub-menu, or null when the layer offers none. With removalOnly only the
    // removals are offered.
    virtual std::unique_ptr<CRadialMenu> BuildPointerMenu(bool removalOnly);
    // True when the command was one of the layer's.
    virtual bool OnPointerMenuCommand(int command);
    // The pointer nearest the picture point becomes the hovered one.
    virtual void UpdateHoverPointer(int x, int y);
    CPointerInstance* HoveredPointer() const { return m_hovered; }
    bool InDrawMode() const { return m_drawMode; }

    // Every pointer in the container's order (custom shapes built first by the script).
    void DrawPointers(CGraphics& graphics);
    // With a grid: the squares the pointers cover and their labels, within the clip.
    void DrawPointerAreas(CGraphics& graphics, const RECT& clip, int gridSize, POINT gridOffset);

    // Repaints the control's rectangle only (a drag moves many times a second).
    void RedrawLayer();

    // What the layer needs of the control that shows it.
    virtual CWindowControl& LayerControl() = 0;
    virtual POINT PictureOrigin() const = 0;
    virtual const std::vector<PointerTypeEntry>& PointerTypes() const = 0;

private:
    // The picture point under a packed screen point.
    POINT PicturePoint(intptr_t point);
    double Zoom();
    // Whether this program draws, moves and removes the pointer: all on the host, a player's
    // program those of its user's identities.
    bool MayHandle(const CPointerInstance& pointer) const;
    // Whether "Remove Pointers" would remove one: a pointer this program may handle is there.
    bool AnyRemovable() const;
    // onPointerSnap on the ends; they stay when it gives no answer.
    void Snap(PointerEnds& ends, int32_t type, const std::string& customType);
    MouseResult DragNewPointer(uint32_t message, const std::string& owner, POINT start, POINT end);
    MouseResult DragEnd(uint32_t message, POINT current);
    MouseResult DragQuickPointer(uint32_t message, uint32_t keys, const std::string& owner, POINT start,
                                 POINT end);
    void SendAndRedraw(const std::string& owner, int32_t id, bool send);
    void BuildCustomShape(CPointerInstance& pointer);

    CPointerContainer* m_container = nullptr;
    bool m_drawMode = false;
    // The id of the pointer the draw-mode drag makes; -1 before its first move.
    int32_t m_drawId = -1;
    int32_t m_drawType = 0;
    std::string m_drawCustomType;
    bool m_draggingEnd = false;
    bool m_draggedStart = false;
    CPointerInstance* m_dragged = nullptr;
    bool m_quickPointer = false;
    CPointerInstance* m_hovered = nullptr;
    std::unique_ptr<CBitmap> m_cellPicture;
    std::unique_ptr<CBitmap> m_arrowHead;
};
