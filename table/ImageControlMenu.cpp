// The image control's radial menu: layers, drawing, expanding the drawing, pointers and
// shortcuts, and what its commands do.
#include "table/ImageControl.h"

#include "database/NodeDeletionScope.h"
#include "desktop/CursorId.h"
#include "desktop/MouseCursor.h"
#include "net/ProgramMode.h"
#include "table/PictureLayer.h"
#include "render/Bitmap.h"
#include "table/ImageValue.h"
#include "table/PointerInstance.h"
#include "table/TokenInstance.h"
#include "windows/ControlWindow.h"

#include <memory>
#include <vector>

namespace
{
// Hub icon set on every menu built in this file except the window's own menu from BuildWindowMenu.
constexpr const char* kHub = "menuhub";

// Each submenu is built through this so that its hub icon matches the others. The callers pass a
// different slot to SetBackSlot for each submenu: 7 for Layers, 0 for Drawing and 5 for Expand.
std::unique_ptr<CRadialMenu> OwnMenu(int backSlot)
{
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon(kHub);
    menu->SetBackSlot(backSlot);
    return menu;
}
} // namespace

std::unique_ptr<CRadialMenu> CImageControl::BuildRadialMenu()
{
    // A shortcut under the pointer takes over the whole menu. The caller then gets a one-item menu
    // instead of the window's menu.
    if (m_image && ShortcutIcon() && ShortcutsVisible())
        if (const ShortcutRecord* shortcut = FindShortcutAt(MouseCursor().GetPointerPosition()))
        {
            // Pressing the shortcut here lets kCommandDeleteShortcut in OnMenuCommand find it
            // later through PressedShortcut.
            PressShortcut(shortcut, true);
            auto menu = std::make_unique<CRadialMenu>();
            menu->SetHubIcon(kHub);
            menu->AddItem(0, "delete", kCommandDeleteShortcut, "Delete Shortcut", this);
            return menu;
        }
    // With no window the result is nullptr. With no image the window's menu comes back without any
    // of the items below.
    std::unique_ptr<CRadialMenu> menu = Window() ? Window()->BuildWindowMenu() : nullptr;
    if (!menu || !m_image)
        return menu;
    // Only hosts get Preload, the Layers submenu, lock and clear in Drawing, and Expand. Others
    // get only the drawing-mode and erase/draw toggles, Pointers and the script items.
    const bool host = ActsAsHost();
    const bool maskNamed = !m_image->GetMaskName().empty();
    const CPictureLayer* picture = m_image->GetPicture();
    if (host)
    {
        menu->AddItem(5, "send", kCommandPreload, "Preload Image", this);
        auto layers = OwnMenu(7);
        const SIZE control = ControlSize();
        const float factor = m_image->GetZoomFactor();
        // Navigator is offered only when the zoomed picture is larger than the control on either
        // axis. For example, a 1000x500 picture at factor 0.5 becomes 500x250, and 500 > 400 for a
        // 400x300 control.
        if (picture && (picture->Width() * factor > control.cx || picture->Height() * factor > control.cy))
            layers->AddItem(1, "goto", kCommandNavigator, "Navigator", this);
        if (maskNamed)
        {
            if (EditingMask())
                layers->AddItem(2, "maskeditoff", kCommandMaskMode, "Exit Mask Mode", this);
            else
                layers->AddItem(2, "maskedit", kCommandMaskMode, "Enter Mask Mode", this);
        }
        // Slot 3 holds either Enable Mask or Delete Mask, never both. Delete appears when a mask
        // name is set; Enable appears only when there is none and a picture exists.
        if (!maskNamed && picture)
            layers->AddItem(3, "mask", kCommandEnableMask, "Enable Mask", this);
        if (maskNamed)
            layers->AddItem(3, "deletemask", kCommandDeleteMask, "Delete Mask", this);
        // A grid size of 0 means no grid. Choosing "Set Grid" starts placing the grid in
        // OnMenuCommand rather than setting a size here.
        if (m_image->GetGridSize() != 0)
            layers->AddItem(4, "gridoff", kCommandGrid, "Grid Off", this);
        else
            layers->AddItem(4, "grid", kCommandGrid, "Set Grid", this);
        // The shortcut toggle appears only when a shortcut indicator icon name is configured.
        if (!m_indicatorNames[kShortcutIcon].empty())
        {
            if (m_shortcutsShown)
                layers->AddItem(5, "shortcutsoff", kCommandShortcuts, "Disable Shortcuts", this);
            else
                layers->AddItem(5, "shortcutson", kCommandShortcuts, "Enable Shortcuts", this);
        }
        menu->AddSubMenu(3, "layers", std::move(layers), "Layers");
    }
    auto drawing = OwnMenu(0);
    if (host)
    {
        if (m_image->IsDrawingLocked())
            drawing->AddItem(2, "unlockdrawing", kCommandLockDrawing, "Unlock Drawing Layer", this);
        else
            drawing->AddItem(2, "lockdrawing", kCommandLockDrawing, "Lock Drawing Layer", this);
        // Clear is offered when a drawing object exists or a drawing name is set, even if the
        // drawing itself is absent.
        if (m_image->GetDrawing() || !m_image->GetDrawingName().empty())
            drawing->AddItem(5, "eraselayer", kCommandClearDrawing, "Clear Drawing", this);
    }
    if (EditingDrawing())
        drawing->AddItem(4, "stopedit", kCommandDrawingMode, "Exit Drawing Mode", this);
    else
        drawing->AddItem(4, "edit", kCommandDrawingMode, "Enter Drawing Mode", this);
    if (EditingDrawing())
    {
        // Slot 6 always offers the opposite of the current stroke mode.
        if (m_editMode == StrokeAdd)
            drawing->AddItem(6, "erasestroke", kCommandEraseOrDraw, "Erase", this);
        else
            drawing->AddItem(6, "edit", kCommandEraseOrDraw, "Draw", this);
    }
    // A drawing without a picture grows; one whose picture is still being read is left alone.
    if (host && !picture && !m_image->IsLoading())
    {
        auto expand = OwnMenu(5);
        expand->AddItem(0, "expanddrawing", kCommandExpandUp, "Expand up", this);
        expand->AddItem(2, "expanddrawing", kCommandExpandRight, "Expand right", this);
        expand->AddItem(4, "expanddrawing", kCommandExpandDown, "Expand down", this);
        expand->AddItem(6, "expanddrawing", kCommandExpandLeft, "Expand left", this);
        drawing->AddSubMenu(1, "expanddrawing", std::move(expand), "Expand drawing");
    }
    menu->AddSubMenu(4, "edit", std::move(drawing), "Drawing");
    // The Pointers submenu is left out while the grid is being placed. BuildPointerMenu may return
    // null, and then no submenu is added.
    if (!m_settingGrid)
        if (std::unique_ptr<CRadialMenu> pointers = BuildPointerMenu(m_editKind != kEditOff))
            menu->AddSubMenu(7, "pointer", std::move(pointers), "Pointers");
    // Script items are added last, after the built-in slots are filled.
    if (HasMenuItems())
        AddScriptMenuItems(*menu, menuItems);
    return menu;
}

