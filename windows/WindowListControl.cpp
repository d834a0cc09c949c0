// The window list control: reading, the records in step with the data source, the passes,
// layout, drawing, hit testing, scrolling, the radial menu and link drops.
#include "windows/WindowListControl.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "database/NodeDeletionScope.h"
#include "database/PlayerNodeAccess.h"
#include "desktop/DragDropToken.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "script/ScriptState.h"
#include "windows/ControlPicture.h"
#include "windows/MergeSortRuns.h"
#include "windows/RecordFieldCopy.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowListPassCalls.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <lua.hpp>

namespace
{
// A definition read from a file with a version below this one merges children from all modules
// even without a useallmodules element.
constexpr int kVersionAllModules = 2002;

POINT Unpacked(intptr_t point)
{
    return UnpackPoint(point);
}

const CWindowClass* FindClass(const char* name)
{
    return name && *name ? TheAssetManager().WindowClasses().FindObject<CWindowClass>(name) : nullptr;
}

// Overlap is strict, so rectangles that only share an edge do not meet. For example, a.right ==
// 100 with b.left == 100 gives false.
bool Meets(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
} // namespace

// Scopes nest by counting depth. Only the outermost scope to close runs EndPass, so an entry
// marked gone inside a nested pass stays in place until every walk is over.
CWindowListControl::CPassScope::CPassScope(CWindowListControl& list) : m_list(list)
{
    ++m_list.m_passDepth;
}

CWindowListControl::CPassScope::~CPassScope()
{
    if (--m_list.m_passDepth == 0)
        m_list.EndPass();
}

CWindowListControl::CWindowListControl(CControlWindow* window) : CWindowControl(window, "windowlist")
{
    kind = kKind;
}

CWindowListControl::~CWindowListControl()
{
    // The keyboard focus manager is told first, so focus does not stay on a control that is being
    // destroyed.
    KeyboardFocus().OnTargetDestroyed(this);
    // The windows do not report back: their link to the list is cut first.
    for (const SEntry& entry : std::vector<SEntry>(m_entries))
        if (!entry.gone)
        {
            entry.window->SetHostingControl(nullptr);
            entry.window->parent = nullptr;
            entry.window->Close(false, true, true);
        }
    for (CWindowInstance* window : std::vector<CWindowInstance*>(m_addedDuringPass))
    {
        window->SetHostingControl(nullptr);
        window->parent = nullptr;
        window->Close(false, true, true);
    }
    m_entries.clear();
    m_addedDuringPass.clear();
    // Clearing the source also removes this list from the node's observers.
    SetSource(nullptr);
    ReleaseScriptTable();
}

// --- Reading -------------------------------------------------------------------------------

int CWindowListControl::ReadDefinition(CDataNode* definition, CDataBaseNode* record, int fileVersion)
{
    // Returns -1 when there is no definition, when the name cannot be read for a record-bound
    // list, or when the item class is unknown. A bad name alone is tolerated when no record is
    // given.
    if (!definition)
        return -1;
    if (ReadName(definition) != 0 && record)
        return -1;
    m_itemClass = FindClass(definition->GetChildText("class"));
    if (!m_itemClass)
        return -1;
    // A class that would host itself: the list stays empty.
    m_itemClassRefused = Window() && !Window()->MayHost(*m_itemClass, name);
    ReadParameters(definition);
    // The data source path is looked up below the record, or below the campaign root when no
    // record is given. The found or created node then becomes the observed source.
    if (const char* source = definition->GetChildText("datasource"))
    {
        CDataBaseNode* base = record ? record : &CampaignRoot();
        SetSource(base->FindOrCreateNode(source, false, 0));
    }
    ReadElement(definition, fileVersion);
    // The windows are built as soon as the element is read, so the list has its contents before it
    // is added to the window.
    Rebuild();
    if (Window())
        Window()->AddControl(this);
    return 0;
}

void CWindowListControl::ReadElement(CDataNode* definition, int fileVersion)
{
    allowCreate = definition->FindChild("allowcreate") != nullptr;
    allowDelete = definition->FindChild("allowdelete") != nullptr;
    noScroll = definition->FindChild("noscroll") != nullptr;
    skipEmpty = definition->FindChild("skipempty") != nullptr;
    allModules = definition->FindChild("useallmodules") != nullptr || fileVersion < kVersionAllModules;
    ownedOnly = definition->FindChild("ownedonly") != nullptr;
    // Each field child pairs the drop class with that field's text. A drop element without any
    // field children still accepts its class, paired with an empty field.
    if (CDataNode* drop = definition->FindChild("acceptdrop"))
    {
        const char* className = drop->GetChildTextOrAttribute("class");
        for (CDataNode* child : drop->Children())
            if (child->IsElement() && std::string(child->GetName()) == "field")
                acceptedDrops.emplace(className ? className : "", child->GetText() ? child->GetText() : "");
        if (acceptedDrops.empty() && className)
            acceptedDrops.emplace(className, "");
    }
    if (CDataNode* footer = definition->FindChild("footer"))
        footerIcon = qv::xmlvalues::Cut(footer->GetTextOrAttribute("image"), kMaxName);
    if (CDataNode* layout = definition->FindChild("columns"))
    {
        // Columns without a width of their own are 200 wide.
        if (const char* width = layout->GetChildTextOrAttribute("width"))
            columnWidth = qv::xmlvalues::ReadInt(width);
        // Column layout is on only when the width is positive. A width of 0 or less turns it off,
        // even when a columns element is present.
        columns = columnWidth > 0;
        fillDown = layout->FindChild("filldown") != nullptr;
        // Fill-width applies only when fill-down is off, so the two modes never apply together.
        fillWidth = !fillDown && layout->FindChild("fillwidth") != nullptr;
    }
}

void CWindowListControl::SetSource(CDataBaseNode* node)
{
    if (m_source)
        m_source->RemoveObserver(this);
    // Watched from now on: the scripts run while the windows are made may delete it.
    m_source = node && !node->IsDeleting() ? node : nullptr;
    if (m_source)
        m_source->AddObserver(this);
}

// --- The windows ---------------------------------------------------------------------------

std::vector<CWindowInstance*> CWindowListControl::Windows() const
{
    std::vector<CWindowInstance*> windows;
    for (const SEntry& entry : m_entries)
        if (Live(entry))
            windows.push_back(entry.window);
    return windows;
}

std::vector<CWindowInstance*> CWindowListControl::ShownWindows() const
{
    std::vector<CWindowInstance*> windows;
    for (const SEntry& entry : m_entries)
        if (Live(entry) && entry.hidden == 0)
            windows.push_back(entry.window);
    return windows;
}

bool CWindowListControl::Live(const SEntry& entry) const
{
    // An entry counts as live only while it is not marked gone and its window has not started
    // closing.
    return !entry.gone && !entry.window->IsClosing();
}

CWindowListControl::SEntry* CWindowListControl::Find(const CWindowInstance* window)
{
    for (SEntry& entry : m_entries)
        if (entry.window == window && !entry.gone)
            return &entry;
    return nullptr;
}

// Runs when the outermost pass ends. It first drops the entries marked gone, then appends the
// windows created during the pass in the order they were made, skipping any that are already
// closing.
void CWindowListControl::EndPass()
{
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(), [](const SEntry& e) { return e.gone; }),
        m_entries.end());
    std::vector<CWindowInstance*> added;
    added.swap(m_addedDuringPass);
    for (CWindowInstance* window : added)
        if (!window->IsClosing())
            m_entries.push_back(SEntry{window});
}

