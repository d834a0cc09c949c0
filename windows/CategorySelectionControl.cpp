// The category tabs: binding to the window list, drawing, selecting, reordering, drops and
// the group commands.
#include "windows/CategorySelectionControl.h"

#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "desktop/RadialMenu.h"
#include "platform/ConsoleLog.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "windows/CategorySelectionSettings.h"
#include "windows/ControlPicture.h"
#include "windows/ControlWindow.h"
#include "windows/WindowListControl.h"
#include "windows/XmlValues.h"

#include <algorithm>

namespace
{

bool Contains(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
} // namespace

CCategorySelectionControl::CCategorySelectionControl(CControlWindow* window) : CWindowControl(window) {}

CCategorySelectionControl::~CCategorySelectionControl()
{
    if (m_source)
        m_source->RemoveObserver(this);
    ReleaseScriptTable();
}

// Reads the name, the parameters and the `name` of an optional `targetcontrol` child (cut to
// kMaxName), then joins the window. The record argument is ignored, and the answer is 0 whatever
// was read, so the factory keeps every such control.
int CCategorySelectionControl::ReadDefinition(CDataNode* definition, CDataBaseNode*)
{
    ReadName(definition);
    ReadParameters(definition);
    // A null definition, or one without `targetcontrol`, leaves targetName empty; Bind then finds
    // no control and logs the error.
    if (CDataNode* target = definition ? definition->FindChild("targetcontrol") : nullptr)
        targetName = qv::xmlvalues::Cut(target->GetTextOrAttribute("name"), kMaxName);
    if (Window())
        Window()->AddControl(this);
    return 0;
}

// Clearing the pointer stops Usable, Tabs, the menu commands and the destructor from reaching a
// node that is going away.
void CCategorySelectionControl::OnNodeDeleted(CDataBaseNode* node)
{
    if (node == m_source)
        m_source = nullptr;
}

// Runs at most once per control, because m_bindTried is set before any lookup. A failed bind (no
// control of that name, a control that is not a window list, no source) is not tried again on
// later draws.
void CCategorySelectionControl::Bind()
{
    if (m_bindTried)
        return;
    m_bindTried = true;
    CWindowControl* found = Window() ? Window()->FindControl(targetName) : nullptr;
    if (!found)
    {
        LogConsoleMessage("Could not find target control for categoryselectioncontrol", LogRuleset, LogError);
        return;
    }
    // A control of that name that is not a window list fails silently, without the log message
    // above.
    auto* list = dynamic_cast<CWindowListControl*>(found);
    if (!list)
        return;
    CDataBaseNode* source = list->DataSource();
    if (!source || source->IsDeleting())
        return;
    m_source = source;
    // Categories are enabled on the source before the list's filter is set. The list starts on the
    // category the source gives to new children, and the window is laid out again for the new
    // tabs.
    source->EnableCategories();
    source->AddObserver(this);
    list->SetCategoryFilter(source->GetNewChildCategory());
    Window()->Layout(false, false);
}

CWindowListControl* CCategorySelectionControl::TargetList() const
{
    // Found by name at every use: a script may destroy the list and make another.
    return Window() ? dynamic_cast<CWindowListControl*>(Window()->FindControl(targetName)) : nullptr;
}

// The list's current source must be the very node that was bound. If a script replaced the list
// with one on another source, the tabs stop acting instead of editing that other source.
bool CCategorySelectionControl::Usable() const
{
    CWindowListControl* list = TargetList();
    return list && m_source && list->DataSource() == m_source;
}

void CCategorySelectionControl::Relayout()
{
    if (Window())
        Window()->Layout(false, false);
}

// Lays the tabs left to right from the control's top-left corner in desktop coordinates, each as
// large as its picture. Example: the window at (100,50), rect.left 10, rect.top 5, pictures 32 and
// 40 wide; the first tab spans x 110–142 and the second 142–182, both starting at y 55.
std::vector<CCategorySelectionControl::STab> CCategorySelectionControl::Tabs() const
{
    std::vector<STab> tabs;
    if (!Usable())
        return tabs;
    CCategorySelectionSettings& settings = CCategorySelectionSettings::Instance();
    // Lookup runs on every call, so icons that were missing when the settings were loaded are
    // picked up once they can be found.
    settings.FindPictures();
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    int x = origin.x + rect.left;
    const int y = origin.y + rect.top;
    for (const CNodeCategory& category : m_source->GetCategories())
    {
        const int base = category.GetBaseIcon(), decal = category.GetDecalIcon();
        // A category whose indices fall outside the settings lists, or whose base icon has no
        // normal picture, gets no tab and takes no width. Draw relies on this filtering to index
        // both lists without checks.
        if (base < 0 || decal < 0 || size_t(base) >= settings.baseIcons.size() ||
            size_t(decal) >= settings.decalIcons.size())
            continue;
        const auto& icon = settings.baseIcons[size_t(base)];
        if (!icon.normal)
            continue;
        // TargetList cannot be null here, because Usable checked it at the top.
        const bool selected = TargetList()->FilterCategory() == category;
        // The width comes from the same picture Draw uses, so a tab's area matches what is drawn,
        // even when the selected picture differs in size.
        const CBitmap* picture = selected && icon.selected ? icon.selected : icon.normal;
        tabs.push_back(
            STab{category, RECT{x, y, x + picture->GetWidth(), y + picture->GetHeight()}, selected});
        x += picture->GetWidth();
    }
    return tabs;
}

// Tabs are computed afresh for each query. The first tab whose half-open area holds the point
// wins.
std::optional<CCategorySelectionControl::STab> CCategorySelectionControl::TabAt(POINT point) const
{
    for (const STab& tab : Tabs())
        if (Contains(tab.area, point))
            return tab;
    return std::nullopt;
}

std::optional<CCategorySelectionControl::STab> CCategorySelectionControl::TabAt(intptr_t point) const
{
    return TabAt(UnpackPoint(point));
}

// Frames are drawn before binding and before the usability check, so an unbound or dead control
// still shows its frames.
void CCategorySelectionControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    Bind();
    if (!Usable())
        return;
    CCategorySelectionSettings& settings = CCategorySelectionSettings::Instance();
    for (const STab& tab : Tabs())
    {
        const auto& base = settings.baseIcons[size_t(tab.category.GetBaseIcon())];
        const CBitmap* picture = tab.selected && base.selected ? base.selected : base.normal;
        graphics.DrawBitmap(picture, tab.area.left, tab.area.top, kUntinted, clip);
        // The decal offset follows the same test as the base picture. A selected tab with no
        // selected picture therefore uses the normal decal offset.
        const POINT at = tab.selected && base.selected ? settings.selectedDecal : settings.normalDecal;
        // A decal index whose picture is not found draws the base picture alone.
        if (const CBitmap* decal = settings.decalIcons[size_t(tab.category.GetDecalIcon())].picture)
            graphics.DrawBitmap(decal, tab.area.left + at.x, tab.area.top + at.y, kUntinted, clip);
    }
}

