// The image control: its definition, view, drawing and script methods.
#include "table/ImageControl.h"

#include "chat/ChatEntry.h"
#include "chat/ChatWindow.h"
#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "net/ProgramMode.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "table/ImageBounds.h"
#include "table/ImageValue.h"
#include "table/PictureLayer.h"
#include "table/PointerContainer.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"
#include "windows/ControlFactory.h"
#include "windows/ControlPicture.h"
#include "windows/ControlValueBinding.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

namespace
{
// The value type handed to BindControlValue when the control binds its image value.
constexpr unsigned kImageType = 5;
// All bits set. It is passed as the colour argument of every bitmap draw in this file.
constexpr uint32_t kOpaque = 0xFFFFFFFF;

// "%d,%d" into a point; false when the text does not hold two numbers.
bool ReadPair(const char* text, POINT& out)
{
    // These are locals, so `out` is written only when both numbers parse. Callers rely on this to
    // keep their defaults: without a valid "hotspot", m_hotspot stays {0,0}, and without a valid
    // size the default drawing size stays as it was.
    int x = 0, y = 0;
    // Null text fails. sscanf stops at the first mismatch, so "12" yields one field and fails.
    // "12,34px" yields two fields and is accepted, with the rest ignored.
    if (!text || std::sscanf(text, "%d,%d", &x, &y) != 2)
        return false;
    out = POINT{x, y};
    return true;
}

// Maps a pointer element name to its position plus one: "arrow" gives 1 and "custom" gives 5. An
// unknown or null name gives 0. ReadChildren tests for 5 to read a custom name.
int PointerTypeOf(const char* element)
{
    static const char* const kNames[] = {"arrow", "circle", "cone", "rectangle", "custom"};
    // The count of 5 matches the five names in kNames.
    for (int i = 0; i < 5; ++i)
        if (element && std::strcmp(element, kNames[i]) == 0)
            return i + 1;
    return 0;
}

// A script number that the view can hold: finite and within the integers.
bool FiniteInt(lua_State* L, int index, int& out)
{
    // Only true script numbers pass. A numeric string such as "5" has type string here and is
    // rejected.
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    double value = lua_tonumber(L, index);
    // Rejects NaN, the infinities and anything beyond ±2147483647, so the cast below is always
    // defined. For example, 3e9 and -2147483647.5 are both refused.
    if (!std::isfinite(value) || value < -2147483647.0 || value > 2147483647.0)
        return false;
    // The cast truncates toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    out = static_cast<int>(value);
    return true;
}
} // namespace

CImageControl::CImageControl(CControlWindow* window) : CWindowControl(window, kTypeName) {}

// The observer is removed first, so no node callback can reach a half-destroyed control. The
// layers are then cleared before the value is detached.
CImageControl::~CImageControl()
{
    if (m_node)
        m_node->RemoveObserver(this);
    m_node = nullptr;
    SetContainer(nullptr);
    SetPointerContainer(nullptr);
    // The detach happens only when the attach succeeded. OnNodeDeleted also clears m_attached, so
    // a value that went with its node is never touched here.
    if (m_image && m_attached)
        m_image->DetachControl(this);
    m_image = nullptr;
    ReleaseScriptTable();
}

void CImageControl::OnPictureInvalid()
{
    // Only the host reports, and only while it still has an image value.
    if (!ActsAsHost() || !m_image)
        return;
    if (CChatWindow* chat = TheChatWindow())
    {
        std::string line = "Invalid image: " + m_image->GetPictureName();
        chat->AddEntry(std::make_unique<CChatEntry>(line.c_str(), std::string(), "systemfont"), false);
    }
}

void CImageControl::RegisterMaker()
{
    CControlFactory::Instance().SetMaker("imagecontrol", CControlFactory::MakerOf<CImageControl>());
}

