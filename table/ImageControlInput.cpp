// The image control's mouse input: shortcuts, the navigator, panning, the grid square, strokes
// on the drawing and the mask under the drawing lock, drops, cursors and the live ink.
#include "table/ImageControl.h"

#include "chat/ChatMessages.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/NodeDeletionScope.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/TabletManager.h"
#include "net/NetUser.h"
#include "net/ProgramMode.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "database/StringValue.h"
#include "windows/WindowClass.h"
#include "ruleset/AssetManager.h"
#include "table/ImageValue.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
// Colours passed to DrawLine: the first for each edge between consecutive polygon points, the
// second for the edge from the last point back to the first.
constexpr uint32_t kPolygonLine = 0x000000FF, kPolygonClosing = 0x4FFFFFFF;
// Colours for the grid square's outline drawn by DrawRect and for its size label, which is drawn
// twice: first as a shadow offset by one pixel, then in the label colour on top.
constexpr uint32_t kGridSquare = 0xFF00, kGridLabelShadow = 0x7F000000, kGridLabel = 0xFF00CC00;

// Splits the packed mouse position that the window messages carry into a POINT, using qv::PointX
// and qv::PointY.
POINT Unpack(intptr_t point)
{
    return POINT{qv::PointX(point), qv::PointY(point)};
}

// Compares position, window class and record name but not the node pointer. PressShortcut clears
// the node in its copy, so the node must not take part in the match.
bool SameShortcut(const ShortcutRecord& a, const ShortcutRecord& b)
{
    return a.x == b.x && a.y == b.y && a.windowClass == b.windowClass && a.recordName == b.recordName;
}
} // namespace

// Helpers ---------------------------------------------------------------------------------------

bool CImageControl::Gone() const
{
    // Checked after every call that may close the window or drop the image. Once it is true, the
    // handlers stop touching m_image and stop redrawing.
    return IsClosed() || !m_image;
}

// Converts screen coordinates to control coordinates, keeps them inside the control, then takes
// off the pan. Example: control at (100,50) of size 200x100, screen (350,60): x is clamped from
// 250 to 199, y is 10; with m_pan (20,0) the result is (179,10).
POINT CImageControl::ToControlPoint(POINT screen) const
{
    const POINT at = CWindowControl::GetScreenPosition();
    const SIZE size = ControlSize();
    int x = std::clamp(screen.x - at.x, 0, std::max(size.cx - 1, 0));
    int y = std::clamp(screen.y - at.y, 0, std::max(size.cy - 1, 0));
    return POINT{int16_t(x - m_pan.x), int16_t(y - m_pan.y)};
}

// Takes off the view offset and divides by the zoom; a zoom of zero or below counts as 1. Example:
// control (179,10), viewX -100, viewY 0, zoom 2 gives picture point (139,5).
ImagePoint CImageControl::ToPicturePoint(POINT control) const
{
    const ImageView view = GetView();
    const float factor = view.zoomFactor > 0 ? view.zoomFactor : 1.0f;
    return ImagePoint{int16_t(int((control.x - view.viewX) / factor)), int16_t(int((control.y - view.viewY) / factor))};
}

// Prefers the bitmap already held for the shortcut indicator, and otherwise looks it up in the
// ruleset by name. With no bitmap and an empty name there is no icon, and shortcuts cannot be hit,
// pressed or dropped.
const CBitmap* CImageControl::ShortcutIcon() const
{
    if (m_indicators[kShortcutIcon])
        return m_indicators[kShortcutIcon];
    return m_indicatorNames[kShortcutIcon].empty() ? nullptr : FindRulesetIcon(m_indicatorNames[kShortcutIcon]);
}

// Places each shortcut's icon at the picture origin plus its zoomed position, moved back by the
// hotspot, and tests the point against that rectangle. The first shortcut in list order that
// contains the point wins.
const ShortcutRecord* CImageControl::FindShortcutAt(POINT screen) const
{
    const CBitmap* icon = m_image ? ShortcutIcon() : nullptr;
    if (!icon)
        return nullptr;
    const POINT origin = PictureOrigin();
    const float factor = m_image->GetZoomFactor();
    for (const ShortcutRecord& shortcut : m_image->Shortcuts())
    {
        const int left = origin.x + static_cast<int>(shortcut.x * factor) - m_hotspot.x;
        const int top = origin.y + static_cast<int>(shortcut.y * factor) - m_hotspot.y;
        if (screen.x >= left && screen.x < left + icon->GetWidth() && screen.y >= top &&
            screen.y < top + icon->GetHeight())
            return &shortcut;
    }
    return nullptr;
}

// Gives back the pressed shortcut only while the stored index is still in range and the record
// there still matches the copy taken when it was pressed; otherwise the press counts as lost.
const ShortcutRecord* CImageControl::PressedShortcut() const
{
    if (!m_image || m_pressedIndex < 0)
        return nullptr;
    const auto& list = m_image->Shortcuts();
    // The list may have changed meanwhile (a record deleted, a shortcut added or removed).
    if (size_t(m_pressedIndex) < list.size() && SameShortcut(list[size_t(m_pressedIndex)], m_pressedCopy))
        return &list[size_t(m_pressedIndex)];
    return nullptr;
}

