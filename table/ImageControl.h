// The window control of the element "imagecontrol": one image value shown in a window with its
// picture, mask and drawing, the grid, the view the game master zooms and pans and shares with
// the players, the shortcuts, the navigator and the indicators, and the script methods on the
// grid and the view. It is the token and pointer layer of the picture it shows.
#pragma once

#include "database/DataBaseNodeObserver.h"
#include "desktop/RadialMenu.h"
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

// A pointer type the control offers.
struct PointerTypeEntry
{
    int type = 0; // 1 arrow, 2 circle, 3 cone, 4 rectangle, 5 custom, 0 unknown
    std::string customName, icon, label;
};

class CImageControl : public CWindowControl,
                      public CTokenInterface,
                      public CPointerInterface,
                      public IDataBaseNodeObserver,
                      public IImageValueView
{
public:
    static constexpr const char* kTypeName = "imagecontrol";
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
    POINT PictureOrigin() const;
    void ClampView();
    RECT GetViewFrame() const { return m_viewFrame; }
    NavigatorGeometry GetNavigator() const;
    bool NavigatorOn() const { return m_navigatorOn; }
    const std::vector<PointerTypeEntry>& PointerTypes() const { return m_pointerTypes; }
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
    void OnPointerRemoved(CPointerInstance& pointer) override;
    // The image value.
    void OnImageChanged() override;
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
};