// The order matters. The name and value are bound, then parameters and children are read (which
// sets the default drawing size used below). After that the value is attached, the observer is
// registered and the layers are set. The control is added to its window last, once all of this
// succeeded.
int CImageControl::ReadDefinition(CDataNode* definition, CDataBaseNode* record)
{
    // A failed name is tolerated only when there is no record.
    if (ReadName(definition) != 0 && record)
        return -1;
    // BindControlValue may fill m_ownedValue. The dynamic_cast yields null for a value that is not
    // an image, and the definition then fails.
    m_image = dynamic_cast<CImageValue*>(BindControlValue(definition, name, record, kImageType, m_ownedValue));
    if (!m_image)
        return -1;
    ReadParameters(definition);
    ReadChildren(definition);
    // On a failed attach, the host reports and gives up. A player carries on with m_attached
    // false, so nothing detaches later.
    if (!m_image->AttachControl(this))
    {
        if (ActsAsHost())
        {
            OnPictureInvalid();
            // Cleared so that the destructor does not touch the value.
            m_image = nullptr;
            return -1;
        }
    }
    else
        m_attached = true;
    // A host with no picture gets a blank of the size ReadChildren found; a "defaultsize" of
    // "640,480" gives 640×480.
    if (ActsAsHost() && !m_image->GetPicture())
        m_image->SetBlankSize(m_defaultDrawingSize.cx, m_defaultDrawingSize.cy);
    m_node = m_image->GetNode();
    // The observer is what brings OnNodeDeleted when the record goes away.
    if (m_node)
        m_node->AddObserver(this);
    // The control's token and pointer layers show the image's tokens and pointers.
    SetContainer(m_image);
    SetPointerContainer(m_image);
    if (Window())
        Window()->AddControl(this);
    return 0;
}

void CImageControl::ReadChildren(CDataNode* definition)
{
    if (!definition)
        return;
    if (CDataNode* indicators = definition->FindChild("indicators"))
    {
        static const char* const kNames[] = {"availability", "locked", "zoom", "shortcuts", "loading"};
        // The loop covers indices 0 through kLoading, the five entries matching kNames.
        // kShortcutIcon is filled from the shortcut element instead.
        for (int i = 0; i < kLoading + 1; ++i)
            if (const char* text = indicators->GetChildTextOrAttribute(kNames[i]))
                m_indicatorNames[size_t(i)] = qv::xmlvalues::Cut(text, kMaxName);
    }
    if (CDataNode* shortcut = definition->FindChild("shortcut"))
    {
        if (const char* icon = shortcut->GetChildTextOrAttribute("icon"))
            m_indicatorNames[kShortcutIcon] = qv::xmlvalues::Cut(icon, kMaxName);
        // A missing or malformed hotspot leaves m_hotspot unchanged; the clamp below then applies
        // either way.
        ReadPair(shortcut->GetChildTextOrAttribute("hotspot"), m_hotspot);
        // Taken off every shortcut's place on screen, as the places are.
        m_hotspot = POINT{imagebounds::ShortcutPosition(m_hotspot.x), imagebounds::ShortcutPosition(m_hotspot.y)};
    }
    // Starts from the current default, {200,200} unless it was changed, so a missing size keeps
    // it.
    POINT size{m_defaultDrawingSize.cx, m_defaultDrawingSize.cy};
    if (CDataNode* drawing = definition->FindChild("drawing"))
        ReadPair(drawing->GetChildTextOrAttribute("defaultsize"), size);
    // The older element is read after "drawing", so when both are present its value wins.
    if (CDataNode* older = definition->FindChild("drawingdefaultsize"))
        ReadPair(older->GetText(), size);
    // The size is taken as written; no range is applied here.
    m_defaultDrawingSize = SIZE{size.x, size.y};
    if (CDataNode* types = definition->FindChild("pointertypes"))
        for (CDataNode* child : types->Children())
        {
            // Children with an empty name are skipped.
            if (!*child->GetName())
                continue;
            PointerTypeEntry entry;
            // Unknown names still make an entry, with type 0.
            entry.type = PointerTypeOf(child->GetName());
            // A custom name is kept only for "custom" elements (type 5) that carry a name
            // attribute.
            if (entry.type == 5 && child->GetAttribute("name"))
                entry.customName = child->GetAttribute("name");
            if (const char* icon = child->GetChildText("icon"))
                entry.icon = icon;
            if (const char* label = child->GetChildText("label"))
                entry.label = label;
            m_pointerTypes.push_back(std::move(entry));
        }
}