// A null shortcut clears the press. A non-null one must point into m_image->Shortcuts(), since its
// index is worked out from the pointer's distance to the list's data.
void CImageControl::PressShortcut(const ShortcutRecord* shortcut, bool fromMenu)
{
    m_shortcutMoved = false;
    m_pressedFromMenu = fromMenu;
    if (!shortcut || !m_image)
    {
        m_pressedIndex = -1;
        return;
    }
    m_pressedIndex = static_cast<int>(shortcut - m_image->Shortcuts().data());
    m_pressedCopy = *shortcut;
    // The copy is only used for matching, so it keeps no node pointer.
    m_pressedCopy.node = nullptr;
    // The position at press time stays fixed, so the shortcut drag adds the pointer's total
    // movement to it instead of adding up steps.
    m_pressedAt = POINT{shortcut->x, shortcut->y};
}

bool CImageControl::HoldsDrawingLock() const
{
    return m_image && m_image->HoldsDrawingLockHere();
}

// Order of precedence: drawing edit, then grid setting, then mask edit (only on the host and only
// when the image has a mask). Zero means no editing cursor.
int CImageControl::EditingCursor() const
{
    if (EditingDrawing())
        return kCursorEditDrawing;
    if (m_settingGrid)
        return kCursorSettingGrid;
    if (ActsAsHost() && EditingMask() && m_image && m_image->HasMask())
        return kCursorEditMask;
    return 0;
}

const std::vector<ImagePoint>& CImageControl::StrokePoints() const
{
    // A polygon collects its points in m_polygon and freehand ink in m_inkPoints; the stroke's
    // kind picks which one.
    return m_strokeKind.kind == StrokePolygon ? m_polygon : m_inkPoints;
}

// Buttons -----------------------------------------------------------------------------------------

MouseResult CImageControl::OnMouseButton(uint32_t message, uint32_t keys, intptr_t point)
{
    CNodeDeletionScope keep;
    const POINT at = Unpack(point);
    // While the navigator is shown, every button event is taken here. A left press moves the view
    // to the pressed spot, and the left release closes the navigator.
    if (m_navigatorOn)
    {
        if (message == qv::kWmLButtonDown)
        {
            NavigatorDrag(at);
        }
        else if (message == qv::kWmLButtonUp)
        {
            m_navigatorOn = false;
            m_navigatorDragging = false;
            Redraw();
        }
        return kMouseHandled;
    }
    // Any button press forgets an earlier press, so a stale shortcut press cannot open a window on
    // a later release.
    if (message == qv::kWmLButtonDown || message == qv::kWmRButtonDown || message == qv::kWmMButtonDown)
        PressShortcut(nullptr);
    // A left press on a visible shortcut icon starts a shortcut press and is not passed on to the
    // base control.
    if (message == qv::kWmLButtonDown && m_image && ShortcutIcon() && ShortcutsVisible())
        if (const ShortcutRecord* shortcut = FindShortcutAt(at))
        {
            PressShortcut(shortcut);
            return kMouseHandled;
        }
    // A release that ends a press started by a click (not from the menu) opens the shortcut's
    // window. The record is copied before the press is cleared, so OpenShortcutWindow works on a
    // value rather than on a pointer into the image's list.
    if (message == qv::kWmLButtonUp && !m_pressedFromMenu)
        if (const ShortcutRecord* shortcut = PressedShortcut())
        {
            const ShortcutRecord target = *shortcut;
            PressShortcut(nullptr);
            OpenShortcutWindow(target);
            return kMouseHandled;
        }
    // The base control gets the event first. Only when no handler took it, and the control is
    // still there, does the pointer handling see it.
    MouseResult result = CWindowControl::OnMouseButton(message, keys, point);
    if (result != kMouseNoHandler || Gone())
        return result;
    return OnPointerButtonDown(message, keys, point) == kMouseHandled ? kMouseHandled : kMouseNoHandler;
}

void CImageControl::OpenShortcutWindow(const ShortcutRecord& shortcut)
{
    // A window that is already open for the same class and record is brought to the front and
    // restored if minimized, instead of opening a second one.
    CWindowStack& stack = WindowStack();
    if (CWindowInstance* window = stack.FindWindow(shortcut.windowClass, shortcut.recordName))
    {
        stack.BringToFront(window);
        if (window->minimized)
            window->ToggleMinimize(nullptr);
        return;
    }
    // The record name is a path from the campaign root: a record that exists opens as itself
    // (the class's data source is already part of its path).
    if (CDataBaseNode* node = CampaignRoot().FindNode(shortcut.recordName, false))
        stack.OpenWindowForNode(shortcut.windowClass, node, false);
    else
        stack.OpenWindow(shortcut.windowClass, shortcut.recordName, nullptr, false);
}

// Drags --------------------------------------------------------------------------------------------

