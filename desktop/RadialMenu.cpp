// The radial menu: slot geometry, navigation between levels, bounds and drawing.
#include "desktop/RadialMenu.h"

#include "desktop/MouseCursor.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"

#include <cmath>

namespace
{
const CBitmap* FindIcon(const std::string& name)
{
    // An empty name gives null without a lookup. A null icon is neither hit-tested nor drawn.
    return name.empty() ? nullptr : TheAssetManager().Icons().FindObject<CBitmap>(name);
}

std::string FirstChars(const char* text, size_t count)
{
    // Keeps at most count characters; null gives an empty string.
    return text ? std::string(text).substr(0, count) : std::string();
}

void GrowToPoint(RECT& bounds, int x, int y)
{
    bounds.left = std::min(bounds.left, x);
    bounds.top = std::min(bounds.top, y);
    bounds.right = std::max(bounds.right, x);
    bounds.bottom = std::max(bounds.bottom, y);
}

void DrawCentred(CGraphics& graphics, const CBitmap* icon, int cx, int cy)
{
    if (icon)
        graphics.DrawBitmap(icon, cx - icon->GetWidth() / 2, cy - icon->GetHeight() / 2, 0xFFFFFFFFu,
                            nullptr);
}
} // namespace

bool CRadialMenu::IsFree(int slot) const
{
    // Free means no sub-menu and command 0, so an item added with command 0 leaves the slot free
    // for a later add.
    return slot >= 0 && slot < kSlots && !m_slots[Index(slot)].subMenu && m_slots[Index(slot)].command == 0;
}

void CRadialMenu::AddItem(int slot, const std::string& iconName, int command, const char* label,
                          IMouseTarget* owner)
{
    // An occupied or out-of-range slot keeps what it has and the item is dropped.
    if (!IsFree(slot))
        return;
    Slot& s = m_slots[Index(slot)];
    s.owner = owner;
    s.command = command;
    s.icon = FindIcon(iconName);
    s.label = FirstChars(label, kLabelChars);
}

void CRadialMenu::AddSubMenu(int slot, const std::string& iconName, std::unique_ptr<CRadialMenu> subMenu,
                             const char* label)
{
    if (!IsFree(slot) || iconName.empty() || !subMenu)
        return; // the offered sub-menu is deleted here
    Slot& s = m_slots[Index(slot)];
    s.icon = FindIcon(iconName);
    // The truncated label also becomes the sub-menu's title, shown while the pointer is on that
    // level's hub. Without a label the title is unchanged.
    if (label)
    {
        s.label = FirstChars(label, kLabelChars);
        subMenu->m_title = s.label;
    }
    s.subMenu = std::move(subMenu);
}

void CRadialMenu::SetHubIcon(const std::string& iconName)
{
    m_hubIcon = FindIcon(iconName);
}

void CRadialMenu::SetBackSlot(int slot)
{
    m_backSlot = slot;
    // Out-of-range values such as kNoBackSlot are stored without an icon; the icon is what lets
    // HitSlot find the back slot.
    if (slot >= 0 && slot < kSlots)
        m_slots[Index(slot)].icon = FindIcon("menuback");
}

void CRadialMenu::SetFixedPosition(int x, int y)
{
    m_fixed = true;
    m_fixedPosition = POINT{x, y};
}

POINT CRadialMenu::SlotOffset(int slot) const
{
    // Straight directions use r and diagonals d, about r divided by root two, so all slots sit on
    // the circle. With r = 80, d = 56: slot 0 is (0,-80), slot 1 is (56,-56) and slot 2 is (80,0).
    // Since y grows downward, the slots run clockwise from the top. The slot must be 0-7.
    const int r = m_radius;
    const int d = r * 70710 / 100000;
    static constexpr int kDirections[kSlots][2] = {{0, -2}, {1, -1}, {2, 0},  {1, 1},
                                                   {0, 2},  {-1, 1}, {-2, 0}, {-1, -1}};
    auto scale = [&](int unit) { return unit == 2 ? r : unit == -2 ? -r : unit * d; };
    return POINT{scale(kDirections[slot][0]), scale(kDirections[slot][1])};
}

int CRadialMenu::HitSlot(int dx, int dy) const
{
    // The distance is truncated before comparing: (20,-75) is 20.6 from slot 0, which becomes 20 <
    // 30, so slot 0 is hit. Adjacent centres are about 60.9 apart, so two slots never both match.
    for (int slot = 0; slot < kSlots; ++slot)
    {
        if (!m_slots[Index(slot)].icon)
            continue;
        POINT p = SlotOffset(slot);
        double ex = dx - p.x, ey = dy - p.y;
        if (static_cast<int>(std::sqrt(ex * ex + ey * ey)) < m_hitRadius)
            return slot;
    }
    return -1;
}

void CRadialMenu::OpenSubMenu(int slot)
{
    // A slot without a sub-menu closes any open one. Offsets add up over levels, centring each
    // sub-menu over the slot that opened it.
    m_openSubMenu = m_slots[Index(slot)].subMenu.get();
    if (m_openSubMenu)
    {
        POINT p = SlotOffset(slot);
        m_openSubMenu->m_levelOffset = POINT{m_levelOffset.x + p.x, m_levelOffset.y + p.y};
    }
}