// The view ------------------------------------------------------------------------------------

ImageView CImageControl::GetView() const
{
    // Without an image value, a default-constructed view is returned.
    ImageView view;
    if (!m_image)
        return view;
    // The pan is not part of this view; it lives only in the control's m_pan.
    view.viewX = m_image->GetViewpointX();
    view.viewY = m_image->GetViewpointY();
    view.zoomPercent = m_image->GetZoomPercent();
    view.zoomFactor = m_image->GetZoomFactor();
    return view;
}

void CImageControl::SetView(const ImageView& view)
{
    if (!m_image)
        return;
    // The viewpoint is set before the zoom.
    m_image->SetViewpoint(view.viewX, view.viewY);
    m_image->SetZoom(view.zoomPercent, view.zoomFactor);
}

SIZE CImageControl::ImageSize() const
{
    // Gives 0×0 when there is no image value.
    int width = 0, height = 0;
    if (m_image)
        m_image->GetSize(width, height);
    return SIZE{width, height};
}

double CImageControl::GetScale() const
{
    // Gives 1.0 without an image, so scaled coordinates pass through unchanged.
    return m_image ? m_image->GetZoomFactor() : 1.0;
}

POINT CImageControl::PictureOrigin() const
{
    // Worked example: a control at (100,50) with viewpoint (-40,0) and pan (5,0) puts the
    // picture's corner at (65,50).
    POINT at = CWindowControl::GetScreenPosition();
    ImageView view = GetView();
    return POINT{at.x + view.viewX + m_pan.x, at.y + view.viewY + m_pan.y};
}

void CImageControl::ClampView()
{
    // The view is kept within bounds given by the control and image sizes, then written back to
    // the value.
    ImageView view = GetView();
    view.Clamp(ControlSize(), ImageSize());
    SetView(view);
}

SIZE CImageControl::GetPreferredSize(int) const
{
    // The available width plays no part. An 800×600 composite at factor 1.5 asks for 1200×900,
    // truncated. With no composite the size is 0×0.
    const CBitmap* composite = m_image ? m_image->GetComposite() : nullptr;
    if (!composite)
        return SIZE{0, 0};
    const float factor = m_image->GetZoomFactor();
    return SIZE{static_cast<int>(composite->GetWidth() * factor), static_cast<int>(composite->GetHeight() * factor)};
}

// During a resize (final 0), the picture point at the control's centre stays at the centre. The
// first call records that point and the zoom, and each later call places it again. The final call
// repositions once more, then clears the saved zoom.
void CImageControl::OnBoundsChanged(int final)
{
    if (final)
        Redraw();
    ImageView view = GetView();
    const SIZE control = ControlSize();
    if (m_keepingCentre && view.zoomFactor > 0)
    {
        view.SetFactor(m_savedZoom);
        // Example: a control 400 wide, centreX 250 and zoom 2 give viewX = 200 - 500 = -300.
        view.viewX = static_cast<int>(control.cx / 2 - m_centreX * view.zoomFactor);
        view.viewY = static_cast<int>(control.cy / 2 - m_centreY * view.zoomFactor);
        SetView(view);
    }
    else if (view.zoomFactor > 0)
    {
        // Example: a control 400 wide, viewX -100 and zoom 2 give centreX = (200 + 100) / 2 = 150.
        // Half the control width is integer-divided first.
        m_centreX = (control.cx / 2 - view.viewX) / view.zoomFactor;
        m_centreY = (control.cy / 2 - view.viewY) / view.zoomFactor;
        m_savedZoom = view.zoomFactor;
    }
    // A non-final call makes the next call restore the centre instead of recording it.
    m_keepingCentre = !final;
    if (final)
        m_savedZoom = 0;
    ClampView();
}

void CImageControl::OnShared()
{
    // DrawSharedFrame scales this frame by the zoom and adds the picture origin, so it is kept in
    // picture pixels.
    m_viewFrame = GetView().Frame(ControlSize());
    // A module's map is no node the sharing sends: its view goes to those who hold it.
    if (m_image)
        m_image->SendToViewers();
}