void CWindowListControl::Append(CWindowInstance* window)
{
    // While a pass walks the entries by index, new windows wait in a side list, so the vector
    // under the walk neither grows nor reallocates.
    if (PassWalking())
        m_addedDuringPass.push_back(window);
    else
        m_entries.push_back(SEntry{window});
}

CWindowInstance* CWindowListControl::CreateListWindow(const CWindowClass* windowClass, CDataBaseNode* node,
                                                      const std::string* path, CDataBaseNode* base)
{
    if (!windowClass || IsClosed())
        return nullptr;
    // For the list's own item class the answer cached while reading is used. Any other class asks
    // the hosting window each time.
    if (windowClass == m_itemClass ? m_itemClassRefused : Window() && !Window()->MayHost(*windowClass, name))
        return nullptr;
    auto* window = new CWindowInstance(windowClass, false);
    // The hosting links and the windowlist reference are set before Init, so the window's onInit
    // already sees the list it belongs to.
    window->SetHostingControl(this);
    window->parent = this;
    window->AddScriptReference("windowlist", this);
    if (path)
        window->InitWithPath(*path, base, true);
    else
        window->Init(node, true);
    // Its own onInit may have closed it; then it is already on its way out.
    if (window->IsClosing())
        return nullptr;
    Append(window);
    return window;
}