// Shows a tooltip only for a named tab under the pointer. The offset is relative to the control's
// left edge: x is the tab's centre minus that edge, y is half the control's height. Example: the
// control starts at x 110 and the tab spans 142–182, so x = 162 − 110 = 52.
bool CCategorySelectionControl::GetTooltip(TooltipContent& out)
{
    std::optional<STab> tab = TabAt(MouseCursor().GetPointerPosition());
    if (!tab || tab->category.GetName().empty())
        return false;
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    out.text = tab->category.GetName();
    out.anchor = kTooltipAtTarget;
    out.offset =
        POINT{(tab->area.left + tab->area.right) / 2 - (origin.x + rect.left), (rect.bottom - rect.top) / 2};
    out.alignment = kTooltipDefaultAlignment;
    return true;
}

MouseResult CCategorySelectionControl::OnMouseButton(uint32_t message, uint32_t, intptr_t point)
{
    // Any button message ends a drag in progress, whichever button it is.
    m_dragging = false;
    if (!Usable() || message != qv::kWmLButtonDown)
        return kMouseNotHandled;
    if (std::optional<STab> tab = TabAt(point))
    {
        // Filters the list first and only then records the category for new children. Left-down
        // outside every tab is still reported handled, so the press goes nowhere else.
        TargetList()->SetCategoryFilter(tab->category);
        // The list's filter script may have taken the list or its records away meanwhile.
        if (Usable())
            m_source->SetNewChildCategory(tab->category);
        Relayout();
    }
    return kMouseHandled;
}