void CImageControl::GetScrollInfo(SScrollInfo& info) const
{
    // Cleared first, so an open navigator or a missing image reports all zeros.
    info = SScrollInfo{};
    if (m_navigatorOn || !m_image)
        return;
    const ImageView view = GetView();
    const SIZE image = ImageSize(), control = ControlSize();
    // Truncated to an integer: a 1000-pixel image at factor 0.5 gives 500.
    info.contentWidth = static_cast<int>(view.zoomFactor * image.cx);
    info.contentHeight = static_cast<int>(view.zoomFactor * image.cy);
    // The position includes the local pan, matching where PictureOrigin draws.
    info.positionX = view.viewX + m_pan.x;
    info.positionY = view.viewY + m_pan.y;
    info.viewWidth = control.cx;
    info.viewHeight = control.cy;
}

void CImageControl::ScrollBy(int dx, int dy)
{
    if (!m_image)
        return;
    // The scroll lives only in m_pan until EndScroll; the shared viewpoint is not changed here.
    m_pan.x += dx;
    m_pan.y += dy;
    GetView().ClampPan(m_pan, ControlSize(), ImageSize());
    Redraw();
}

void CImageControl::EndScroll()
{
    if (!m_image)
        return;
    // The host's pan becomes the shared view; a player's goes back to it.
    if (ActsAsHost())
        m_image->SetViewpoint(m_image->GetViewpointX() + m_pan.x, m_image->GetViewpointY() + m_pan.y);
    // Reset for host and player alike; a player's picture returns to the shared view.
    m_pan = POINT{0, 0};
    Redraw();
}

void CImageControl::Zoom(int step)
{
    if (!m_image)
        return;
    ImageView view = GetView();
    // The step is applied within the control and image sizes and then stored in the value.
    view.Step(step, ControlSize(), ImageSize());
    SetView(view);
    Redraw();
}

MouseResult CImageControl::OnMouseWheel(int notches, intptr_t point)
{
    // While the navigator is shown, the wheel is swallowed without zooming.
    if (m_navigatorOn)
        return kMouseHandled;
    // The base handler gets the wheel first. Only when it reports no handler does the image zoom.
    MouseResult result = CWindowControl::OnMouseWheel(notches, point);
    if (result != kMouseNoHandler)
        return result;
    if (ActsAsHost() && m_image)
    {
        // The wheel point is turned into control coordinates by subtracting the control's screen
        // position.
        const POINT at = UnpackPoint(point), screen = CWindowControl::GetScreenPosition();
        ImageView view = GetView();
        view.Wheel(notches, POINT{at.x - screen.x, at.y - screen.y}, ControlSize(), ImageSize());
        SetView(view);
    }
    // Players redraw too, though only the host changes the view.
    Redraw();
    return kMouseNoHandler;
}

NavigatorGeometry CImageControl::GetNavigator() const
{
    // The navigator is sized from the picture layer, not the composite.
    const CPictureLayer* picture = m_image ? m_image->GetPicture() : nullptr;
    if (!picture)
        return NavigatorGeometry{};
    const ImageView view = GetView();
    return GetNavigatorGeometry(ControlSize(), SIZE{picture->Width(), picture->Height()}, view.zoomFactor,
                                POINT{view.viewX + m_pan.x, view.viewY + m_pan.y});
}

void CImageControl::Redraw()
{
    Invalidate();
}

// The layers and the value --------------------------------------------------------------------

void CImageControl::FireOnTokenAdded(CTokenInstance& token)
{
    // The control's own script function first; without one, the handlers other scripts set.
    const int called = CallScriptFunction("onTokenAdded",
                                          [&token](lua_State*)
                                          {
                                              // Pushes one value, so one argument is reported.
                                              token.PushScriptObject();
                                              return 1;
                                          });
    // A negative result means the control has no such script function, so the event handlers are
    // used instead.
    if (called < 0)
        FireScriptEvent("onTokenAdded", {&token});
}

void CImageControl::OnImageChanged()
{
    Redraw();
}

void CImageControl::OnImageAreaChanged(const RECT& area)
{
    // An area out of view gives an empty rectangle, and nothing is invalidated.
    const RECT shown = ScreenAreaOf(area);
    if (!shown.IsEmpty())
        CDXCore::Instance().Invalidate(&shown);
}

