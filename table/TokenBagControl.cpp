// The token bag control: reading its element, the bar and the token area, mouse input, the
// radial menu and drawing.
#include "table/TokenBagControl.h"

#include "database/DataNode.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "desktop/RelativeRect.h"
#include "net/NetUser.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "table/TokenBagLayoutFile.h"
#include "windows/ControlFactory.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <cstdio>

namespace
{
// The one registered token bag: set by ReadDefinition once the definition is read, cleared by the
// destructor, returned by Instance, and reached through it by the prototype filing callbacks.
CTokenBagControl* g_tokenBag = nullptr;

// A part read as the child element's text, else as the element's attribute of that name.
const char* Part(CDataNode* element, const char* part)
{
    if (!element)
        return nullptr;
    if (CDataNode* child = element->FindChild(part))
        if (const char* text = child->GetText())
            return text;
    return element->GetAttribute(part);
}

// "l,t,r,b" as signed numbers (the token area's default right and bottom are -1).
void ReadRect(const char* text, RECT& rect)
{
    // Starts from the rect's current values, so text that is null or does not give four numbers
    // leaves the rect as it was. "0,0,-1,-1" gives left 0, top 0, right -1, bottom -1.
    long long read[4] = {rect.left, rect.top, rect.right, rect.bottom};
    if (text && std::sscanf(text, "%lld,%lld,%lld,%lld", &read[0], &read[1], &read[2], &read[3]) == 4)
        rect = RECT{int(read[0]), int(read[1]), int(read[2]), int(read[3])};
}

bool Contains(const RECT& rect, POINT at)
{
    // Half-open: right and bottom are excluded, so {0,0,10,10} holds (9,9) but not (10,10).
    return at.x >= rect.left && at.x < rect.right && at.y >= rect.top && at.y < rect.bottom;
}

const CBitmap* Icon(const std::string& name)
{
    // An empty name skips the lookup and gives nullptr, which callers read as "no icon".
    return name.empty() ? nullptr : TheAssetManager().Icons().FindObject<CBitmap>(name);
}
} // namespace

CTokenBagControl::CTokenBagControl(CControlWindow* window)
    : CWindowControl(window, "tokenbag"), m_current(&m_tree.Root())
{
    tooltipDelay = 0;
}

CTokenBagControl::~CTokenBagControl()
{
    // Only the registered instance saves and clears the global. A second control that
    // ReadDefinition refused neither writes the layout nor unregisters the real bag.
    if (g_tokenBag == this)
    {
        // Must run before m_tree.Clear below, because the layout is written from the tree.
        SaveLayout();
        g_tokenBag = nullptr;
    }
    m_shortcuts.clear();
    m_tree.Clear();
    ReleaseScriptTable();
}

CTokenBagControl* CTokenBagControl::Instance()
{
    return g_tokenBag;
}