void CImageControl::NavigatorDrag(POINT screen)
{
    // Centres the navigator's frame on the pointer, keeps the frame inside the navigator picture,
    // then scales the offset to the picture and the zoom. Example: navigator picture 100 wide,
    // frame 40, pointer 70 past the picture's left edge: offset clamp(50,0,60)=50; with zoom 2 and
    // navigator factor 0.25 the viewpoint x becomes -400.
    const NavigatorGeometry navigator = GetNavigator();
    if (navigator.factor <= 0 || !m_image)
        return;
    const POINT at = CWindowControl::GetScreenPosition();
    const int frameWidth = navigator.frame.right - navigator.frame.left;
    const int frameHeight = navigator.frame.bottom - navigator.frame.top;
    const int navWidth = navigator.picture.right - navigator.picture.left;
    const int navHeight = navigator.picture.bottom - navigator.picture.top;
    const int offsetX = std::clamp(screen.x - at.x - frameWidth / 2 - navigator.picture.left, 0,
                                   std::max(navWidth - frameWidth, 0));
    const int offsetY = std::clamp(screen.y - at.y - frameHeight / 2 - navigator.picture.top, 0,
                                   std::max(navHeight - frameHeight, 0));
    const float factor = m_image->GetZoomFactor();
    m_image->SetViewpoint(static_cast<int>(-offsetX * factor / navigator.factor),
                          static_cast<int>(-offsetY * factor / navigator.factor));
    m_navigatorDragging = true;
    Redraw();
}

MouseResult CImageControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    // Order of precedence: navigator, then grid setting, shortcut drag, panning and a stroke under
    // way. Only after these does the edit mode decide between a new stroke and the pointer, base
    // control and pan handling.
    CNodeDeletionScope keep;
    const POINT start = Unpack(press), now = Unpack(current);
    if (m_navigatorOn)
    {
        if (message == qv::kWmMouseMove)
            NavigatorDrag(now);
        else if (message == qv::kWmLButtonUp)
        {
            m_navigatorOn = false;
            m_navigatorDragging = false;
            Redraw();
        }
        return kMouseHandled;
    }
    if (!m_image)
        return kMouseNotHandled;
    if (m_settingGrid)
        return GridDrag(message, start, now);
    if (m_pressedIndex >= 0 && !m_pressedFromMenu)
        return ShortcutDrag(message, start, now);
    if (m_panning)
    {
        if (message == qv::kWmMButtonUp)
        {
            m_panning = false;
            EndScroll();
        }
        else if (message == qv::kWmMouseMove)
        {
            // The pan is the total offset from the press point, not a sum of moves. ClampPan then
            // keeps it within what the control and image sizes allow.
            m_pan = POINT{now.x - start.x, now.y - start.y};
            GetView().ClampPan(m_pan, ControlSize(), ImageSize());
            Redraw();
        }
        return kMouseHandled;
    }
    // A stroke under way takes every event of its drag: released with Ctrl held, it ends as any
    // release does (it would otherwise wait for a release that never comes).
    if (m_inStroke)
        return StrokeDrag(message, start, now);
    // With editing off, or with the right button, Ctrl or the middle button held, the drag is not
    // a stroke.
    if (m_editKind == kEditOff || (keys & (qv::kMkRButton | qv::kMkControl | qv::kMkMButton)))
    {
        if (OnPointerDrag(message, keys, press, current) == kMouseHandled)
            return kMouseHandled;
        if (Gone())
            return kMouseHandled;
        MouseResult result = CWindowControl::OnDrag(message, keys, press, current);
        if (result != kMouseNoHandler)
            return result;
        if (Gone())
            return kMouseHandled;
        // A middle-button drag that nothing else took starts panning on an image with a width; the
        // offset is applied from the next move on.
        if (message == qv::kWmMouseMove && (keys & qv::kMkMButton) && ImageSize().cx > 0)
        {
            m_panning = true;
            return kMouseHandled;
        }
        return kMouseNotHandled;
    }
    return StrokeDrag(message, start, now);
}

MouseResult CImageControl::GridDrag(uint32_t message, POINT start, POINT current)
{
    // The square's side is the larger of the two distances, and it grows from the press corner
    // towards the pointer. Example: press (10,10), pointer (40,25) gives side 30 at left 10, top
    // 10; with a zero view offset and zoom 2 the picture square is (5,5)-(20,20).
    const POINT a = ToControlPoint(start), b = ToControlPoint(current);
    const int side = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    const int left = b.x < a.x ? a.x - side : a.x;
    const int top = b.y < a.y ? a.y - side : a.y;
    const ImageView view = GetView();
    const float factor = view.zoomFactor > 0 ? view.zoomFactor : 1.0f;
    m_gridSquare.left = static_cast<int>((left - view.viewX) / factor);
    m_gridSquare.top = static_cast<int>((top - view.viewY) / factor);
    m_gridSquare.right = m_gridSquare.left + static_cast<int>(side / factor);
    m_gridSquare.bottom = m_gridSquare.top + static_cast<int>(side / factor);
    // Any event other than a move ends grid setting and stores the square's size as the grid.
    if (message != qv::kWmMouseMove)
    {
        m_settingGrid = false;
        const int size = m_gridSquare.right - m_gridSquare.left;
        if (size > 0)
        {
            // The offsets are brought into 0..size-1 because % keeps the sign of a negative left
            // or top. Example: left -7 with size 20 gives -7, which becomes 13.
            int offsetX = m_gridSquare.left % size, offsetY = m_gridSquare.top % size;
            if (offsetX < 0)
                offsetX += size;
            if (offsetY < 0)
                offsetY += size;
            m_image->SetGrid(size, offsetX, offsetY);
            OnShared();
            GridChanged();
        }
        MouseCursor().SetCursor(kCursorArrow);
    }
    Redraw();
    return kMouseHandled;
}

