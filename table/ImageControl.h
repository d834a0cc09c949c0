// The window control of the element "imagecontrol": one image value shown in a window with its
// picture, mask and drawing, the grid, the view the game master zooms and pans and shares with
// the players, the shortcuts, the navigator and the indicators, and the script methods on the
// grid and the view. It is the token and pointer layer of the picture it shows.
#pragma once

#include "database/DataBaseNodeObserver.h"
#include "desktop/RadialMenu.h"
#include "table/ImageValue.h"
#include "table/ImageValueView.h"
#include "table/ImageView.h"
#include "table/PointerInterface.h"
#include "table/TokenInterface.h"
#include "windows/WindowControl.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CDataBaseNode;
class CDataBaseValue;
class CImageValue;

class CImageControl : public CWindowControl,
                      public CTokenInterface,
                      public CPointerInterface,
                      public IDataBaseNodeObserver,
                      public IImageValueView
{
public:
    static constexpr const char* kTypeName = "imagecontrol";
    // The cursors of the editing states.
    static constexpr int kCursorEditDrawing = 163, kCursorSettingGrid = 164, kCursorEditMask = 165;
    enum EIndicator
    {
        kAvailability,
        kLocked,
        kZoom,
        kShortcuts,
        kLoading,
        kShortcutIcon,
        kIndicatorCount
    };

    explicit CImageControl(CControlWindow* window);
    ~CImageControl() override;
    // 0, or -1 when the control cannot be made (no name with a record, no image value, a
    // picture that does not decode on the host).
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record);
    // Lets the control factory make image controls.
    static void RegisterMaker();

    CImageValue* GetImage() const { return m_image; }
    // The view as the image value holds it, and the control's own pan.
    ImageView GetView() const;
    void SetView(const ImageView& view);
    POINT GetPan() const { return m_pan; }
    SIZE ControlSize() const { return SIZE{rect.right - rect.left, rect.bottom - rect.top}; }
    SIZE ImageSize() const;
    // The screen position of the picture's top-left corner (control, viewpoint and pan).
    POINT PictureOrigin() const override;
    void ClampView();
    RECT GetViewFrame() const { return m_viewFrame; }
    NavigatorGeometry GetNavigator() const;
    bool NavigatorOn() const { return m_navigatorOn; }
    const std::vector<PointerTypeEntry>& PointerTypes() const override { return m_pointerTypes; }
    SIZE DefaultDrawingSize() const { return m_defaultDrawingSize; }
    const std::string& IndicatorName(EIndicator which) const { return m_indicatorNames[which]; }
    POINT ShortcutHotspot() const { return m_hotspot; }

    // CWindowControl
    double GetScale() const override;
    void Draw(CGraphics& graphics, const RECT* clip) override;
    SIZE GetPreferredSize(int availableWidth) const override;
    void OnBoundsChanged(int final) override;
    void OnShared() override;
    void GetScrollInfo(SScrollInfo& info) const override;
    void ScrollBy(int dx, int dy) override;
    void EndScroll() override;
    void Zoom(int step) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;

    // The layers.
    void FireOnTokenAdded(CTokenInstance& token) override;
    CWindowControl& LayerControl() override { return *this; }
    // The token layer (ImageControlTokens.cpp): a token under the point is the target.
    IMouseTarget* HitTest(int x, int y) override;
    double LayerZoom() const override { return GetScale(); }
    POINT LayerOrigin() const override { return PictureOrigin(); }
    RECT LayerScreenRect() const override;
    IMouseTarget& LayerTarget() override { return *this; }
    CScriptBase* LayerScript() override { return this; }
    bool LayerSharable() const override;
    void LayerRedraw() override { Redraw(); }
    // Beneath the tokens: each token's underlays over the grid cells around it.
    void DrawUnderlays(CGraphics& graphics, const RECT& area);
    // The image value.
    void OnImageChanged() override;
    // The host's map picture did not decode: the chat says so.
    void OnPictureInvalid() override;
    // Only the part of the control that shows the area, or the indicators, is drawn again.
    void OnImageAreaChanged(const RECT& area) override;
    void OnDrawingLockHolderChanged() override;
    // The part of the control that shows the area of the picture (empty: out of view).
    RECT ScreenAreaOf(const RECT& area) const override;
    // The record of the image is deleted: the window closes for everybody.
    void OnNodeDeleted(CDataBaseNode* node) override;

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    void ReadChildren(CDataNode* definition);
    void DrawPicture(CGraphics& graphics, POINT origin);
    void DrawSharedFrame(CGraphics& graphics, POINT origin, const RECT& clip);
    void DrawShortcuts(CGraphics& graphics, POINT origin);
    void DrawNavigator(CGraphics& graphics, const RECT& clip);
    void DrawIndicators(CGraphics& graphics);
    // Where the indicators go, whichever of them show (empty before the first drawing found them).
    RECT IndicatorArea() const;
    // The tokens over everything else, within the drawing area (ImageControlTokens.cpp).
    void DrawTokens(CGraphics& graphics, const RECT& area);
    int ScriptGetTokens(lua_State* L);
    int ScriptAddToken(lua_State* L);
    bool ShortcutsVisible() const;
    void Redraw();

    int ScriptHasGrid(lua_State* L);
    int ScriptGetGridSize(lua_State* L);
    int ScriptGetGridOffset(lua_State* L);
    int ScriptSetGridSize(lua_State* L);
    int ScriptSetGridOffset(lua_State* L);
    int ScriptGetViewpoint(lua_State* L);
    int ScriptSetViewpoint(lua_State* L);
    // After a grid change: shared with the record's holders and composed.
    void GridChanged();

    std::array<std::string, kIndicatorCount> m_indicatorNames;
    std::array<CBitmap*, kIndicatorCount> m_indicators{};
    std::vector<PointerTypeEntry> m_pointerTypes;
    POINT m_pan{0, 0};
    RECT m_viewFrame{0, 0, 0, 0};
    SIZE m_defaultDrawingSize{200, 200};
    POINT m_hotspot{0, 0};
    bool m_shortcutsShown = false;
    bool m_navigatorOn = false, m_navigatorDragging = false;
    // While the control is being resized the picture point at its centre stays there.
    bool m_keepingCentre = false;
    float m_savedZoom = 0;
    float m_centreX = 0, m_centreY = 0;
    CImageValue* m_image = nullptr;
    std::unique_ptr<CDataBaseValue> m_ownedValue;
    CDataBaseNode* m_node = nullptr;
    bool m_attached = false;

    // Input, editing modes and the radial menu (ImageControlInput.cpp, ImageControlMenu.cpp).