int CTokenBagControl::ReadDefinition(CDataNode* definition, CDataBaseNode*)
{
    // Refuses before reading anything, so the registered bag's state is untouched.
    if (g_tokenBag)
    {
        LogConsoleMessage("Attempt to create multiple token bag instances", LogRuleset, LogWarning);
        return -1;
    }
    ReadName(definition);
    ReadParameters(definition);
    if (CDataNode* area = definition->FindChild("tokenarea"))
        ReadRect(area->GetText() ? area->GetText() : area->GetAttribute("rect"), m_areaSpec);
    if (CDataNode* bag = definition->FindChild("bag"))
    {
        // Each name is cut to at most 255 characters before the icon lookups below.
        m_bagIconName = qv::xmlvalues::Cut(Part(bag, "icon"), 255);
        m_customIconName = qv::xmlvalues::Cut(Part(bag, "custom"), 255);
        m_topIconName = qv::xmlvalues::Cut(Part(bag, "top"), 255);
        m_upIconName = qv::xmlvalues::Cut(Part(bag, "up"), 255);
    }
    if (CDataNode* bar = definition->FindChild("bagbar"))
    {
        m_barFrameName = qv::xmlvalues::Cut(Part(bar, "frame"), 255);
        ReadRect(Part(bar, "rect"), m_barSpec);
        if (const char* size = Part(bar, "slotsize"))
            std::sscanf(size, "%d,%d", &m_slotWidth, &m_slotHeight);
    }
    if (CDataNode* grid = definition->FindChild("grid"))
    {
        if (const char* width = Part(grid, "width"))
            m_tree.SetCell(qv::xmlvalues::ReadInt(width), m_tree.CellHeight());
        if (const char* height = Part(grid, "height"))
            m_tree.SetCell(m_tree.CellWidth(), qv::xmlvalues::ReadInt(height));
    }
    // Slots of at least 1 pixel keep the divisions in SlotAt, GetTooltip, BuildRadialMenu and
    // DrawSlotIcon from dividing by zero.
    m_slotWidth = std::max(1, m_slotWidth);
    m_slotHeight = std::max(1, m_slotHeight);
    m_bagIcon = Icon(m_bagIconName);
    m_customIcon = Icon(m_customIconName);
    m_topIcon = Icon(m_topIconName);
    m_upIcon = Icon(m_upIconName);
    m_barFrame = m_barFrameName.empty() ? nullptr
                                        : TheAssetManager().Frames().FindObject<CBitmapFrame>(m_barFrameName);
    if (m_bagIcon)
        m_tree.SetBagIcon(m_bagIcon->GetWidth(), m_bagIcon->GetHeight());
    // Resolves the bar and the area before LoadLayout, so the tree has its area size when it
    // places what it loads.
    Resolve();
    g_tokenBag = this;
    LoadLayout();
    m_current = &m_tree.Root();
    if (Window())
        Window()->AddControl(this);
    return 0;
}