void CImageControl::OnDrawingLockHolderChanged()
{
    // Only the indicators show it: a player's lock given back with its stroke does not draw the
    // view between the stroke and the indicators again.
    const RECT indicators = IndicatorArea();
    // Before the first draw has found any indicator icon, the area is empty and the whole control
    // redraws. Otherwise the indicators are redrawn, unless the window is minimized.
    if (indicators.IsEmpty())
        Redraw();
    else if (!Window() || !Window()->minimized)
        CDXCore::Instance().InvalidateSoon(indicators);
}

RECT CImageControl::ScreenAreaOf(const RECT& area) const
{
    const CControlWindow* window = Window();
    // Gives an empty result with no image, no window, a minimized window or an empty area.
    if (!m_image || !window || window->minimized || area.IsEmpty())
        return RECT{};
    const POINT origin = PictureOrigin();
    const double zoom = GetScale();
    // Scaled, a picture's pixel is blended into the screen's pixels around where it lands.
    auto edge = [](double at, int out) { return static_cast<int>(std::clamp(at, -1e9, 1e9)) + out; };
    const RECT shown{
        edge(std::floor(origin.x + area.left * zoom), -1), edge(std::floor(origin.y + area.top * zoom), -1),
        edge(std::ceil(origin.x + area.right * zoom), 1), edge(std::ceil(origin.y + area.bottom * zoom), 1)};
    // Limited to the layer's rectangle on screen.
    return qv::gfx::Intersect(shown, LayerScreenRect());
}

void CImageControl::OnNodeDeleted(CDataBaseNode* node)
{
    // Deletions of other nodes are ignored.
    if (node != m_node)
        return;
    // What waits for the drawing lock can never go.
    DropWaitingStrokes(ActsAsHost() ? kClosedReason : kNoLongerHeldReason);
    m_node->RemoveObserver(this);
    m_node = nullptr;
    // The value goes with its node: nothing may reach it afterwards (the handler that runs
    // now checks for it, and the destructor detaches no more).
    SetContainer(nullptr);
    SetPointerContainer(nullptr);
    if (m_image && m_attached)
        m_image->DetachControl(this);
    m_attached = false;
    m_image = nullptr;
    // Closes the window holding this control.
    if (auto* window = dynamic_cast<CWindowInstance*>(Window()))
        window->Close(true, true, false);
}

// Drawing ---------------------------------------------------------------------------------------

bool CImageControl::ShortcutsVisible() const
{
    // Holding Ctrl shows the shortcuts for as long as the key is down.
    return m_shortcutsShown || qv::InputState().IsDown(qv::kVkControl);
}

void CImageControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    // Icons are looked up lazily. A name whose icon is not found is tried again on each draw.
    for (size_t i = 0; i < m_indicators.size(); ++i)
        if (!m_indicators[i] && !m_indicatorNames[i].empty())
            m_indicators[i] = FindRulesetIcon(m_indicatorNames[i]);
    const POINT screen = CWindowControl::GetScreenPosition();
    const SIZE control = ControlSize();
    RECT area{screen.x, screen.y, screen.x + control.cx, screen.y + control.cy};
    if (clip)
        area = qv::gfx::Intersect(area, *clip);
    // Everything up to PopClip is clipped to the control. The indicators are drawn after the pop.
    graphics.PushClip(area);
    const POINT origin = PictureOrigin();
    if (m_image)
    {
        // The loading icon is centred; a 32-pixel icon in a 400-wide control sits 184 in.
        if (m_image->IsLoading() && m_indicators[kLoading])
        {
            const CBitmap* icon = m_indicators[kLoading];
            graphics.DrawBitmap(icon, screen.x + (control.cx - icon->GetWidth()) / 2,
                                screen.y + (control.cy - icon->GetHeight()) / 2, kOpaque, nullptr);
        }
        DrawPicture(graphics, origin);
        // The shared-view frame is drawn only on the host, and only in a shared window instance.
        if (ActsAsHost())
            if (auto* window = dynamic_cast<CWindowInstance*>(Window()); window && window->shared)
                DrawSharedFrame(graphics, origin, area);
        // A grid size of 0 means no grid, and then neither pointer areas nor underlays are drawn.
        if (m_image->GetGridSize() != 0)
        {
            DrawPointerAreas(graphics, area, m_image->GetGridSize(),
                             POINT{m_image->GetGridOffsetX(), m_image->GetGridOffsetY()});
            // Checked again because OnNodeDeleted clears m_image.
            if (m_image)
                DrawUnderlays(graphics, area);
        }
        if (m_image)
            DrawPointers(graphics);
        // A pointer's script handler may have deleted the picture's record meanwhile.
        if (m_image && m_indicators[kShortcutIcon] && ShortcutsVisible())
            DrawShortcuts(graphics, origin);
        if (m_image && m_navigatorOn)
            DrawNavigator(graphics, area);
    }
    graphics.PopClip();
    DrawIndicators(graphics);
    // Tokens are hidden while the navigator covers the map.
    if (!m_navigatorOn)
        DrawTokens(graphics, area);
}