void CWindowListControl::CloseAllWindows(bool force)
{
    // The scope makes OnChildDestroyed mark closed entries as gone instead of erasing them while
    // this loop is running. Windows added during a pass are closed from a copy, because
    // OnChildDestroyed erases them from the side list.
    CPassScope scope(*this);
    for (SEntry& entry : m_entries)
        if (Live(entry))
            entry.window->Close(false, force, false);
    for (CWindowInstance* window : std::vector<CWindowInstance*>(m_addedDuringPass))
        window->Close(false, force, false);
}

void CWindowListControl::OnChildDestroyed(IMouseTarget* child)
{
    if (child == m_menuWindow)
        m_menuWindow = nullptr;
    bool found = false;
    // Windows mostly close in list order (closing all, a rebuild): the search starts where the
    // last one was found, so closing every window stays linear.
    const size_t count = m_entries.size();
    // The search wraps around from the last hit. For example, with 5 entries and a start of 3, it
    // checks indices 3, 4, 0, 1 and 2.
    const size_t start = m_closedAt < count ? m_closedAt : 0;
    for (size_t step = 0; step < count; ++step)
    {
        const size_t i = start + step < count ? start + step : start + step - count;
        if (m_entries[i].window == child && !m_entries[i].gone)
        {
            found = true;
            m_closedAt = i;
            if (PassWalking())
                m_entries[i].gone = true;
            else
                m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    auto added = std::find(m_addedDuringPass.begin(), m_addedDuringPass.end(), child);
    if (added != m_addedDuringPass.end())
    {
        found = true;
        m_addedDuringPass.erase(added);
    }
    // A child that is none of the listed windows, such as the menu window alone, changes nothing
    // else.
    if (!found)
        return;
    RequestRelayout();
    FireListRearranged(true);
}

void CWindowListControl::OnWindowClosing()
{
    CloseAllWindows(true);
    SetSource(nullptr);
}

void CWindowListControl::Rebuild()
{
    CloseAllWindows(true);
    if (CDataBaseNode* source = m_source)
    {
        // Scripts run while the windows are made (onInit) may delete records: their memory
        // stays until the scope ends, and a record no longer in the tree gets no window.
        CNodeDeletionScope keep;
        std::vector<CDataBaseNode*> records;
        if (allModules)
            source->CollectMergedChildren(records);
        else
            source->CollectChildren(records);
        for (CDataBaseNode* record : records)
        {
            // A script run by onInit can replace or clear the source or close the list. The loop
            // then stops, so no windows are built for a list that changed under it.
            if (m_source != source || IsClosed())
                break;
            if (record->IsDeleting() || !record->GetParent())
                continue;
            CreateListWindow(m_itemClass, record, nullptr, nullptr);
        }
    }
    else if (!skipEmpty)
        CreateListWindow(m_itemClass, nullptr, nullptr, nullptr);
    m_categoryPending = m_filterPending = m_sortPending = true;
    RequestRelayout();
    Invalidate();
    FireListRearranged(true);
}

void CWindowListControl::SetAllPending()
{
    m_categoryPending = m_filterPending = m_sortPending = true;
    RequestRelayout();
}

void CWindowListControl::AfterWindowsChanged(bool added)
{
    SetAllPending();
    Invalidate();
    FireListRearranged(added);
}

void CWindowListControl::RequestRelayout()
{
    if (Window())
        Window()->RequestLayout();
}

void CWindowListControl::FireListRearranged(bool changed)
{
    // The guard stops recursion when an onListRearranged handler does something that would fire
    // the event again. A closed list fires nothing.
    if (m_rearrangedGuard || IsClosed())
        return;
    m_rearrangedGuard = true;
    CallScriptFunction("onListRearranged",
                       [changed](lua_State* L)
                       {
                           lua_pushboolean(L, changed);
                           return 1;
                       });
    m_rearrangedGuard = false;
}

// --- Records -------------------------------------------------------------------------------

CDataBaseNode* CWindowListControl::NewRecordParent() const
{
    if (!m_source)
        return nullptr;
    // When the item class names a data source and the list's source has a child of that name, new
    // records go under that child. Otherwise they go under the source itself.
    const std::string& childName = m_itemClass ? m_itemClass->dataSource : std::string();
    CDataBaseNode* child = childName.empty() ? nullptr : m_source->GetChild(childName);
    return child ? child : m_source;
}

CDataBaseNode* CWindowListControl::CreateRecord()
{
    CDataBaseNode* parent = NewRecordParent();
    if (!parent)
        return nullptr;
    // The record gets a fresh unique name. Its window is not made here but arrives through the
    // child-added notice.
    return parent->CreateChildInCategory(parent->MakeUniqueChildName(), 0);
}

void CWindowListControl::OnChildAdded(CDataBaseNode* child, CDataBaseNode* parent)
{
    // Only direct children of the source get windows. Grandchildren and other nodes are ignored.
    if (!child || parent != m_source)
        return;
    if (m_creationDepth > 0)
    {
        // While records are being created, the new child is queued in m_heardDuringCreation and
        // gets no window yet.
        m_heardDuringCreation.push_back(child);
        return;
    }
    if (CreateListWindow(m_itemClass, child, nullptr, nullptr))
        AfterWindowsChanged(true);
}

void CWindowListControl::OnChildUpdated(int deep)
{
    // A change one level down, in a record, makes every pass pending and marks the hosting window
    // changed. Every update fires onListRearranged with false.
    if (deep == 1)
    {
        m_categoryPending = m_filterPending = m_sortPending = true;
        RequestRelayout();
        if (auto* window = dynamic_cast<CWindowInstance*>(Window()))
            window->SetChanged();
    }
    FireListRearranged(false);
}

void CWindowListControl::OnNodeDeleted(CDataBaseNode* node)
{
    if (node == m_source)
        SetSource(nullptr);
}

// --- Passes --------------------------------------------------------------------------------

void CWindowListControl::ApplyPending()
{
    // A query from inside a pass sees the list as it is; the pending passes run later.
    if (PassWalking())
        return;
    // Category runs before filter and sort runs last. Each pass sets its own hidden bit, so a
    // window stays hidden while either bit is set.
    if (m_categoryPending)
        ApplyCategoryFilter();
    if (m_filterPending)
        ApplyFilter();
    if (m_sortPending)
        SortWindows();
}

void CWindowListControl::ApplyFilter()
{
    m_filterPending = false;
    CPassScope scope(*this);
    CWindowListPassCalls calls(*this);
    const bool hasFilter = calls.Exists("onFilter");
    const std::string& self = LocalUserName();
    // The walk is by index over entries that cannot move or leave while the scope is open.
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        if (!Live(m_entries[i]))
            continue;
        CWindowInstance* window = m_entries[i].window;
        CDataBaseNode* record = window->Node();
        // With ownedonly, a record with no owner, or one owned by someone else, is hidden without
        // asking the script. Windows without a record are not affected by this check.
        if (ownedOnly && record && (!record->GetOwner() || record->GetOwner()->GetName() != self))
        {
            m_entries[i].hidden |= kHiddenByFilter;
            continue;
        }
        // Without an onFilter function, every window the owner check let through is shown again.
        if (!hasFilter)
        {
            m_entries[i].hidden &= ~kHiddenByFilter;
            continue;
        }
        int shown = calls.Call("onFilter", *window);
        // The script may have closed the window during the call. Its entry is then left alone.
        if (!Live(m_entries[i]))
            continue;
        if (shown == 1)
            m_entries[i].hidden &= ~kHiddenByFilter;
        else if (shown == 0)
            m_entries[i].hidden |= kHiddenByFilter;
        // -1: the call failed (or the function went away): the bit stays.
    }
}

void CWindowListControl::SortWindows()
{
    m_sortPending = false;
    // Fewer than two entries, or no onSortCompare function, leaves the order and the pending flag
    // as they are now.
    if (m_entries.size() < 2)
        return;
    CWindowListPassCalls calls(*this);
    if (!calls.Exists("onSortCompare"))
        return;
    // The scope is declared after calls, so it is destroyed first. EndPass therefore removes gone
    // entries, which the swap below carries along, while calls is still alive.
    CPassScope scope(*this);
    // The sort orders positions; entries keep their place until the walk is over.
    std::vector<uint32_t> order(m_entries.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto after = [this, &calls](uint32_t a, uint32_t b)
    {
        // An entry that died mid-sort is never treated as coming after another, so it does not
        // push any other window down.
        if (!Live(m_entries[a]) || !Live(m_entries[b]))
            return false;
        return calls.Call("onSortCompare", *m_entries[a].window, *m_entries[b].window) == 1;
    };
    MergeSortRuns(order, after);
    std::vector<SEntry> sorted;
    sorted.reserve(order.size());
    for (uint32_t index : order)
        sorted.push_back(m_entries[index]);
    m_entries.swap(sorted);
}

void CWindowListControl::ApplyCategoryFilter()
{
    m_categoryPending = false;
    // Without a source the pass is only cleared, and the hidden bits keep their last values.
    if (!m_source)
        return;
    {
        CPassScope scope(*this);
        for (SEntry& entry : m_entries)
        {
            if (!Live(entry))
                continue;
            CDataBaseNode* record = entry.window->Node();
            // With the filter on, a window with no record is hidden, because it has no category
            // that could match.
            if (!m_categoryFilterOn || (record && record->GetCategory() == m_filterCategory))
                entry.hidden &= ~kHiddenByCategory;
            else
                entry.hidden |= kHiddenByCategory;
        }
    }
    // The scope closes before the event fires, so the script sees the list after gone entries were
    // removed.
    if (m_categoryFilterOn)
        FireListRearranged(false);
}

// --- Categories ------------------------------------------------------------------------------

void CWindowListControl::SetCategoryFilter(const CNodeCategory& category)
{
    // Only marks the pass pending; the filter takes effect at the next Layout or Draw through
    // ApplyPending.
    m_categoryFilterOn = true;
    m_filterCategory = category;
    m_categoryPending = true;
}

void CWindowListControl::ReplaceCategory(const CNodeCategory& oldCategory, const CNodeCategory& newCategory,
                                         bool remove)
{
    if (!m_source)
        return;
    // Copies: either may live in a list that changes below.
    const CNodeCategory from = oldCategory, to = newCategory;
    for (CWindowInstance* window : Windows())
        if (CDataBaseNode* record = window->Node())
            if (record->GetCategory() == from)
                record->AssignCategory(to);
    // The records, the active filter, the source's category list and its category for new children
    // all follow the rename. With remove, the old category leaves the list, but its records still
    // move to the new one.
    if (m_filterCategory == from)
        m_filterCategory = to;
    std::vector<CNodeCategory> categories = m_source->GetCategories();
    auto found = std::find(categories.begin(), categories.end(), from);
    if (found != categories.end())
    {
        if (remove)
            categories.erase(found);
        else
            *found = to;
    }
    if (m_source->GetNewChildCategory() == from)
        m_source->SetNewChildCategory(to);
    m_source->SetCategories(std::move(categories), true);
    m_categoryPending = true;
    RequestRelayout();
    Invalidate();
}

void CWindowListControl::OnCategoriesChanged()
{
    if (!m_source || !m_source->IsCategorised())
        return;
    // A filter category the source no longer has falls back to the source's category for new
    // children.
    if (!m_source->HasCategory(m_filterCategory))
        m_filterCategory = m_source->GetNewChildCategory();
}

// --- Layout --------------------------------------------------------------------------------

void CWindowListControl::OnBoundsChanged(int)
{
    Layout();
}

SIZE CWindowListControl::GetPreferredSize(int availableWidth) const
{
    // Asked before the control is placed in this layout pass: the list lays itself out first.
    if (!placement.calculated)
        const_cast<CWindowListControl*>(this)->Layout();
    // Any offered width is accepted; the height is the content height from the last layout.
    return SIZE{availableWidth, m_contentHeight};
}

RECT CWindowListControl::DesktopRect() const
{
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    return RECT{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
}

// Lays out in two walks. The first puts each shown window at the list's top-left, sets it to the
// column width and its class's placement height, and lets it lay out so its real height is known,
// summing those heights. The second places the windows with Move, which takes offsets from that
// shared corner.
void CWindowListControl::Layout()
{
    ApplyPending();
    CPassScope scope(*this);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // For example, a column width of 200 in a list 450 wide gives 2 columns, each window 200 wide.
    // A list 150 wide gives 1 column, and the window takes the full 150.
    const int columnCount = columns && columnWidth > 0 ? std::max(1, width / columnWidth) : 1;
    const int windowWidth = columnCount > 1 ? columnWidth : width;
    const RECT area = DesktopRect();
    std::vector<CWindowInstance*> shown = ShownWindows();
    long long total = 0;
    for (CWindowInstance* window : shown)
    {
        const CWindowClass* windowClass = window->GetClass();
        const int placementHeight = windowClass ? windowClass->placementHeight : 0;
        window->rect = RECT{area.left, area.top + m_scrollOffset, area.left + windowWidth,
                            area.top + m_scrollOffset + placementHeight};
        window->Layout(true, true);
        total += window->rect.bottom - window->rect.top;
    }
    int x = 0, y = 0, column = 0, rowHeight = 0, bottom = 0;
    for (CWindowInstance* window : shown)
    {
        if (window->IsClosing())
            continue;
        const int h = window->rect.bottom - window->rect.top;
        int stepX = 0, stepY = h;
        // Fill-width fills rows left to right. Each row holds columnCount windows, and the next
        // row starts below the tallest window of the row. With 2 columns and 3 windows, they go to
        // (0,0), (200,0) and (0, rowHeight).
        if (columns && fillWidth)
        {
            if (column < columnCount)
                ++column;
            else
            {
                y += rowHeight;
                x = 0;
                rowHeight = 0;
                column = 1;
            }
            stepY = 0;
            stepX = windowWidth;
        }
        else if (columns && y > total / columnCount && (!fillDown || y + h > height))
        {
            x += windowWidth;
            y = 0;
            ++column;
        }
        window->Move(x, y);
        x += stepX;
        y += stepY;
        bottom = std::max(bottom, y);
        rowHeight = std::max(rowHeight, h);
    }
    // In row mode y stays at the top of the last row, so that row's height is added.
    m_contentHeight = bottom + (columns && fillWidth ? rowHeight : 0);
    // When content shrinks, the view is pulled back so no empty space shows below it. For example,
    // with height 300, content 400 and an offset of -150, the view scrolls by +50 to an offset of
    // -100; content no taller than the list resets the offset to 0.
    if (m_scrollOffset < height - m_contentHeight)
        ScrollBy(0, (m_contentHeight > height ? height - m_contentHeight : 0) - m_scrollOffset);
}

void CWindowListControl::OnWindowMoved(int dx, int dy)
{
    // The listed windows follow the hosting window by the same delta.
    CPassScope scope(*this);
    for (CWindowInstance* window : Windows())
        window->Move(dx, dy);
}

// --- Scrolling -------------------------------------------------------------------------------

void CWindowListControl::ScrollBy(int, int dy)
{
    if (noScroll)
        return;
    const int before = m_scrollOffset;
    // The offset stays between minus the content height and 0. Only the amount actually applied
    // moves the windows. With noscroll, even the correction from Layout is ignored.
    m_scrollOffset = std::clamp(m_scrollOffset + dy, -m_contentHeight, 0);
    const int change = m_scrollOffset - before;
    if (change != 0)
    {
        CPassScope scope(*this);
        for (CWindowInstance* window : Windows())
            window->Move(0, change);
    }
    Invalidate();
}

void CWindowListControl::GetScrollInfo(SScrollInfo& info) const
{
    info = SScrollInfo{};
    info.contentHeight = m_contentHeight;
    info.positionY = m_scrollOffset;
    info.viewHeight = rect.bottom - rect.top;
}

POINT CWindowListControl::GetScreenPosition() const
{
    POINT at = CWindowControl::GetScreenPosition();
    // Children are placed relative to the scrolled content, so the reported position moves with
    // the scroll offset.
    at.y += m_scrollOffset;
    return at;
}

MouseResult CWindowListControl::OnMouseWheel(int notches, intptr_t point)
{
    MouseResult base = CWindowControl::OnMouseWheel(notches, point);
    if (IsMouseHandled(base))
        return base;
    if (noScroll)
        return kMouseNotHandled;
    KeyboardFocus().SetKeyboardFocus(this);
    const POINT at = Unpacked(point);
    const int top = Window() ? Window()->Position().y : 0;
    // The wheel scrolls only while the pointer is above the bottom of the content, measured from
    // the list's top. Positive notches move the offset toward 0.
    if (at.y - top - rect.top < m_contentHeight)
    {
        ScrollBy(0, kWheelStep * notches);
        return kMouseHandled;
    }
    return kMouseNotHandled;
}

int CWindowListControl::OnKeyMessage(uint32_t message, uint32_t key, uint32_t)
{
    // Only key presses act, but every message is reported as used.
    if (message != qv::kWmKeyDown)
        return 1;
    const int view = rect.bottom - rect.top;
    switch (key)
    {
    case qv::kVkPrior:
        ScrollBy(0, view - kKeyStep);
        break;
    case qv::kVkNext:
        ScrollBy(0, kKeyStep - view);
        break;
    case qv::kVkEnd:
        // Takes the offset to the view height, minus the content height, minus one key step,
        // clamped by ScrollBy. That shows the end of the content with a margin of one step.
        ScrollBy(0, view - m_contentHeight - m_scrollOffset - kKeyStep);
        break;
    case qv::kVkHome:
        ScrollBy(0, -m_scrollOffset);
        break;
    case qv::kVkUp:
        ScrollBy(0, kKeyStep);
        break;
    case qv::kVkDown:
        ScrollBy(0, -kKeyStep);
        break;
    default:
        // Typing goes on in the chat entry.
        KeyboardFocus().FocusFallback();
        break;
    }
    Invalidate();
    return 1;
}

MouseResult CWindowListControl::OnMouseButton(uint32_t message, uint32_t keys, intptr_t point)
{
    MouseResult base = CWindowControl::OnMouseButton(message, keys, point);
    if (IsMouseHandled(base))
        return base;
    if (message == qv::kWmLButtonDown || message == qv::kWmMButtonDown)
        KeyboardFocus().SetKeyboardFocus(this);
    // A middle-button press starts drag scrolling from a zero offset and a fresh time stamp. Its
    // release stops it.
    if (message == qv::kWmMButtonDown && !noScroll)
    {
        m_dragScrolling = true;
        m_dragOffset = 0;
        m_lastScrollTick = qv::NowMs();
        Invalidate();
    }
    else if (message == qv::kWmMButtonUp)
        m_dragScrolling = false;
    return kMouseHandled;
}

MouseResult CWindowListControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
    if (IsMouseHandled(base))
        return base;
    if (message == qv::kWmMButtonUp)
    {
        m_dragScrolling = false;
        return kMouseHandled;
    }
    if (message == qv::kWmMouseMove && (keys & qv::kMkMButton))
    {
        // Only the vertical distance from the press point is kept. Draw turns it into scrolling
        // through StepDragScroll.
        if (m_dragScrolling)
            m_dragOffset = Unpacked(current).y - Unpacked(press).y;
        return kMouseHandled;
    }
    return kMouseNotHandled;
}

void CWindowListControl::StepDragScroll()
{
    if (!m_dragScrolling)
        return;
    const uint64_t now = qv::NowMs();
    // The step grows with both the drag distance and the time since the last step. Doubling either
    // doubles the scroll, so holding the drag further away scrolls faster.
    const long long step = (long long)(now - m_lastScrollTick) * m_dragOffset / kDragScrollDivisor;
    m_lastScrollTick = now;
    ScrollBy(0, int(step));
    Invalidate();
}

// --- Drawing and hit testing -----------------------------------------------------------------

void CWindowListControl::Draw(CGraphics& graphics, const RECT* clip)
{
    // Pending passes run before drawing, so hidden bits and order are current.
    ApplyPending();
    DrawFrames(graphics, clip);
    if (!m_footerBitmap && !footerIcon.empty())
        m_footerBitmap = TheAssetManager().Icons().FindObject<CBitmap>(footerIcon);
    RECT area = DesktopRect();
    if (clip)
        area = RECT{std::max(area.left, clip->left), std::max(area.top, clip->top),
                    std::min(area.right, clip->right), std::min(area.bottom, clip->bottom)};
    // Drag scrolling advances on each draw, even when the clipped area turns out to be empty.
    StepDragScroll();
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    {
        CPassScope scope(*this);
        for (CWindowInstance* window : ShownWindows())
            if (Meets(window->rect, area) && !window->IsClosing())
                window->Draw(graphics, &area);
    }
    if (m_footerBitmap)
    {
        POINT origin = Window() ? Window()->Position() : POINT{0, 0};
        // The footer icon is centred under the content and moves with the scroll offset.
        graphics.DrawBitmap(m_footerBitmap,
                            origin.x + (rect.left + rect.right - m_footerBitmap->GetWidth()) / 2,
                            origin.y + rect.top + m_scrollOffset + m_contentHeight, kUntinted, &area);
    }
}

IMouseTarget* CWindowListControl::HitTest(int x, int y)
{
    IMouseTarget* base = CWindowControl::HitTest(x, y);
    // A child control found by the base test wins over the listed windows.
    if (base != this)
        return base;
    // The point is shifted by the hosting window's position into the desktop frame the listed
    // windows' rects use. The first shown window that reports a hit wins.
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    for (CWindowInstance* window : ShownWindows())
        if (IMouseTarget* hit = window->HitTest(x + origin.x, y + origin.y))
            return hit;
    return this;
}

CWindowInstance* CWindowListControl::ShownWindowAt(int x, int y) const
{
    // Right and bottom edges are excluded. The first shown window in list order that contains the
    // point is returned.
    for (CWindowInstance* window : ShownWindows())
        if (x >= window->rect.left && x < window->rect.right && y >= window->rect.top &&
            y < window->rect.bottom)
            return window;
    return nullptr;
}

// --- Radial menu ---------------------------------------------------------------------------

bool CWindowListControl::CanDeleteMenuWindow() const
{
    if (!m_menuWindow || !allowDelete)
        return false;
    // A writable source, or no source at all, allows deleting. Otherwise only a class with player
    // control qualifies, and only when its record is missing or writable.
    if (!m_source || m_source->IsWritable())
        return true;
    const CWindowClass* windowClass = m_menuWindow->GetClass();
    CDataBaseNode* record = m_menuWindow->Node();
    return windowClass && windowClass->playerControl && (!record || record->IsWritable());
}

std::unique_ptr<CRadialMenu> CWindowListControl::BuildRadialMenu()
{
    POINT pointer = MouseCursor().GetPointerPosition();
    // The window under the pointer is remembered for the command chosen later. The menu starts
    // from the hosting window's menu, or a bare one with a hub icon.
    m_menuWindow = ShownWindowAt(pointer.x, pointer.y);
    std::unique_ptr<CRadialMenu> menu = Window() ? Window()->BuildWindowMenu() : nullptr;
    if (!menu)
    {
        menu = std::make_unique<CRadialMenu>();
        menu->SetHubIcon("menuhub");
    }
    if (CanDeleteMenuWindow())
        menu->AddItem(5, "delete", kCommandDelete, "Delete Item", this);
    if (allowCreate && (!m_source || m_source->IsWritable()))
        menu->AddItem(4, "insert", kCommandCreate, "Create Item", this);
    if (HasMenuItems())
        AddScriptMenuItems(*menu, menuItems);
    return menu;
}

void CWindowListControl::DeleteMenuWindow()
{
    CWindowInstance* window = m_menuWindow;
    if (!window)
        return;
    CDataBaseNode* record = window->Node();
    // A window without a record is closed, forced. A record is deleted, images first, only when it
    // is owned here; this method does not close its window.
    if (!record)
    {
        window->Close(false, true, false);
        return;
    }
    if (CPlayerNodeAccess::IsOwnedHere(*record))
    {
        record->ReleaseImages();
        record->Delete();
    }
}

void CWindowListControl::OnMenuCommand(int command)
{
    // The target is read before the field is cleared, so other commands still reach the window
    // under the pointer, or the hosting window when there is none.
    CWindowInstance* window = m_menuWindow;
    switch (command)
    {
    case kCommandCreate:
        m_menuWindow = nullptr;
        if (m_source)
            CreateRecord(); // its window comes with the child-added notice
        else
            CreateListWindow(m_itemClass, nullptr, nullptr, nullptr);
        AfterWindowsChanged(true);
        break;
    case kCommandDelete:
        DeleteMenuWindow();
        m_menuWindow = nullptr;
        FireListRearranged(true);
        break;
    default:
        m_menuWindow = nullptr;
        if (window)
            window->OnMenuCommand(command);
        else if (Window())
            Window()->OnMenuCommand(command);
        break;
    }
}

// --- Drops ---------------------------------------------------------------------------------

MouseResult CWindowListControl::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    MouseResult base = CWindowControl::OnDrop(message, keys, point, data);
    if (IsMouseHandled(base))
        return base;
    // Only shortcut tokens whose class appears in the accepted drops are taken. For an accepted
    // class, a missing link target, source or dropped node ends the drop as handled without making
    // a record.
    if (!data || !data->SelectType("shortcut"))
        return kMouseNotHandled;
    const auto* link = data->GetShortcutData();
    if (!link)
        return kMouseNotHandled;
    auto fields = acceptedDrops.equal_range(link->first);
    if (fields.first == fields.second)
        return kMouseNotHandled;
    CDataBaseNode* source = data->GetDatabaseNode();
    if (!FindClass(link->first.c_str()) || link->second.empty() || !m_source || !source)
        return kMouseHandled;
    CNodeDeletionScope keep;
    // The new record goes straight under the source, not under NewRecordParent, and the deletion
    // scope keeps its memory while fields are copied.
    CDataBaseNode* record = m_source->CreateChildInCategory(m_source->MakeUniqueChildName(), 0);
    if (!record)
        return kMouseHandled;
    // Only the first field listed for the class is checked for "*". Then every child field of the
    // dropped node is copied; otherwise each listed field is copied. Copying stops once the record
    // starts being deleted.
    if (fields.first->second == "*")
    {
        std::vector<CDataBaseNode*> children;
        source->CollectChildren(children);
        for (CDataBaseNode* child : children)
            if (!child->IsDeleting() && !record->IsDeleting())
                CopyRecordField(*record, *source, child->GetName());
    }
    else
        for (auto it = fields.first; it != fields.second && !record->IsDeleting(); ++it)
            CopyRecordField(*record, *source, it->second);
    m_categoryPending = m_filterPending = m_sortPending = true;
    if (Window())
        Window()->Layout(false, false);
    Invalidate();
    FireListRearranged(true);
    return kMouseHandled;
}