// These commands change the tool, layer or overlay. OnMenuCommand finishes any stroke in progress
// before running them. Lock, clear, expand and preload are not in the list, so a stroke continues
// through those.
bool CImageControl::ChangesEditing(int command) const
{
    switch (command)
    {
    case kCommandDrawingMode:
    case kCommandEraseOrDraw:
    case kCommandMaskMode:
    case kCommandEnableMask:
    case kCommandDeleteMask:
    case kCommandGrid:
    case kCommandNavigator:
        return true;
    default:
        return false;
    }
}

// Sets all three together and then redraws, so the screen shows the new tool immediately.
void CImageControl::SetEditing(int kind, int mode, int layer)
{
    m_editKind = kind;
    m_editMode = mode;
    m_editLayer = layer;
    Redraw();
}

void CImageControl::OnMenuCommand(int command)
{
    CNodeDeletionScope keep;
    // Pointer commands are handled first. A closed control ignores everything else.
    if (OnPointerMenuCommand(command) || IsClosed())
        return;
    // With no image, every command goes to the base class.
    if (!m_image)
    {
        CWindowControl::OnMenuCommand(command);
        return;
    }
    const bool host = ActsAsHost();
    // Only these four commands are sent to the base class when the caller is not the host.
    const bool hostOnly = command == kCommandPreload || command == kCommandEnableMask ||
                          command == kCommandDeleteMask || command == kCommandGrid;
    if (hostOnly && !host)
    {
        CWindowControl::OnMenuCommand(command);
        return;
    }
    // A stroke under way ends as if the button were released before the tool changes.
    if (m_inStroke && ChangesEditing(command))
    {
        FinishStroke();
        // Finishing the stroke may remove the control. Nothing after this point may touch it in
        // that case.
        if (Gone())
            return;
        Redraw();
    }
    switch (command)
    {
    case kCommandDeleteShortcut:
        // Deletes the shortcut that was pressed when the menu was built. The press is cleared
        // whether or not a shortcut was found.
        if (const ShortcutRecord* shortcut = PressedShortcut())
            m_image->RemoveShortcut(shortcut);
        PressShortcut(nullptr);
        return;
    case kCommandPreload:
        m_image->SendToAll();
        return;
    case kCommandNavigator:
        m_navigatorOn = !m_navigatorOn;
        // The drag state is reset so that a navigator drag does not survive the toggle.
        m_navigatorDragging = false;
        Redraw();
        return;
    case kCommandMaskMode:
        if (EditingMask())
            SetEditing(kEditOff, StrokeAdd, ImageLayerDrawing);
        else
            SetEditing(kEditPolygon, StrokeAdd, ImageLayerMask);
        return;
    case kCommandEnableMask:
        m_image->CreateMask();
        Redraw();
        // A newly created mask goes straight into polygon editing on the mask layer.
        SetEditing(kEditPolygon, StrokeAdd, ImageLayerMask);
        return;
    case kCommandDeleteMask:
        m_image->DeleteMaskForEveryone();
        // The value's change runs the node's scripts, which may close the window.
        if (Gone())
            return;
        Redraw();
        SetEditing(kEditOff, StrokeAdd, ImageLayerDrawing);
        return;
    case kCommandGrid:
        if (m_image->GetGridSize() != 0)
        {
            // Only the size becomes 0; the offsets are kept.
            m_image->SetGrid(0, m_image->GetGridOffsetX(), m_image->GetGridOffsetY());
            GridChanged();
        }
        else
        {
            // Starts placing the grid with an empty square. m_settingGrid also hides Pointers in
            // BuildRadialMenu until placement ends.
            m_settingGrid = true;
            m_gridSquare = RECT{0, 0, 0, 0};
            MouseCursor().SetCursor(kCursorSettingGrid);
        }
        Redraw();
        return;
    case kCommandShortcuts:
        m_shortcutsShown = !m_shortcutsShown;
        Redraw();
        return;
    case kCommandLockDrawing:
    {
        // The menu offers "Unlock" whenever the layer is locked: whoever holds it lets go at
        // this one click.
        const bool keep = !m_image->IsDrawingLocked();
        // keep is true only when the layer is currently unlocked, so the same command both takes
        // and releases the lock.
        m_image->SetHostKeepsLock(keep);
        m_image->RequestDrawingLock(keep);
        return;
    }
    case kCommandClearDrawing:
        m_image->DeleteDrawing();
        return;
    case kCommandDrawingMode:
        if (EditingDrawing())
            SetEditing(kEditOff, StrokeAdd, ImageLayerDrawing);
        else
            SetEditing(kEditFreehand, StrokeAdd, ImageLayerDrawing);
        return;
    case kCommandEraseOrDraw:
        // A click from a menu built before drawing mode ended does nothing.
        if (!EditingDrawing())
            return;
        if (m_editMode == StrokeAdd)
            SetEditing(kEditPolygon, StrokeErase, ImageLayerDrawing);
        else
            SetEditing(kEditFreehand, StrokeAdd, ImageLayerDrawing);
        return;
    case kCommandExpandUp:
    case kCommandExpandRight:
    case kCommandExpandDown:
    case kCommandExpandLeft:
        ExpandDrawing(command);
        return;
    default:
        CWindowControl::OnMenuCommand(command);
        return;
    }
}