void CImageControl::DrawPicture(CGraphics& graphics, POINT origin)
{
    // Prefers the composite and falls back to the picture bitmap. With neither, nothing below is
    // drawn, including strokes, ink and the grid square.
    const CBitmap* shown = m_image->GetComposite() ? m_image->GetComposite() : m_image->GetPictureBitmap();
    const int percent = m_image->GetZoomPercent();
    const float factor = m_image->GetZoomFactor();
    if (!shown)
        return;
    // The pixels of a map stay square when magnified; shrunk, they are blended.
    using qv::gfx::Filter;
    // The first filter is Point at 100% zoom or more and is left unset below it. The second is
    // Point throughout.
    CGraphics::Sampling before = graphics.SetSampling(
        CGraphics::Sampling{percent >= 100 ? std::optional<Filter>(Filter::Point) : std::nullopt, Filter::Point});
    graphics.DrawBitmapScaled(shown, origin.x, origin.y, factor, kOpaque, nullptr);
    // Restored so that later draws keep the caller's sampling.
    graphics.SetSampling(before);
    m_image->BoundHeldPixels();
    DrawPolygonStroke(graphics, origin);
    if (const CBitmap* drawing = m_image->GetDrawing())
    {
        // The drawing layer is point-sampled only at exactly 100%.
        const bool exact = percent == 100;
        if (exact)
            before = graphics.SetSampling(CGraphics::Sampling{Filter::Point, Filter::Point});
        graphics.DrawBitmapScaled(drawing, origin.x, origin.y, factor, kOpaque, nullptr);
        if (exact)
            graphics.SetSampling(before);
    }
    // Waiting strokes, live ink and the grid square go over the drawing, in that order.
    DrawWaitingStrokes(graphics, origin);
    PaintLiveInk();
    DrawGridSquare(graphics);
}

void CImageControl::DrawSharedFrame(CGraphics& graphics, POINT origin, const RECT& clip)
{
    const float factor = m_image->GetZoomFactor();
    // Each edge sits one pixel outside the scaled frame: left 10 at zoom 2 from origin 100 gives
    // 119.
    const int left = origin.x + static_cast<int>(m_viewFrame.left * factor) - 1;
    const int top = origin.y + static_cast<int>(m_viewFrame.top * factor) - 1;
    const int right = origin.x + static_cast<int>(m_viewFrame.right * factor) + 1;
    const int bottom = origin.y + static_cast<int>(m_viewFrame.bottom * factor) + 1;
    constexpr uint32_t kFrame = 0x4F000000;
    auto side = [&](int x1, int y1, int x2, int y2)
    {
        // Example: a line from (10,5) to (50,5) gives box {9,4,52,7}. The side is drawn only where
        // that box meets the clip.
        RECT box{std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 2, std::max(y1, y2) + 2};
        if (!qv::gfx::Intersect(box, clip).IsEmpty())
            graphics.DrawLine(x1, y1, x2, y2, kFrame, 3.0f, nullptr);
    };
    side(left, top, right, top);
    side(right, top, right, bottom);
    side(right, bottom, left, bottom);
    side(left, bottom, left, top);
}