public:
    enum EEditKind
    {
        kEditOff = 0,
        kEditFreehand = 1,
        kEditPolygon = 2
    };
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    // Pointer moves while a button is held, and the release that ends them.
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    void OnHover(bool entering) override;
    void OnHoverMove(intptr_t point) override;
    // The tooltip of the shortcut under the pointer.
    bool GetTooltip(TooltipContent& out) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnCaptureReleased() override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnMenuCommand(int command) override;
    void OnDrawingLockChanged(bool granted, bool locked) override;
    bool WantsDrawingLock() const override;
    void OnGameMasterKeepsLock() override;
    void OnWindowClosing() override;
    std::vector<ImageStroke> UnsentInk() const override;
    // Sends the stroke collected.
    void SendStroke();
    // Moves every pointer and token of the image and the recorded view frame.
    void MoveContent(int dx, int dy);
    // The first shortcut whose icon lies under the screen point, or null.
    const ShortcutRecord* FindShortcutAt(POINT screen) const;
    // A screen point within the control, less the pan.
    POINT ToControlPoint(POINT screen) const;
    ImagePoint ToPicturePoint(POINT control) const;
    int EditKind() const { return m_editKind; }
    int EditMode() const { return m_editMode; }
    int EditLayer() const { return m_editLayer; }
    bool SettingGrid() const { return m_settingGrid; }
    bool InStroke() const { return m_inStroke; }
    bool StrokeWaitsForLock() const { return !m_waitingStrokes.empty(); }
    bool ShortcutsShown() const { return m_shortcutsShown; }
    bool Panning() const { return m_panning; }
    const std::vector<ImagePoint>& StrokePoints() const;