// The drawing grows by half the control size on one side. ResizeDrawing's four arguments are the
// amounts added at the left, top, right and bottom. For example, an 800x600 control grows the
// drawing by 300 up or by 400 left. Growing up or left adds room before the origin, so MoveContent
// shifts everything by the same amount to keep it over the same part of the drawing.
void CImageControl::ExpandDrawing(int command)
{
    const SIZE control = ControlSize();
    const int w = control.cx / 2, h = control.cy / 2;
    switch (command)
    {
    case kCommandExpandUp:
        m_image->ResizeDrawing(0, h, 0, 0);
        MoveContent(0, h);
        break;
    case kCommandExpandRight:
        m_image->ResizeDrawing(0, 0, w, 0);
        break;
    case kCommandExpandDown:
        m_image->ResizeDrawing(0, 0, 0, h);
        break;
    case kCommandExpandLeft:
        m_image->ResizeDrawing(w, 0, 0, 0);
        MoveContent(w, 0);
        break;
    default:
        break;
    }
    // Redraws only if the control still exists after the resize and the moves.
    if (!Gone())
        Redraw();
}

// Shifts pointers, tokens and the view frame together by dx, dy. Returns early if the image goes
// away partway through.
void CImageControl::MoveContent(int dx, int dy)
{
    if (!m_image)
        return;
    CNodeDeletionScope keep;
    CImageValue* image = m_image;
    for (const auto& pointer : image->Pointers())
    {
        pointer->startX += dx;
        pointer->startY += dy;
        pointer->endX += dx;
        pointer->endY += dy;
        // Each moved pointer is sent again after its coordinates change.
        image->SendPointer(nullptr, *pointer);
    }
    // Ids first: a move puts the token last in the list, and its script may delete tokens.
    std::vector<int> ids;
    for (const auto& token : image->Tokens())
        ids.push_back(token->GetId());
    // The drawing has grown already: the tokens follow it even when a script closes the
    // window meanwhile; only the image's own deletion ends the walk.
    for (int id : ids)
    {
        if (!m_image)
            return;
        if (CTokenInstance* token = image->FindToken(id))
        {
            const TokenPoint at = token->GetPosition();
            token->SetPosition(at.x + dx, at.y + dy, false);
        }
    }
    if (!m_image)
        return;
    // The view frame moves with the content, so the view stays over the same content.
    m_viewFrame.left += dx;
    m_viewFrame.right += dx;
    m_viewFrame.top += dy;
    m_viewFrame.bottom += dy;
}