MouseResult CImageControl::ShortcutDrag(uint32_t message, POINT start, POINT current)
{
    const ShortcutRecord* shortcut = PressedShortcut();
    // A release, or a pressed shortcut that is no longer found, ends the drag.
    if (message == qv::kWmLButtonUp || !shortcut)
    {
        const bool moved = m_shortcutMoved && shortcut;
        PressShortcut(nullptr);
        // A moved shortcut is a change of the image like any other: the host's holders hear
        // of it. A player's stays its own: its image message would carry its view and grid
        // to the host, which takes the image from the game master only.
        if (moved && ActsAsHost())
            m_image->NotifyChanged(false);
        return kMouseHandled;
    }
    if (message != qv::kWmMouseMove)
        return kMouseHandled;
    const float factor = m_image->GetZoomFactor() > 0 ? m_image->GetZoomFactor() : 1.0f;
    // The pointer's screen movement is divided by the zoom (zero or below counts as 1) and added
    // to the position at press time.
    const int x = m_pressedAt.x + static_cast<int>((current.x - start.x) / factor);
    const int y = m_pressedAt.y + static_cast<int>((current.y - start.y) / factor);
    if (x != shortcut->x || y != shortcut->y)
    {
        m_image->MoveShortcut(shortcut, x, y);
        // The copy follows the move, so PressedShortcut still matches the record on the next
        // event.
        m_pressedCopy.x = x;
        m_pressedCopy.y = y;
        m_shortcutMoved = true;
    }
    Redraw();
    return kMouseHandled;
}

// Strokes ------------------------------------------------------------------------------------------

MouseResult CImageControl::StrokeDrag(uint32_t message, POINT start, POINT current)
{
    // Neither another user's lock nor strokes waiting for ours keep a stroke from being drawn:
    // it waits for the lock behind them, and goes to the table in its turn.
    if (message != qv::kWmMouseMove)
    {
        // Any event other than a move ends the stroke under way.
        if (m_inStroke)
            FinishStroke();
        if (!Gone())
            Redraw();
        return kMouseHandled;
    }
    if (!m_inStroke)
    {
        // The stroke starts at the press point on the first move. BeginStroke can refuse it,
        // leaving m_inStroke false.
        BeginStroke(start);
        if (Gone() || !m_inStroke)
            return kMouseHandled;
        // A first move that is still at the press point adds nothing, since the start point is
        // already stored.
        if (current.x == start.x && current.y == start.y)
        {
            Redraw();
            return kMouseHandled;
        }
    }
    const ImagePoint point = ToPicturePoint(ToControlPoint(current));
    if (m_strokeKind.kind == StrokeFreehand)
    {
        // Points stop being added at ImageStroke::kMaxPoints. Freehand ink also keeps the tablet's
        // stroke alpha for each point as that point's strength.
        if (m_inkPoints.size() < size_t(ImageStroke::kMaxPoints))
        {
            m_inkPoints.push_back(point);
            m_inkStrengths.push_back(int32_t(TabletManager().StrokeAlpha()));
        }
    }
    else if (m_polygon.size() < size_t(ImageStroke::kMaxPoints))
        m_polygon.push_back(point);
    Redraw();
    return kMouseHandled;
}

void CImageControl::BeginStroke(POINT start)
{
    // The game master keeps the drawing locked: a player's stroke is not drawn at all, and the
    // player is told why.
    if (m_editLayer == ImageLayerDrawing && !ActsAsHost() && m_image->GameMasterKeepsLock())
    {
        TellDrawingKept();
        return;
    }
    // The stroke's layer, kind and mode are taken from the edit settings now, and they stay fixed
    // for the whole stroke.
    m_strokeKind = ImageStroke{};
    m_strokeKind.layer = m_editLayer;
    m_strokeKind.kind = m_editKind;
    m_strokeKind.mode = m_editMode;
    const ImagePoint point = ToPicturePoint(ToControlPoint(start));
    if (m_editKind == kEditFreehand)
    {
        // Freehand ink starts again with the start point and its strength. None of its segments is
        // painted yet.
        m_inkPoints.assign(1, point);
        m_inkStrengths.assign(1, int32_t(TabletManager().StrokeAlpha()));
        m_inkPainted = 0;
    }
    else
        m_polygon.assign(1, point);
    // In the stroke before the lock is asked for: the host's answer comes at once. The game
    // master's stroke takes the lock as it begins (his ink goes into the drawing everyone gets
    // while he draws); a player's asks for it once drawn, and holds it only to send it.
    m_inStroke = true;
    if (m_editLayer == ImageLayerDrawing && ActsAsHost())
        m_image->RequestDrawingLock(true);
}

