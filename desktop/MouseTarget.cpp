// The mouse target base: hit testing, parents, script menu items.
#include "desktop/MouseTarget.h"

#include "desktop/MouseTargetList.h"
#include "desktop/RadialMenu.h"

#include <algorithm>

namespace
{
constexpr int kSlotsPerLevel = CRadialMenu::kSlots;

bool IsSlot(int slot)
{
    return slot >= 0 && slot < kSlotsPerLevel;
}

// Resizes a level to exactly one entry per slot, so indexing by a checked slot stays in range. New
// entries are unused.
void EnsureLevel(std::vector<RadialMenuItem>& level)
{
    if (level.size() != kSlotsPerLevel)
        level.resize(kSlotsPerLevel);
}
} // namespace

IMouseTarget::~IMouseTarget()
{
    // The list is told first, so capture, hover, dispatch, tooltip and menu owner stop naming the
    // object. Children are not owned: those still naming it only lose their parent.
    MouseTargets().OnMouseTargetDestroyed(this);
    if (parent)
        parent->RemoveChild(this);
    for (IMouseTarget* child : children)
        if (child->parent == this)
            child->parent = nullptr;
}

IMouseTarget* IMouseTarget::HitTest(int x, int y)
{
    // A closed, disabled or hidden target hides its whole subtree. The rectangle is half-open, so
    // right and bottom edges miss. Children get the same coordinates, and the first hit, front
    // first, wins over the parent.
    if (disabled || !visible || m_closed)
        return nullptr;
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
        return nullptr;
    for (IMouseTarget* child : children)
        if (IMouseTarget* hit = child->HitTest(x, y))
            return hit;
    return this;
}

void IMouseTarget::Activate()
{
    if (parent)
        parent->Activate();
}

void IMouseTarget::AddChild(IMouseTarget* child)
{
    // Null and self are ignored. A child with another parent is moved, and re-adding a child does
    // not list it twice.
    if (!child || child == this)
        return;
    if (child->parent && child->parent != this)
        child->parent->RemoveChild(child);
    child->parent = this;
    if (std::find(children.begin(), children.end(), child) == children.end())
        children.push_back(child);
}

void IMouseTarget::RemoveChild(IMouseTarget* child)
{
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
    if (child && child->parent == this)
        child->parent = nullptr;
}

void IMouseTarget::RegisterMenuItem(const std::string& label, const std::string& iconName, const int* path,
                                    int depth)
{
    // Path {1,3} with depth 2 fills menuItems[1].children[3]. menuItems[1] stays unused unless
    // registered itself, and AddScriptMenuItems then skips it with its children. A bad slot stops
    // the walk after the earlier levels were already created.
    if (depth < 1 || !path || !IsSlot(path[0]))
        return;
    EnsureLevel(menuItems);
    RadialMenuItem* item = &menuItems[static_cast<size_t>(path[0])];
    for (int i = 1; i < depth; ++i)
    {
        if (!IsSlot(path[i]))
            return;
        EnsureLevel(item->children);
        item = &item->children[static_cast<size_t>(path[i])];
    }
    item->label = label;
    item->iconName = iconName;
    item->used = true;
}

void IMouseTarget::AddScriptMenuItems(CRadialMenu& menu, const std::vector<RadialMenuItem>& level)
{
    for (size_t i = 0; i < level.size() && i < static_cast<size_t>(kSlotsPerLevel); ++i)
    {
        const RadialMenuItem& item = level[i];
        if (!item.used)
            continue;
        int slot = static_cast<int>(i);
        if (item.children.empty())
        {
            menu.AddItem(slot, item.iconName, kScriptMenuItemCommand, item.label.c_str(), this);
            continue;
        }
        auto sub = std::make_unique<CRadialMenu>();
        sub->SetHubIcon("menuhub");
        // The opposite slot points back toward the parent's hub: an item in slot 2 (right) gets
        // back slot 6 (left).
        sub->SetBackSlot((slot + 4) % kSlotsPerLevel);
        AddScriptMenuItems(*sub, item.children);
        // AddSubMenu drops the sub-menu when the icon name is empty.
        menu.AddSubMenu(slot, item.iconName, std::move(sub), item.label.c_str());
    }
}