void CImageControl::DrawShortcuts(CGraphics& graphics, POINT origin)
{
    const float factor = m_image->GetZoomFactor();
    const CBitmap* icon = m_indicators[kShortcutIcon];
    for (const ShortcutRecord& shortcut : m_image->Shortcuts())
        graphics.DrawBitmap(icon, origin.x + static_cast<int>(shortcut.x * factor) - m_hotspot.x,
                            origin.y + static_cast<int>(shortcut.y * factor) - m_hotspot.y, kOpaque, nullptr);
}

void CImageControl::DrawNavigator(CGraphics& graphics, const RECT& clip)
{
    // Fills the whole clip area first, then draws the scaled picture and the view frame over it.
    graphics.DrawRect(clip.left, clip.top, clip.right, clip.bottom, 0x7F000000, true);
    const NavigatorGeometry navigator = GetNavigator();
    const POINT screen = CWindowControl::GetScreenPosition();
    if (const CBitmap* picture = m_image->GetPictureBitmap())
        graphics.DrawBitmapScaled(picture, screen.x + navigator.picture.left, screen.y + navigator.picture.top,
                                  navigator.factor, kOpaque, nullptr);
    // The frame's colour differs while the navigator is being dragged.
    graphics.DrawRect(screen.x + navigator.frame.left, screen.y + navigator.frame.top,
                      screen.x + navigator.frame.right, screen.y + navigator.frame.bottom,
                      m_navigatorDragging ? 0xFF0000FF : 0x7F0000FF, false);
}

RECT CImageControl::IndicatorArea() const
{
    // Icons are counted whether or not their conditions hold, so the area covers every indicator
    // that could show. Icons 16 and 24 wide with heights 16 and 20 give 40×20, aligned to the
    // control's right edge.
    const POINT screen = CWindowControl::GetScreenPosition();
    const int right = screen.x + ControlSize().cx;
    int width = 0, height = 0;
    // The loading icon and the shortcut icon are not part of the row.
    for (EIndicator which : {kAvailability, kLocked, kZoom, kShortcuts})
        if (const CBitmap* icon = m_indicators[which])
        {
            width += icon->GetWidth();
            height = std::max(height, icon->GetHeight());
        }
    return RECT{right - width, screen.y, right, screen.y + height};
}

void CImageControl::DrawIndicators(CGraphics& graphics)
{
    if (!m_image)
        return;
    const POINT screen = CWindowControl::GetScreenPosition();
    int right = screen.x + ControlSize().cx;
    // Each shown icon goes left of the previous one, so the availability icon is rightmost.
    auto show = [&](EIndicator which, bool condition)
    {
        const CBitmap* icon = m_indicators[which];
        if (!icon || !condition)
            return;
        right -= icon->GetWidth();
        graphics.DrawBitmap(icon, right, screen.y, kOpaque, nullptr);
    };
    show(kAvailability, ActsAsHost() && m_image->AllUsersHaveImage());
    show(kLocked, m_image->IsDrawingLocked());
    // The zoom icon shows whenever the zoom is not 100%.
    show(kZoom, m_image->GetZoomPercent() != 100);
    show(kShortcuts, ActsAsHost() && ShortcutsVisible());
}

// Script methods ----------------------------------------------------------------------------------

void CImageControl::RegisterMethods(lua_State* L)
{
    // The base class methods are registered before the image methods.
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CImageControl::ScriptHasGrid>("hasGrid"),
        ScriptMethod<&CImageControl::ScriptGetGridSize>("getGridSize"),
        ScriptMethod<&CImageControl::ScriptGetGridOffset>("getGridOffset"),
        ScriptMethod<&CImageControl::ScriptSetGridSize>("setGridSize"),
        ScriptMethod<&CImageControl::ScriptSetGridOffset>("setGridOffset"),
        ScriptMethod<&CImageControl::ScriptGetViewpoint>("getViewpoint"),
        ScriptMethod<&CImageControl::ScriptSetViewpoint>("setViewpoint"),
        ScriptMethod<&CImageControl::ScriptGetTokens>("getTokens"),
        ScriptMethod<&CImageControl::ScriptAddToken>("addToken"),
    };
    RegisterMethodList(L, methods);
}