ImageStroke CImageControl::TakeStroke()
{
    // Moves the point lists into the returned stroke, then clears them. A moved-from vector is
    // only valid with unspecified contents, so the clear leaves the buffers empty for the next
    // stroke.
    ImageStroke stroke = m_strokeKind;
    if (stroke.kind == StrokeFreehand)
    {
        stroke.points = std::move(m_inkPoints);
        stroke.values = std::move(m_inkStrengths);
        m_inkPoints.clear();
        m_inkStrengths.clear();
        m_inkPainted = 0;
    }
    else
    {
        stroke.points = std::move(m_polygon);
        m_polygon.clear();
    }
    return stroke;
}

bool CImageControl::InkGoesLive() const
{
    // A player's ink is always painted into the layer as it is drawn; the host's only while it
    // holds the drawing lock here.
    return !ActsAsHost() || HoldsDrawingLock();
}

void CImageControl::FinishStroke()
{
    // The ink is in the layer before the stroke goes anywhere (the host's once it is its turn).
    PaintLiveInk();
    // Read before the lock can change below: it records whether this stroke's ink is already in
    // the layer.
    const bool inkDrawn = InkGoesLive();
    m_inStroke = false;
    ImageStroke stroke = TakeStroke();
    if (stroke.points.empty() || !m_image)
        return;
    // Mask strokes go straight away without the drawing lock.
    if (stroke.layer == ImageLayerMask)
    {
        SendStroke(stroke);
        return;
    }
    // A drawing stroke always queues first. Then it is dropped (a player while the game master
    // keeps the lock), sent now (lock held here), or waits for the lock: a player asks for it, and
    // the host waits for OnDrawingLockChanged.
    m_waitingStrokes.push_back(WaitingStroke{std::move(stroke), inkDrawn});
    if (!ActsAsHost() && m_image->GameMasterKeepsLock())
    {
        DropWaitingStrokes(kKeptLockReason);
        RefetchDrawing();
        return;
    }
    if (HoldsDrawingLock())
    {
        SendWaitingStrokes();
        if (!Gone())
            GiveBackDrawingLock();
    }
    else if (!ActsAsHost())
        m_image->RequestDrawingLock(true);
}

void CImageControl::SendWaitingStrokes()
{
    // One at a time: those still waiting are drawn after the one that goes (a player's erase
    // going now leaves their ink over it).
    while (!m_waitingStrokes.empty() && !Gone())
    {
        // The front stroke is taken off the queue before it is sent; the loop stops if the control
        // goes away between sends.
        WaitingStroke next = std::move(m_waitingStrokes.front());
        m_waitingStrokes.erase(m_waitingStrokes.begin());
        SendStroke(next.stroke, next.inkDrawn);
    }
}

void CImageControl::GiveBackDrawingLock()
{
    // A host that keeps the lock on purpose does not give it back after sending.
    if (!m_image || (ActsAsHost() && m_image->HostKeepsLock()))
        return;
    m_image->RequestDrawingLock(false);
}

// Sends the stroke under way at once, painting any ink not yet in the layer first.
void CImageControl::SendStroke()
{
    if (m_inStroke)
        PaintLiveInk();
    SendStroke(TakeStroke());
}

void CImageControl::SendStroke(const ImageStroke& stroke, bool inkDrawn)
{
    // An empty stroke or a missing image sends nothing.
    if (!m_image || stroke.points.empty())
        return;
    // Whichever window it was drawn in: on a player the host holds every map it shows, and the
    // host sends only to the players who hold the picture. A window's own sharing says nothing
    // of who else has the map.
    m_image->SendStroke(stroke, false, inkDrawn);
    if (!Gone())
        Redraw();
}

void CImageControl::OnDrawingLockChanged(bool granted, bool locked)
{
    // Refused (another took it first): the strokes stay drawn and wait for their turn. Granted:
    // they go, and a player's value gives the lock back once every view sent its own.
    if (!granted || !locked || !HoldsDrawingLock())
        return;
    SendWaitingStrokes();
    if (Gone() || !ActsAsHost())
        return;
    // The game master's stroke under way keeps it (his ink goes into the drawing from now on).
    if (m_inStroke && m_strokeKind.layer == ImageLayerDrawing)
        Redraw();
    else
        GiveBackDrawingLock();
}

bool CImageControl::WantsDrawingLock() const
{
    if (Gone())
        return false;
    // The control wants the lock while it has queued strokes, or while the host draws a stroke on
    // the drawing layer.
    return !m_waitingStrokes.empty() || (ActsAsHost() && m_inStroke && m_strokeKind.layer == ImageLayerDrawing);
}