int CRadialMenu::OnMouseMove(POINT origin, POINT point)
{
    // Only the deepest open level reacts; its -2 closes it here and goes no further up.
    if (m_openSubMenu)
    {
        if (m_openSubMenu->OnMouseMove(origin, point) == kCloseLevel)
            m_openSubMenu = nullptr;
    }
    else if (qv::InputState().IsDown(qv::kVkRButton))
    {
        // With the right button held, hovering navigates: the back slot closes this level, and a
        // slot with a sub-menu opens it.
        int slot = HitSlot(point.x - origin.x - m_levelOffset.x, point.y - origin.y - m_levelOffset.y);
        if (slot >= 0 && slot == m_backSlot)
            return kCloseLevel;
        if (slot >= 0)
            OpenSubMenu(slot);
    }
    Invalidate();
    return 0;
}

int CRadialMenu::OnButtonUp(POINT origin, POINT point, std::vector<int>& path, IMouseTarget*& owner)
{
    if (m_openSubMenu)
    {
        // Each level records its open sub-menu's slot before delegating, so the path runs
        // top-down; [2, 5] is item 5 of the sub-menu in slot 2.
        for (int slot = 0; slot < kSlots; ++slot)
            if (m_slots[Index(slot)].subMenu.get() == m_openSubMenu)
                path.push_back(slot);
        int answer = m_openSubMenu->OnButtonUp(origin, point, path, owner);
        // A sub-menu that closes itself shows this level again and reports -1.
        if (answer != kCloseLevel)
            return answer;
        m_openSubMenu = nullptr;
        return kLevelChanged;
    }
    int slot = HitSlot(point.x - origin.x - m_levelOffset.x, point.y - origin.y - m_levelOffset.y);
    if (slot >= 0 && slot == m_backSlot)
        return kCloseLevel;
    // A release off every slot chooses nothing.
    if (slot < 0)
        return 0;
    Invalidate();
    Slot& s = m_slots[Index(slot)];
    if (!s.subMenu)
    {
        path.push_back(slot);
        owner = s.owner;
        return s.command;
    }
    OpenSubMenu(slot);
    return kLevelChanged;
}

void CRadialMenu::ExtendBounds(int x, int y, RECT& bounds) const
{
    // The centre and slots with a command or sub-menu count; an icon-only slot such as the back
    // slot does not. Sub-menus grow around their slot position.
    GrowToPoint(bounds, x, y);
    for (int slot = 0; slot < kSlots; ++slot)
    {
        POINT p = SlotOffset(slot);
        const Slot& s = m_slots[Index(slot)];
        if (s.subMenu)
            s.subMenu->ExtendBounds(x + p.x, y + p.y, bounds);
        else if (s.command != 0)
            GrowToPoint(bounds, x + p.x, y + p.y);
    }
}

const CRadialMenu& CRadialMenu::ShownLevel() const
{
    return m_openSubMenu ? m_openSubMenu->ShownLevel() : *this;
}

void CRadialMenu::Draw(CGraphics& graphics, int x, int y)
{
    // Only the deepest open level is drawn, at its accumulated offset.
    if (m_openSubMenu)
    {
        m_openSubMenu->Draw(graphics, x, y);
        return;
    }
    const int cx = x + m_levelOffset.x, cy = y + m_levelOffset.y;
    DrawCentred(graphics, m_hubIcon, cx, cy);
    for (int slot = 0; slot < kSlots; ++slot)
    {
        POINT p = SlotOffset(slot);
        DrawCentred(graphics, m_slots[Index(slot)].icon, cx + p.x, cy + p.y);
    }
    POINT pointer = MouseCursor().GetPointerPosition();
    int dx = pointer.x - cx, dy = pointer.y - cy;
    int slot = HitSlot(dx, dy);
    std::string label;
    if (slot >= 0)
        label = m_slots[Index(slot)].label;
    else if (static_cast<int>(std::sqrt(double(dx) * dx + double(dy) * dy)) < m_hitRadius)
        label = m_title;
    if (label.empty())
        return;
    CAssetManager& assets = TheAssetManager();
    CTextState* font = assets.Fonts().FindObject<CTextState>("mini_name");
    CBitmapFrame* frame = assets.Frames().FindObject<CBitmapFrame>("mini_name");
    // Without the font or the frame no label is drawn.
    if (!font || !frame)
        return;
    SIZE size;
    font->MeasureText(label.c_str(), static_cast<int>(label.size()), &size);
    const int w = size.cx;
    // Text 41 wide gives w/2 = 20: a frame from cx-25 to cx+25, 16 tall from cy-7, and text
    // clipped to cx-20 to cx+20.
    frame->Draw(graphics, RECT{cx - w / 2 - 5, cy - 7, cx + w / 2 + 5, cy + 9}, 0xFFFFFFFFu, nullptr);
    RECT clip{cx - w / 2, cy - 7, cx + w / 2, cy + 9};
    graphics.PushFont();
    graphics.SetFont(font);
    graphics.DrawTextClipped(cx - w / 2, cy - 7, &clip, label.c_str(), static_cast<int>(label.size()));
    graphics.PopFont();
}

void CRadialMenu::Invalidate()
{
    CDXCore::Instance().Invalidate(nullptr);
}

void CRadialMenu::ForgetOwner(const IMouseTarget* owner)
{
    // Recurses even into levels that are not open.
    for (Slot& s : m_slots)
    {
        if (s.owner == owner)
            s.owner = nullptr;
        if (s.subMenu)
            s.subMenu->ForgetOwner(owner);
    }
}