// Ignores the notches and the point: it only reapplies the current filter and lays out again. The
// wheel is consumed even when the control is unusable.
MouseResult CCategorySelectionControl::OnMouseWheel(int, intptr_t)
{
    if (Usable())
    {
        TargetList()->ApplyCategoryFilter();
        Relayout();
    }
    return kMouseHandled;
}

MouseResult CCategorySelectionControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press,
                                              intptr_t current)
{
    if (!Usable())
        return kMouseNotHandled;
    // Releasing the button ends the drag and forgets the dragged category.
    if (message == qv::kWmLButtonUp)
    {
        m_dragging = false;
        m_dragged.reset();
        return kMouseHandled;
    }
    if (message != qv::kWmMouseMove || !(keys & qv::kMkLButton))
        return kMouseNotHandled;
    // The dragged category is fixed on the first move with the left button held, from the press
    // point. A press outside every tab leaves it empty, so the rest of that drag is not handled.
    if (!m_dragging)
    {
        m_dragging = true;
        std::optional<STab> pressed = TabAt(press);
        m_dragged = pressed ? std::optional<CNodeCategory>(pressed->category) : std::nullopt;
    }
    std::optional<STab> over = TabAt(current);
    if (!m_dragged || !over)
        return kMouseNotHandled;
    // Hovering over the dragged tab itself changes nothing.
    if (*m_dragged == over->category)
        return kMouseHandled;
    // Both are found again in the list as it is now: it may have changed since the press.
    std::vector<CNodeCategory> categories = m_source->GetCategories();
    auto dragged = std::find(categories.begin(), categories.end(), *m_dragged);
    auto target = std::find(categories.begin(), categories.end(), over->category);
    if (dragged == categories.end() || target == categories.end())
        return kMouseHandled;
    // The dragged tab takes the hovered tab's place. With A B C D, dragging B over D erases B to
    // give A C D, then inserts after D: A C D B. Dragging D over B gives A B C, then inserts
    // before B: A D B C.
    const bool draggedFirst = dragged < target;
    CNodeCategory moved = *dragged;
    categories.erase(dragged);
    // The target is found again because erasing invalidated iterators at and after the erased
    // position.
    target = std::find(categories.begin(), categories.end(), over->category);
    categories.insert(draggedFirst ? target + 1 : target, moved);
    m_source->SetCategories(std::move(categories), false);
    Invalidate();
    return kMouseHandled;
}