void CImageControl::OnGameMasterKeepsLock()
{
    // Only a player with queued strokes has anything to lose here.
    if (m_waitingStrokes.empty() || ActsAsHost())
        return;
    DropWaitingStrokes(kKeptLockReason);
    RefetchDrawing();
}

void CImageControl::DropWaitingStrokes(const char* why, size_t more)
{
    // `more` counts a stroke under way that was never queued. Example: 2 waiting plus 1 gives "3
    // of your strokes on the map could not be kept: " followed by the reason; a total of 0 tells
    // nothing.
    const size_t dropped = m_waitingStrokes.size() + more;
    m_waitingStrokes.clear();
    if (dropped == 0)
        return;
    const std::string line =
        (dropped == 1 ? std::string("Your stroke") : std::to_string(dropped) + " of your strokes") +
        " on the map could not be kept: " + why;
    PostChatNotice(line.c_str());
    LogConsoleMessage(line, LogRuntime, LogNotice);
    if (!Gone())
        Redraw();
}

void CImageControl::RefetchDrawing()
{
    // A player's copy holds the ink of strokes that did not go: the host's drawing comes again
    // (with the ink not sent yet over it) while the map is shown.
    if (!ActsAsHost() && m_image)
        m_image->RequestDrawingSnapshot();
}

void CImageControl::TellDrawingKept()
{
    // Once for a while, however often the player presses.
    const uint64_t now = qv::NowMs();
    // A value of zero means never told. Otherwise the notice repeats only after kKeptToldEveryMs
    // milliseconds.
    if (m_keptToldAt != 0 && now - m_keptToldAt < kKeptToldEveryMs)
        return;
    m_keptToldAt = now;
    const char* line = "The game master has locked the drawing on this map; you can draw on it once it is unlocked";
    PostChatNotice(line);
    LogConsoleMessage(line, LogRuntime, LogNotice);
}

void CImageControl::OnWindowClosing()
{
    // The game master's ink under way with the lock is in the drawing already: it goes. A
    // stroke under way or waiting for the lock otherwise can never go from here.
    if (m_inStroke && m_strokeKind.kind == StrokeFreehand && m_strokeKind.layer == ImageLayerDrawing &&
        ActsAsHost() && HoldsDrawingLock())
        FinishStroke();
    // Only a drawing stroke with more than one point counts as lost ink. The host's stroke
    // finished just above has already cleared m_inStroke.
    const bool underWay = m_inStroke && m_strokeKind.layer == ImageLayerDrawing && StrokePoints().size() > 1;
    m_inStroke = false;
    m_polygon.clear();
    m_inkPoints.clear();
    m_inkStrengths.clear();
    const bool dropped = underWay || !m_waitingStrokes.empty();
    // Passing the stroke under way as one more makes the notice count it along with the queue.
    DropWaitingStrokes(kClosedReason, underWay ? 1 : 0);
    // Another window shows the map on.
    if (dropped && m_image && m_image->GetUseCount() > 1)
        RefetchDrawing();
}

// Gathers the ink that is in the layer but not sent yet: queued freehand strokes whose ink was
// drawn, plus the painted part of the stroke under way.
std::vector<ImageStroke> CImageControl::UnsentInk() const
{
    std::vector<ImageStroke> ink;
    for (const WaitingStroke& waiting : m_waitingStrokes)
        if (waiting.inkDrawn && waiting.stroke.kind == StrokeFreehand)
            ink.push_back(waiting.stroke);
    if (m_inStroke && m_strokeKind.kind == StrokeFreehand && m_inkPainted > 0)
    {
        ImageStroke underWay = m_strokeKind;
        // m_inkPainted counts painted segments, so the painted part has one point more. Example: 3
        // segments painted gives the first 4 points; strengths are cut to what exists.
        const size_t points = m_inkPainted + 1;
        underWay.points.assign(m_inkPoints.begin(), m_inkPoints.begin() + std::ptrdiff_t(points));
        underWay.values.assign(m_inkStrengths.begin(),
                               m_inkStrengths.begin() + std::ptrdiff_t(std::min(points, m_inkStrengths.size())));
        ink.push_back(std::move(underWay));
    }
    return ink;
}

void CImageControl::OnCaptureReleased()
{
    if (m_inStroke)
    {
        // The polygon is not drawn yet and goes; freehand ink is already in the layer and
        // ends as if the button were released, so that everybody gets what the user sees.
        m_polygon.clear();
        if (m_strokeKind.kind == StrokeFreehand)
            FinishStroke();
        else
        {
            m_inStroke = false;
            // A polygon on the drawing layer that held the lock gives it back, since nothing will
            // be sent.
            if (m_strokeKind.layer == ImageLayerDrawing && HoldsDrawingLock())
                GiveBackDrawingLock();
        }
        if (!Gone())
            Invalidate();
        return;
    }
    // Without the capture the middle button's release never arrives, so panning has to end here.
    if (m_panning)
    {
        // The middle button's release will not come here any more.
        m_panning = false;
        EndScroll();
    }
    if (CControlWindow* window = Window())
        window->OnCaptureReleased();
}