private:
    // The commands of the control's menu.
    enum EMenuCommand
    {
        kCommandPreload = 10,
        kCommandDrawingMode = 11,
        kCommandClearDrawing = 12,
        kCommandEnableMask = 13,
        kCommandDeleteMask = 14,
        kCommandGrid = 15,
        kCommandMaskMode = 17,
        kCommandShortcuts = 18,
        kCommandNavigator = 19,
        kCommandLockDrawing = 20,
        kCommandEraseOrDraw = 21,
        kCommandDeleteShortcut = 30,
        kCommandExpandUp = 40,
        kCommandExpandRight = 41,
        kCommandExpandDown = 42,
        kCommandExpandLeft = 43,
    };
    void SetEditing(int kind, int mode, int layer);
    bool EditingDrawing() const { return m_editKind != kEditOff && m_editLayer == ImageLayerDrawing; }
    bool EditingMask() const { return m_editKind != kEditOff && m_editLayer == ImageLayerMask; }
    // The cursor of the editing state, or 0 when none applies.
    int EditingCursor() const;
    bool HoldsDrawingLock() const;
    // A script or peer closed the window or deleted the record while an event ran.
    bool Gone() const;
    void NavigatorDrag(POINT screen);
    MouseResult GridDrag(uint32_t message, POINT start, POINT current);
    MouseResult ShortcutDrag(uint32_t message, POINT start, POINT current);
    MouseResult StrokeDrag(uint32_t message, POINT start, POINT current);
    void BeginStroke(POINT start);
    void FinishStroke();
    ImageStroke TakeStroke();
    void SendStroke(const ImageStroke& stroke, bool inkDrawn = true);
    // Sends the strokes that waited for the lock, one by one in the order drawn.
    void SendWaitingStrokes();
    // Whether freehand ink goes into the drawing as it is drawn: a player's copy shows its own
    // ink at once; the host's drawing is what everyone gets, and takes it in its turn (with the
    // lock) only.
    bool InkGoesLive() const;
    // Gives back a drawing lock nothing draws with (always on a player, on the host unless
    // its menu keeps it).
    void GiveBackDrawingLock();
    // The strokes waiting for the lock (and that many more, a stroke under way) can never go:
    // they go, and the drawer reads why (a player's copy fetches the host's drawing again).
    void DropWaitingStrokes(const char* why, size_t more = 0);
    void RefetchDrawing();
    static constexpr const char* kKeptLockReason = "the game master has locked the drawing";
    static constexpr const char* kClosedReason = "the map closed before the drawing lock came";
    static constexpr const char* kNoLongerHeldReason = "the map is no longer shared with you";
    // A player pressed to draw while the game master keeps the drawing locked: told once for a
    // while.
    void TellDrawingKept();
    static constexpr uint64_t kKeptToldEveryMs = 10000;
    uint64_t m_keptToldAt = 0;
    void PaintLiveInk();
    void DrawPolygonStroke(CGraphics& graphics, POINT origin);
    // The strokes waiting for the lock that the drawing does not show yet (polygons, and the
    // host's ink), and the host's ink under way before its turn, as lines.
    void DrawWaitingStrokes(CGraphics& graphics, POINT origin);
    void DrawPolygonLines(CGraphics& graphics, POINT origin, const std::vector<ImagePoint>& points);
    void DrawGridSquare(CGraphics& graphics);
    const CBitmap* ShortcutIcon() const;
    // The pressed shortcut if it is still in the image's list.
    const ShortcutRecord* PressedShortcut() const;
    // fromMenu: only the menu's "Delete Shortcut" takes it, a drag does not move it.
    void PressShortcut(const ShortcutRecord* shortcut, bool fromMenu = false);
    void OpenShortcutWindow(const ShortcutRecord& shortcut);
    void ExpandDrawing(int command);
    bool ChangesEditing(int command) const;

    std::vector<ImagePoint> m_inkPoints;
    std::vector<int32_t> m_inkStrengths;
    size_t m_inkPainted = 0;
    std::vector<ImagePoint> m_polygon;
    ImageStroke m_strokeKind;   // layer, kind and mode of the stroke being collected
    // Finished drawing strokes waiting for the lock, in the order they were drawn, and whether
    // each one's freehand ink is in the drawing already.
    struct WaitingStroke
    {
        ImageStroke stroke;
        bool inkDrawn = true;
    };
    std::vector<WaitingStroke> m_waitingStrokes;
    bool m_inStroke = false;
    bool m_panning = false;
    bool m_settingGrid = false;
    RECT m_gridSquare{0, 0, 0, 0}; // picture pixels
    int m_editKind = kEditOff, m_editMode = StrokeAdd, m_editLayer = ImageLayerDrawing;
    // The pressed shortcut: its place in the list, what it was, and where it was pressed.
    int m_pressedIndex = -1;
    ShortcutRecord m_pressedCopy;
    POINT m_pressedAt{0, 0};
    bool m_shortcutMoved = false, m_pressedFromMenu = false;
};