void CTokenBagControl::Resolve()
{
    RECT own{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    // Before the first layout the window's size stands in for the control's.
    if ((own.right <= 0 || own.bottom <= 0) && Window())
        own = RECT{0, 0, Window()->rect.right - Window()->rect.left,
                   Window()->rect.bottom - Window()->rect.top};
    m_bar = ResolveRelativeRect(own, m_barSpec);
    m_area = ResolveRelativeRect(own, m_areaSpec);
    m_tree.SetArea(m_area.right - m_area.left, m_area.bottom - m_area.top);
}

// Each of these pointers points into the tree, so all are cleared before Load rebuilds it. The
// last argument tells the tree whether this program is a client. Load returns how many lines it
// could not read; on zero nothing else happens.
void CTokenBagControl::LoadLayout()
{
    m_shortcuts.clear();
    m_dragged = m_lastClickedBag = m_chosenBag = nullptr;
    const std::string user = LocalUserName();
    const std::string text = ReadTokenBagLayout(user);
    const size_t unreadable = m_tree.Load(TheAssetManager().TokenPictures(), text, ProgramMode == ModeClient);
    m_current = &m_tree.Root();
    if (unreadable == 0)
        return;
    // The next save writes the file anew: what it held is kept aside first.
    const std::optional<std::string> kept = KeepTokenBagLayoutAside(user, text);
    // With 3 unreadable lines the log reads "3 lines of the token bag layout ... could not be
    // read; the file is kept as" followed by the name KeepTokenBagLayoutAside returned.
    const std::string where = kept ? "the file is kept as " + *kept : "it could not be kept aside";
    LogConsoleFormat(LogRuntime, LogWarning, "%zu lines of the token bag layout '%s' could not be read; %s",
                     unreadable, TokenBagLayoutFileName(user).value_or("").c_str(), where.c_str());
}

void CTokenBagControl::SaveLayout()
{
    // The layout is filed under the local user's name, the same one LoadLayout reads.
    SaveTokenBagLayout(LocalUserName(), m_tree.Write());
}

void CTokenBagControl::AddPrototype(CTokenPrototype* prototype)
{
    // The tree files the prototype and is told whether this program is a client; the bag then
    // redraws.
    m_tree.AddPrototype(prototype, ProgramMode == ModeClient);
    Invalidate();
}

void CTokenBagControl::RemovePrototype(CTokenPrototype* prototype)
{
    // Pointers into the prototype's entry are dropped before the tree removes it. The dragged
    // entry is dropped only if it is a token entry of this prototype.
    if (m_dragged && !m_dragged->bag && m_dragged->prototype.Get() == prototype)
        m_dragged = nullptr;
    if (m_lastClickedBag && !m_lastClickedBag->bag)
        m_lastClickedBag = nullptr;
    m_tree.RemovePrototype(prototype);
    Invalidate();
}

void CTokenBagControl::SetCurrentBag(BagEntry& bag)
{
    m_current = &bag;
    Invalidate();
}

BagEntry* CTokenBagControl::Shortcut(int number) const
{
    auto it = m_shortcuts.find(number);
    // number is a bar slot minus 2; an unpinned number gives nullptr.
    return it == m_shortcuts.end() ? nullptr : it->second;
}

POINT CTokenBagControl::ToControl(intptr_t point) const
{
    // A packed screen point is made relative to the control: screen (300,200) with the control at
    // (250,150) gives (50,50).
    const POINT at = UnpackPoint(point);
    const POINT screen = GetScreenPosition();
    return POINT{at.x - screen.x, at.y - screen.y};
}

BagEntry* CTokenBagControl::EntryAt(POINT at)
{
    // Later entries are drawn over earlier ones: the one the user sees on top is taken.
    for (auto it = m_current->entries.rbegin(); it != m_current->entries.rend(); ++it)
    {
        const auto& entry = *it;
        int width = 0, height = 0;
        m_tree.ShownSize(*entry, width, height);
        if (entry->bag ? !m_bagIcon : width == 0)
            continue;
        const RECT shown{m_area.left + entry->x, m_area.top + entry->y, m_area.left + entry->x + width,
                         m_area.top + entry->y + height};
        if (Contains(shown, at))
            return entry.get();
    }
    return nullptr;
}

int CTokenBagControl::SlotAt(POINT at) const
{
    if (!Contains(m_bar, at))
        return -1;
    // Slots fill rows left to right. With the bar {10,0,110,64} and 32×32 slots there are 3
    // columns. (80,40) lies in column 70/32 = 2 and row 40/32 = 1, which gives slot 1*3+2 = 5. At
    // x = 106 the column is 3, a partial column, so the result is -1.
    const int columns = (m_bar.right - m_bar.left) / m_slotWidth;
    const int column = (at.x - m_bar.left) / m_slotWidth;
    if (column >= columns)
        return -1;
    return (at.y - m_bar.top) / m_slotHeight * columns + column;
}

void CTokenBagControl::OnBoundsChanged(int)
{
    // Re-resolves against the new size, then has the tree keep the root's entries within the new
    // area.
    Resolve();
    m_tree.KeepInside(m_tree.Root());
}

MouseResult CTokenBagControl::OnMouseButton(uint32_t message, uint32_t, intptr_t point)
{
    const POINT at = ToControl(point);
    m_pointer = at;
    // A press clears any earlier drag and remembers the pressed slot, which Draw shows shifted by
    // a pixel.
    if (message == qv::kWmLButtonDown)
    {
        m_dragged = nullptr;
        m_dragging = false;
        m_pressedSlot = -1;
        if (Contains(m_bar, at))
        {
            m_pressedSlot = SlotAt(at);
            Invalidate();
        }
        // A press on an entry or the bar is the bag's: its release and drag come back here.
        if (m_pressedSlot >= 0 || EntryAt(at))
            return kMouseHandled;
    }
    else if (message == qv::kWmLButtonUp)
    {
        m_pressedSlot = -1;
        Invalidate();
        // A release on a bag entry counts toward a double click. Two releases on the same bag
        // within kDoubleClickMs open it; clearing m_lastClickedBag makes a third click start a new
        // pair.
        if (BagEntry* hit = EntryAt(at); hit && hit->bag)
        {
            // The clicks' own times: two handled either side of a slow frame are as far apart as
            // they were made.
            const uint64_t now = qv::InputState().MessageTimeMs();
            // Unsigned millisecond times: the first click ever compares against 0, so it can only
            // start a pair.
            if (hit == m_lastClickedBag && now - m_lastBagClick < kDoubleClickMs)
            {
                SetCurrentBag(*hit);
                m_lastClickedBag = nullptr;
                return kMouseHandled;
            }
            m_lastClickedBag = hit;
            m_lastBagClick = now;
            return kMouseHandled;
        }
        // Slot 0 opens the root and slot 1 the parent, if the current bag has one. Slots 2 and up
        // open the pinned bag of number slot-2.
        const int slot = SlotAt(at);
        if (slot == 0)
            SetCurrentBag(m_tree.Root());
        else if (slot == 1 && m_current->parent)
            SetCurrentBag(*m_current->parent);
        else if (BagEntry* pinned = slot >= 2 ? Shortcut(slot - 2) : nullptr)
            SetCurrentBag(*pinned);
    }
    // The rest goes on to the window; the bag's script hears of no clicks.
    return kMouseNotHandled;
}

void CTokenBagControl::MoveToken(BagEntry& token, BagEntry& into)
{
    // Expects a token entry, since its prototype is dereferenced. The prototype's bag path is set
    // to the target's path so that it files into that bag. If Detach yields nothing, nothing
    // changes.
    std::unique_ptr<BagEntry> taken = CTokenBagTree::Detach(token);
    if (!taken)
        return;
    taken->prototype->SetBagPath(CTokenBagTree::PathOf(into));
    CTokenBagTree::Append(into, std::move(taken));
}

MouseResult CTokenBagControl::OnDrag(uint32_t message, uint32_t, intptr_t press, intptr_t current)
{
    m_pressedSlot = -1;
    Invalidate();
    // The first drag call starts the drag from the entry under the press point. Later calls are
    // ignored until the button is released.
    if (!m_dragging)
    {
        BagEntry* hit = EntryAt(ToControl(press));
        if (!hit)
            return kMouseNotHandled;
        auto data = std::make_unique<CDragDropToken>();
        data->SetType("token");
        if (hit->bag)
        {
            // A bag travels without a picture, shown by its icon; it cannot become a hot key.
            data->SetIcon((hit->custom && m_customIcon ? m_customIconName : m_bagIconName).c_str());
            data->SetRefuseHotKeys(true);
        }
        else
            data->SetTokenPrototype(hit->prototype);
        MouseCursor().SetDragData(std::move(data));
        m_dragged = hit;
        m_dragging = true;
        return kMouseHandled;
    }
    if (message != qv::kWmLButtonUp)
        return kMouseNotHandled;
    m_dragging = false;
    BagEntry* dragged = m_dragged;
    m_dragged = nullptr;
    if (!dragged)
        return kMouseNotHandled;
    const POINT at = ToControl(current);
    int width = 0, height = 0;
    m_tree.ShownSize(*dragged, width, height);
    // The dropped rect is the entry's shown size centred on the pointer. It lands in the area only
    // if the whole rect lies inside, with the bottom-right corner allowed on the edge (hence the
    // +1). For the area {0,0,200,200}, a 40×40 token dropped at (190,100) spans {170,80,210,120};
    // 210 lies past the edge, so the bar is tried instead.
    const RECT dropped{at.x - width / 2, at.y - height / 2, at.x - width / 2 + width,
                       at.y - height / 2 + height};
    if (Contains(m_area, POINT{dropped.left, dropped.top}) &&
        Contains(RECT{m_area.left, m_area.top, m_area.right + 1, m_area.bottom + 1},
                 POINT{dropped.right, dropped.bottom}))
    {
        BagEntry* target = EntryAt(at);
        // A token dropped on a bag moves into it. Anything else, a bag dropped on a bag included,
        // is re-placed in the current bag.
        if (target && target->bag && !dragged->bag)
            MoveToken(*dragged, *target);
        else if (std::unique_ptr<BagEntry> taken = CTokenBagTree::Detach(*dragged))
        {
            // The position keeps the entry centred under the pointer, relative to the area.
            taken->x = at.x - m_area.left - width / 2;
            taken->y = at.y - m_area.top - height / 2;
            // On top; shortcuts hold the bag itself, which stays the same object.
            CTokenBagTree::Append(*m_current, std::move(taken));
        }
    }
    else if (const int slot = SlotAt(at); slot >= 0)
    {
        // A bag dropped on slot 2 or above is pinned there, replacing the slot's earlier bag. On
        // Top or Up a bag does nothing.
        if (dragged->bag)
        {
            if (slot >= 2)
                m_shortcuts[slot - 2] = dragged;
        }
        else
        {
            BagEntry* target = slot == 0   ? &m_tree.Root()
                               : slot == 1 ? m_current->parent
                                           : Shortcut(slot - 2);
            // A token goes to the root, the parent or the pinned bag, unless that bag is missing
            // or is already the token's bag.
            if (target && target != dragged->parent)
                MoveToken(*dragged, *target);
        }
    }
    Invalidate();
    return kMouseHandled;
}

void CTokenBagControl::OnCaptureReleased()
{
    // The drag ends without a drop, so no move happens.
    m_dragging = false;
    m_dragged = nullptr;
}

bool CTokenBagControl::GetTooltip(TooltipContent& out)
{
    out.anchor = kTooltipAtTarget;
    out.alignment = kTooltipHalfLeft | kTooltipHalfUp;
    if (BagEntry* hit = EntryAt(m_pointer); hit && hit->bag && hit != m_dragged)
    {
        // Bags whose names are empty or begin with "*" show no tooltip. The dragged bag is
        // skipped.
        if (hit->name.empty() || hit->name.starts_with("*"))
            return false;
        out.text = hit->name;
        // Anchored at the top centre of the bag icon.
        out.offset = POINT{m_area.left + hit->x + m_tree.BagIconWidth() / 2, m_area.top + hit->y};
        return true;
    }
    const int slot = SlotAt(m_pointer);
    if (slot < 0)
        return false;
    if (slot == 0)
        out.text = "Top";
    else if (slot == 1)
        out.text = "Up";
    else if (BagEntry* pinned = Shortcut(slot - 2))
        out.text = pinned->name;
    // An unpinned slot gives empty text and so no tooltip.
    if (out.text.empty())
        return false;
    const int columns = std::max(1, (m_bar.right - m_bar.left) / m_slotWidth);
    // Anchored at the top centre of the slot, by the same row and column arithmetic as SlotAt.
    out.offset = POINT{m_bar.left + (slot % columns) * m_slotWidth + m_slotWidth / 2,
                       m_bar.top + (slot / columns) * m_slotHeight};
    return true;
}

std::unique_ptr<CRadialMenu> CTokenBagControl::BuildRadialMenu()
{
    std::unique_ptr<CRadialMenu> menu = CWindowControl::BuildRadialMenu();
    // Without a base menu none is built.
    if (!menu)
        return menu;
    // Where the menu was asked for: a right click right after the pointer came in brings no move.
    const POINT pointer = MouseCursor().GetPointerPosition();
    m_pointer = ToControl(qv::PackPoint(pointer.x, pointer.y));
    // The add-bag command places the new bag at m_menuPoint, which is remembered here.
    m_menuPoint = m_pointer;
    const int slot = SlotAt(m_pointer);
    // Over a pinned slot the menu only clears it. The slot number is remembered for OnMenuCommand,
    // and the menu is fixed at the slot's centre.
    if (slot >= 2 && Shortcut(slot - 2))
    {
        m_chosenShortcut = slot - 2;
        menu->SetHubIcon("menuhub");
        menu->AddItem(1, "delete", kClearSlotCommand, "Clear slot", this);
        const POINT screen = GetScreenPosition();
        const int columns = std::max(1, (m_bar.right - m_bar.left) / m_slotWidth);
        menu->SetFixedPosition(screen.x + m_bar.left + (slot % columns) * m_slotWidth + m_slotWidth / 2,
                               screen.y + m_bar.top + (slot / columns) * m_slotHeight + m_slotHeight / 2);
        return menu;
    }
    if (!Contains(m_area, m_pointer))
        return menu;
    menu->AddItem(3, "arrangegrid", kArrangeCommand, "Arrange tokens", this);
    menu->AddItem(4, "shuffle", kShuffleCommand, "Shuffle tokens", this);
    // Adding and deleting bags is offered only when there is a custom bag icon, so kAddBagCommand
    // can always read its size. Only custom bags can be deleted.
    if (m_customIcon)
    {
        BagEntry* hit = EntryAt(m_pointer);
        if (hit && hit->bag && hit->custom)
        {
            m_chosenBag = hit;
            menu->AddItem(6, "delete", kDeleteBagCommand, "Delete bag", this);
        }
        else
            menu->AddItem(6, "insert", kAddBagCommand, "Add new bag", this);
    }
    return menu;
}

void CTokenBagControl::ClearShortcutsOf(const BagEntry* bag)
{
    // Unpins every slot holding the bag and drops the click and drag pointers to it, so none is
    // left pointing at the bag once it is freed.
    std::erase_if(m_shortcuts, [&](const auto& shortcut) { return shortcut.second == bag; });
    if (m_lastClickedBag == bag)
        m_lastClickedBag = nullptr;
    if (m_dragged == bag)
        m_dragged = nullptr;
}

void CTokenBagControl::OnMenuCommand(int command)
{
    switch (command)
    {
    case kClearSlotCommand:
        m_shortcuts.erase(m_chosenShortcut);
        break;
    case kArrangeCommand:
        m_tree.Arrange(*m_current);
        break;
    case kShuffleCommand:
        m_tree.Shuffle(*m_current);
        break;
    case kAddBagCommand:
    {
        auto made = std::make_unique<BagEntry>();
        made->bag = made->custom = true;
        const int width = m_customIcon->GetWidth(), height = m_customIcon->GetHeight();
        // The new bag is centred on the menu point and clamped into the area. For an area 200 wide
        // and an icon 32 wide, a point 195 into the area gives 179, which is clamped to 168.
        // std::max(0, …) keeps the upper bound from going below 0 when the icon is wider than the
        // area.
        made->x =
            std::clamp(m_menuPoint.x - width / 2 - m_area.left, 0, std::max(0, m_tree.AreaWidth() - width));
        made->y =
            std::clamp(m_menuPoint.y - height / 2 - m_area.top, 0, std::max(0, m_tree.AreaHeight() - height));
        CTokenBagTree::Append(*m_current, std::move(made));
        break;
    }
    case kDeleteBagCommand:
    {
        // Only a custom bag still in the current bag (a script or a reload may have changed it).
        auto it = std::find_if(m_current->entries.begin(), m_current->entries.end(),
                               [&](const auto& entry) { return entry.get() == m_chosenBag; });
        // The bag must still be in the current bag and be custom.
        if (it == m_current->entries.end() || !m_chosenBag->custom)
            break;
        // The tree restores the bag's tokens, clearing shortcuts for each entry it reports. Then
        // the bag's own shortcuts are cleared, and Detach's result is discarded, which frees it.
        m_tree.RestoreTokens(*m_chosenBag, [this](BagEntry* dropped) { ClearShortcutsOf(dropped); });
        ClearShortcutsOf(m_chosenBag);
        CTokenBagTree::Detach(*m_chosenBag);
        m_chosenBag = nullptr;
        break;
    }
    default:
        // Other commands go to the base control and skip the redraw below.
        CWindowControl::OnMenuCommand(command);
        return;
    }
    Invalidate();
}

void CTokenBagControl::OnHover(bool entering)
{
    MouseCursor().SetCursor(entering ? kCursorGrab : kCursorArrow);
}

void CTokenBagControl::OnHoverMove(intptr_t point)
{
    m_pointer = ToControl(point);
    // Over an entry the cursor shows a grab, elsewhere an arrow.
    MouseCursor().SetCursor(EntryAt(m_pointer) ? kCursorGrab : kCursorArrow);
}

void CTokenBagControl::DrawSlotIcon(CGraphics& graphics, const CBitmap* icon, int slot, POINT origin,
                                    uint32_t alpha, const RECT* clip)
{
    if (!icon)
        return;
    const int columns = std::max(1, (m_bar.right - m_bar.left) / m_slotWidth);
    // Every slot centres by the bag icon's size.
    const int width = m_tree.BagIconWidth(), height = m_tree.BagIconHeight();
    // Every slot is centred by the bag icon's size, not the icon's own. The pressed slot is
    // shifted down and right by one pixel.
    int x = origin.x + m_bar.left + (slot % columns) * m_slotWidth + (m_slotWidth - width) / 2;
    int y = origin.y + m_bar.top + (slot / columns) * m_slotHeight + (m_slotHeight - height) / 2;
    if (slot == m_pressedSlot)
        ++x, ++y;
    // The alpha goes into the top byte over white: 126 gives 0x7EFFFFFF.
    graphics.DrawBitmap(icon, x, y, (alpha << 24) | 0xFFFFFF, clip);
}

void CTokenBagControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    const POINT window = Window() ? Window()->Position() : POINT{0, 0};
    // Screen coordinates: the window's position plus the control's rect, to which bar and area
    // offsets are added.
    const POINT origin{window.x + rect.left, window.y + rect.top};
    if (m_barFrame)
    {
        const RECT bar{origin.x + m_bar.left, origin.y + m_bar.top, origin.x + m_bar.right,
                       origin.y + m_bar.bottom};
        m_barFrame->Draw(graphics, bar, CFrameLayers::Instance().DesktopTint(), clip);
        // At the root, Top and Up are drawn dimmed.
        const uint32_t alpha = m_current == &m_tree.Root() ? 126 : 255;
        DrawSlotIcon(graphics, m_topIcon, 0, origin, alpha, clip);
        DrawSlotIcon(graphics, m_upIcon, 1, origin, alpha, clip);
        for (const auto& [number, bag] : m_shortcuts)
            DrawSlotIcon(graphics, bag->custom && m_customIcon ? m_customIcon : m_bagIcon, number + 2, origin,
                         255, clip);
    }
    // Entries are drawn in order, so later ones end up on top, matching EntryAt. The dragged entry
    // is not drawn.
    for (const auto& entry : m_current->entries)
    {
        if (entry.get() == m_dragged)
            continue;
        const int x = origin.x + m_area.left + entry->x, y = origin.y + m_area.top + entry->y;
        if (entry->bag)
        {
            if (const CBitmap* icon = entry->custom && m_customIcon ? m_customIcon : m_bagIcon)
            {
                // A half-transparent black copy offset by (1,2) is drawn first as a shadow.
                graphics.DrawBitmap(icon, x + 1, y + 2, 0x7F000000, clip);
                graphics.DrawBitmap(icon, x, y, 0xFFFFFFFF, clip);
            }
            continue;
        }
        const CBitmap* picture = entry->prototype->GetBitmap();
        if (!picture)
            continue;
        // TokenBagScale fits the picture to the tree's cell size.
        const float scale =
            TokenBagScale(picture->GetWidth(), picture->GetHeight(), m_tree.CellWidth(), m_tree.CellHeight());
        graphics.DrawBitmapScaled(picture, x + 1, y + 2, scale, 0x7F000000, clip);
        graphics.DrawBitmapScaled(picture, x, y, scale, 0xFFFFFFFF, clip);
    }
}

void RegisterTokenBagMaker()
{
    // Registers the "tokenbag" maker and connects prototype filing to the bag. While no bag is
    // registered, added and leaving prototypes go unnoticed here.
    CControlFactory::Instance().SetMaker("tokenbag", CControlFactory::MakerOf<CTokenBagControl>());
    TokenPrototypeFiling filing;
    filing.added = [](CTokenPrototype& prototype)
    {
        if (CTokenBagControl* bag = CTokenBagControl::Instance())
            bag->AddPrototype(&prototype);
    };
    filing.leaving = [](CTokenPrototype& prototype)
    {
        if (CTokenBagControl* bag = CTokenBagControl::Instance())
            bag->RemovePrototype(&prototype);
    };
    SetTokenPrototypeFiling(std::move(filing));
}