void CImageControl::DeclareEvents(lua_State* L)
{
    CWindowControl::DeclareEvents(L);
    DeclareEvent(L, "onTokenAdded");
    DeclareEvent(L, "onTokenSnap");
    DeclareEvent(L, "onMeasureVector");
}

int CImageControl::ScriptHasGrid(lua_State* L)
{
    // Without an image value, the script gets no result.
    if (!m_image)
        return 0;
    lua_pushboolean(L, m_image->GetGridSize() != 0);
    return 1;
}

int CImageControl::ScriptGetGridSize(lua_State* L)
{
    if (!m_image)
        return 0;
    lua_pushinteger(L, m_image->GetGridSize());
    return 1;
}

int CImageControl::ScriptGetGridOffset(lua_State* L)
{
    if (!m_image)
        return 0;
    lua_pushinteger(L, m_image->GetGridOffsetX());
    lua_pushinteger(L, m_image->GetGridOffsetY());
    return 2;
}

void CImageControl::GridChanged()
{
    // Shared with the record's holders when there is a node. The value is then sent to its
    // viewers, which also reaches values that have no node, and composed again. Callers have
    // checked m_image.
    if (m_node)
        m_node->ShareWithHolders(nullptr, false);
    m_image->SendToViewers();
    m_image->Compose();
}

int CImageControl::ScriptSetGridSize(lua_State* L)
{
    if (!m_image)
        return 0;
    int size = 0;
    // luaL_error raises a script error and does not return normally.
    if (!FiniteInt(L, 1, size))
        return luaL_error(L, "Invalid parameter to setGridSize");
    // Only the size changes; the current offsets are passed back unchanged.
    m_image->SetGrid(size, m_image->GetGridOffsetX(), m_image->GetGridOffsetY());
    GridChanged();
    return 0;
}

int CImageControl::ScriptSetGridOffset(lua_State* L)
{
    if (!m_image)
        return 0;
    int x = 0, y = 0;
    if (!FiniteInt(L, 1, x) || !FiniteInt(L, 2, y))
        return luaL_error(L, "Invalid parameter(s) to setGridOffset");
    // Only the offsets change; the current size is kept.
    m_image->SetGrid(m_image->GetGridSize(), x, y);
    GridChanged();
    return 0;
}

int CImageControl::ScriptGetViewpoint(lua_State* L)
{
    if (!m_image)
        return 0;
    // Returns three values: x, then y, then the zoom factor.
    lua_pushinteger(L, m_image->GetViewpointX());
    lua_pushinteger(L, m_image->GetViewpointY());
    lua_pushnumber(L, m_image->GetZoomFactor());
    return 3;
}

int CImageControl::ScriptSetViewpoint(lua_State* L)
{
    if (!m_image)
        return 0;
    // These raise the standard argument error for non-numbers. A numeric string passes them but
    // then fails FiniteInt below.
    luaL_checknumber(L, 1);
    luaL_checknumber(L, 2);
    // A zoom below 0.01 is refused: 0.005 gives 0.5, under 1.
    const double zoom = luaL_checknumber(L, 3);
    int x = 0, y = 0;
    // A zoom that is not a positive finite number would break every view formula.
    if (!FiniteInt(L, 1, x) || !FiniteInt(L, 2, y) || !std::isfinite(zoom) || zoom * 100.0 < 1.0 ||
        zoom * 100.0 > 2147483647.0)
        return luaL_error(L, "Invalid parameter(s) to setViewpoint");
    ImageView view = GetView();
    // The viewpoint is clamped to ±2^24.
    view.viewX = imagebounds::Viewpoint(x);
    view.viewY = imagebounds::Viewpoint(y);
    // A hundred times at most, as far as the wheel goes.
    view.SetFactor(static_cast<float>(std::min(zoom, imagebounds::kMaxZoomPercent / 100.0)));
    // Clamped to the control and image sizes before being stored.
    view.Clamp(ControlSize(), ImageSize());
    SetView(view);
    Redraw();
    return 0;
}