// Hover and drops ----------------------------------------------------------------------------------

void CImageControl::OnHover(bool entering)
{
    // The base control hears of the hover first. The editing cursor shows only on entering, and
    // the arrow shows otherwise.
    CWindowControl::OnHover(entering);
    if (IsClosed())
        return;
    const int editing = EditingCursor();
    MouseCursor().SetCursor(entering && editing ? editing : kCursorArrow);
}

void CImageControl::OnHoverMove(intptr_t point)
{
    const POINT at = Unpack(point);
    // The editing cursor wins. Otherwise the grab cursor shows over a visible shortcut icon and
    // the arrow elsewhere.
    if (const int editing = EditingCursor())
        MouseCursor().SetCursor(editing);
    else if (m_image && ShortcutIcon() && ShortcutsVisible())
        MouseCursor().SetCursor(FindShortcutAt(at) ? kCursorGrab : kCursorArrow);
    if (m_image && !m_image->Pointers().empty())
    {
        // The hover pointer is placed in picture units using GetScale (a scale of zero or below
        // counts as 1), then the control redraws if it is still open.
        const POINT origin = PictureOrigin();
        const double scale = GetScale() > 0 ? GetScale() : 1.0;
        UpdateHoverPointer(static_cast<int>((at.x - origin.x) / scale), static_cast<int>((at.y - origin.y) / scale));
        if (!IsClosed())
            Redraw();
    }
}

MouseResult CImageControl::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    CNodeDeletionScope keep;
    // While the navigator is shown, or with no drag data, a drop is swallowed.
    if (m_navigatorOn || !data)
        return kMouseHandled;
    // The base control and then the token interface get the drop first. If either closes the
    // control or drops the image, the drop counts as handled.
    MouseResult result = CWindowControl::OnDrop(message, keys, point, data);
    if (IsMouseHandled(result) || Gone())
        return Gone() ? kMouseHandled : result;
    result = CTokenInterface::OnDrop(message, keys, point, data);
    if (IsMouseHandled(result) || Gone())
        return Gone() ? kMouseHandled : result;
    // Past the Gone checks m_image is set. Only shortcut data turns into a new shortcut, placed at
    // the drop point in picture coordinates.
    if (!ShortcutIcon() || !ShortcutsVisible() || !data->SelectType("shortcut"))
        return kMouseNotHandled;
    const std::pair<std::string, std::string>* target = data->GetShortcutData();
    if (!target)
        return kMouseNotHandled;
    const ImagePoint at = ToPicturePoint(ToControlPoint(Unpack(point)));
    ShortcutRecord record;
    record.x = at.x;
    record.y = at.y;
    record.windowClass = target->first;
    record.recordName = target->second;
    m_image->AddShortcut(record);
    Redraw();
    return kMouseHandled;
}

bool CImageControl::GetTooltip(TooltipContent& out)
{
    // No tooltip while a shortcut is pressed, while the navigator is shown, or while shortcuts are
    // hidden.
    if (!m_image || PressedShortcut() || m_navigatorOn || !ShortcutsVisible())
        return false;
    const ShortcutRecord* shortcut = FindShortcutAt(MouseCursor().GetPointerPosition());
    const auto* windowClass =
        shortcut ? TheAssetManager().WindowClasses().FindObject<CWindowClass>(shortcut->windowClass) : nullptr;
    if (!windowClass)
        return false;
    std::string text;
    // With a tooltip field, the text comes from that string field of the shortcut's record, and
    // only if the class's data source, when it has one, exists. Otherwise the class's fixed
    // tooltip text is used.
    if (!windowClass->tooltipField.empty())
    {
        CDataBaseNode& root = CampaignRoot();
        CDataBaseNode* record = root.FindNode(shortcut->recordName, false);
        CDataBaseNode* field = record ? record->FindNode(windowClass->tooltipField, true) : nullptr;
        if ((!windowClass->dataSource.empty() && !root.FindNode(windowClass->dataSource, false)) || !field ||
            field->GetType() != NodeTypeString)
            return false;
        if (const auto* value = field->GetValueAs<CStringValue>())
            text = value->Text();
    }
    else
        text = windowClass->tooltipText;
    // Empty text shows no tooltip.
    if (text.empty())
        return false;
    out.text = text;
    out.anchor = tooltipAnchor;
    out.offset = tooltipOffset;
    out.alignment = tooltipAlignment;
    return true;
}

// Drawing of the editing state ----------------------------------------------------------------------