MouseResult CCategorySelectionControl::OnDrop(uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
{
    // An unusable control or a drop without data is consumed. A point outside the tabs is left
    // unhandled, so other targets may take it.
    if (!Usable() || !data)
        return kMouseHandled;
    std::optional<STab> tab = TabAt(point);
    if (!tab)
        return kMouseNotHandled;
    // Slot 0 is selected before the type tests, so both tests look at that slot.
    data->SetSlot(0);
    if (data->SelectType("shortcut"))
    {
        CDataBaseNode* record = data->GetDatabaseNode();
        if (!record)
            return kMouseHandled;
        // The record is moved into the tab's category, the filter reapplied, the window laid out
        // again, and the mouse capture released.
        record->SetCategory(tab->category);
        // Handlers of the record's change may have taken the list away.
        if (Usable())
            TargetList()->ApplyCategoryFilter();
        Relayout();
        MouseTargets().SetCapture(nullptr);
    }
    else if (data->SelectType("string"))
    {
        const std::string* text = data->GetStringData();
        // Null text gives an empty name. The merge id and both icon indices are kept, so only the
        // name differs from the tab's category.
        CNodeCategory renamed(text ? *text : std::string(), tab->category.GetMergeId(),
                              tab->category.GetBaseIcon(), tab->category.GetDecalIcon());
        TargetList()->ReplaceCategory(tab->category, renamed, false);
    }
    return kMouseHandled;
}

std::unique_ptr<CRadialMenu> CCategorySelectionControl::BuildRadialMenu()
{
    // Built on the window's own menu; there is no menu without a window or when that menu is null.
    std::unique_ptr<CRadialMenu> menu = Window() ? Window()->BuildWindowMenu() : nullptr;
    if (!menu)
        return nullptr;
    menu->SetHubIcon("menuhub");
    menu->AddItem(3, "insert", kCommandAdd, "Add New Group", nullptr);
    menu->AddItem(2, "delete", kCommandDelete, "Delete Group", nullptr);
    menu->AddItem(4, "rotatecw", kCommandCycleStyle, "Cycle Style", nullptr);
    menu->AddItem(5, "rotatecw", kCommandCycleIcon, "Cycle Icon", nullptr);
    // The pointer position is kept so that OnMenuCommand acts on the tab under where the menu
    // opened, not where the pointer is when an item is picked.
    m_menuPoint = MouseCursor().GetPointerPosition();
    return menu;
}

// Compares only the two indices; names and merge ids are ignored.
bool CCategorySelectionControl::HoldsIndices(int base, int decal) const
{
    for (const CNodeCategory& category : m_source->GetCategories())
        if (category.GetBaseIcon() == base && category.GetDecalIcon() == decal)
            return true;
    return false;
}

// Steps one index forward from its current value, wrapping at count, and tries at most count − 1
// other values. Example: 4 base icons, category base 2 and decal 1, with base 3 and decal 1
// already held: it tries 3 (held), then 0 (free), and returns base 0 with decal 1. Empty when the
// list is empty or every other value is held.
std::optional<CNodeCategory> CCategorySelectionControl::NextFreeStyle(const CNodeCategory& from,
                                                                      bool decal) const
{
    const CCategorySelectionSettings& settings = CCategorySelectionSettings::Instance();
    const int count = int(decal ? settings.decalIcons.size() : settings.baseIcons.size());
    if (count <= 0)
        return std::nullopt;
    int index = decal ? from.GetDecalIcon() : from.GetBaseIcon();
    for (int step = 1; step < count; ++step)
    {
        index = index + 1 >= count ? 0 : index + 1;
        CNodeCategory next(from.GetName(), from.GetMergeId(), decal ? from.GetBaseIcon() : index,
                           decal ? index : from.GetDecalIcon());
        if (!HoldsIndices(next.GetBaseIcon(), next.GetDecalIcon()))
            return next;
    }
    return std::nullopt;
}

void CCategorySelectionControl::OnMenuCommand(int command)
{
    // Menu commands do nothing on an unusable control or a static source. The tab is the one under
    // the point saved when the menu was built.
    if (!Usable() || m_source->IsStatic())
        return;
    const CCategorySelectionSettings& settings = CCategorySelectionSettings::Instance();
    std::optional<STab> tab = TabAt(m_menuPoint);
    switch (command)
    {
    case kCommandAdd:
        // Decal is the outer loop and base the inner one, so a new group takes the lowest free
        // base under the lowest decal that still has one. Example: 3 base icons with bases 0 and 1
        // held under decal 0 gives base 2, decal 0. It is appended with an empty name and merge
        // id. When every combination is held, nothing is added.
        for (int decal = 0; decal < int(settings.decalIcons.size()); ++decal)
            for (int base = 0; base < int(settings.baseIcons.size()); ++base)
            {
                if (!HoldsIndices(base, decal))
                {
                    std::vector<CNodeCategory> categories = m_source->GetCategories();
                    categories.emplace_back(std::string(), std::string(), base, decal);
                    m_source->SetCategories(std::move(categories), false);
                    Invalidate();
                    return;
                }
            }
        break;
    case kCommandDelete:
    {
        std::vector<CNodeCategory> categories = m_source->GetCategories();
        // Deleting needs a tab under the menu point, an item class on the list, and at least two
        // categories so that a neighbour exists.
        if (!tab || !TargetList()->ItemClass() || categories.size() < 2)
            break;
        auto at = std::find(categories.begin(), categories.end(), tab->category);
        if (at == categories.end())
            break;
        // The neighbour is the previous category, or the next one when the deleted one is first,
        // and it is passed to ReplaceCategory as the replacement.
        const CNodeCategory neighbour = at == categories.begin() ? *(at + 1) : *(at - 1);
        TargetList()->ReplaceCategory(tab->category, neighbour, true);
        break;
    }
    case kCommandCycleStyle:
    case kCommandCycleIcon:
        if (!tab || !TargetList()->ItemClass())
            break;
        // Cycle Icon steps the decal index and Cycle Style the base index; nothing happens when no
        // free combination remains.
        if (std::optional<CNodeCategory> next = NextFreeStyle(tab->category, command == kCommandCycleIcon))
            TargetList()->ReplaceCategory(tab->category, *next, false);
        break;
    default:
        break;
    }
}