void CImageControl::PaintLiveInk()
{
    // Paints only the segments not yet painted, so it can be called on every redraw and at the
    // stroke's end without painting twice.
    if (!m_image || !m_inStroke || m_strokeKind.kind != StrokeFreehand || !InkGoesLive())
        return;
    while (m_inkPainted + 1 < m_inkPoints.size())
    {
        const ImagePoint from = m_inkPoints[m_inkPainted], to = m_inkPoints[m_inkPainted + 1];
        // A segment takes the strength of its first point, or 255 when none was stored. Example: 5
        // points with 2 painted draws segments 2-3 and 3-4 and leaves 4 painted.
        const int strength = m_inkPainted < m_inkStrengths.size() ? m_inkStrengths[m_inkPainted] : 255;
        m_image->DrawInkLine(from.x, from.y, to.x, to.y, strength);
        ++m_inkPainted;
    }
}

void CImageControl::DrawPolygonStroke(CGraphics& graphics, POINT origin)
{
    DrawPolygonLines(graphics, origin, m_polygon);
}

// Each pair of consecutive points is joined in the line colour, then the last point is joined back
// to the first in the closing colour. A single point still gets a zero-length closing line.
void CImageControl::DrawPolygonLines(CGraphics& graphics, POINT origin, const std::vector<ImagePoint>& points)
{
    if (points.empty())
        return;
    const float factor = m_image->GetZoomFactor();
    auto at = [&](const ImagePoint& p)
    { return POINT{origin.x + static_cast<int>(p.x * factor), origin.y + static_cast<int>(p.y * factor)}; };
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const POINT a = at(points[i]), b = at(points[i + 1]);
        graphics.DrawLine(a.x, a.y, b.x, b.y, kPolygonLine, 1.0f, nullptr);
    }
    const POINT last = at(points.back()), first = at(points.front());
    graphics.DrawLine(last.x, last.y, first.x, first.y, kPolygonClosing, 1.0f, nullptr);
}

void CImageControl::DrawWaitingStrokes(CGraphics& graphics, POINT origin)
{
    const float factor = m_image->GetZoomFactor();
    // Strength is clamped to 0..255 and becomes the colour's top byte; the line width is the zoom,
    // but never below 1. Segments with zero strength are skipped.
    auto ink = [&](const std::vector<ImagePoint>& points, const std::vector<int32_t>& strengths)
    {
        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const int strength = std::clamp(i < strengths.size() ? int(strengths[i]) : 255, 0, 255);
            if (strength == 0)
                continue;
            graphics.DrawLine(origin.x + static_cast<int>(points[i].x * factor),
                              origin.y + static_cast<int>(points[i].y * factor),
                              origin.x + static_cast<int>(points[i + 1].x * factor),
                              origin.y + static_cast<int>(points[i + 1].y * factor), uint32_t(strength) << 24,
                              std::max(1.0f, factor), nullptr);
        }
    };
    // Queued polygons are always outlined. Queued freehand strokes are drawn here only if their
    // ink is not already in the layer.
    for (const WaitingStroke& waiting : m_waitingStrokes)
        if (waiting.stroke.kind != StrokeFreehand)
            DrawPolygonLines(graphics, origin, waiting.stroke.points);
        else if (!waiting.inkDrawn)
            ink(waiting.stroke.points, waiting.stroke.values);
    // A stroke under way whose ink is not painted live is drawn from its point buffer.
    if (m_inStroke && m_strokeKind.kind == StrokeFreehand && !InkGoesLive())
        ink(m_inkPoints, m_inkStrengths);
}

void CImageControl::DrawGridSquare(CGraphics& graphics)
{
    if (!m_settingGrid)
        return;
    const ImageView view = GetView();
    const float factor = view.zoomFactor;
    const POINT at = CWindowControl::GetScreenPosition();
    // Converts the picture square back to screen coordinates through the control position, the
    // view offset and the zoom.
    const int left = at.x + view.viewX + static_cast<int>(m_gridSquare.left * factor);
    const int top = at.y + view.viewY + static_cast<int>(m_gridSquare.top * factor);
    const int right = at.x + view.viewX + static_cast<int>(m_gridSquare.right * factor);
    const int bottom = at.y + view.viewY + static_cast<int>(m_gridSquare.bottom * factor);
    graphics.DrawRect(left, top, right, bottom, kGridSquare, false);
    // The label shows the square's side in picture pixels, but only when it is over 15 on screen
    // and the font exists. Example: side 20 at zoom 0.5 is 10 on screen, so no label.
    const int side = std::max(m_gridSquare.right - m_gridSquare.left, m_gridSquare.bottom - m_gridSquare.top);
    CTextState* font = TheAssetManager().Fonts().FindObject<CTextState>("modcollectorlabel");
    if (side * factor <= 15 || !font)
        return;
    const std::string text = std::to_string(unsigned(side));
    graphics.PushFont();
    graphics.SetFont(font);
    SIZE size{0, 0};
    graphics.MeasureText(text.c_str(), int(text.size()), &size);
    const int x = (left + right) / 2 - size.cx / 2, y = (top + bottom) / 2 - size.cy / 2;
    graphics.DrawTextClippedColor(x + 1, y + 1, nullptr, text.c_str(), int(text.size()), kGridLabelShadow);
    graphics.DrawTextClippedColor(x, y, nullptr, text.c_str(), int(text.size()), kGridLabel);
    graphics.PopFont();
}
