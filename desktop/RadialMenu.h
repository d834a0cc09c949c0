// The radial menu: eight slots around a hub, numbered clockwise from the top, with
// sub-menus that open in place over their slot, a back slot and an optional fixed position.
#pragma once

#include "render/RenderTypes.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CBitmap;
class CGraphics;
class IMouseTarget;

class CRadialMenu
{
public:
    static constexpr int kSlots = 8;
    static constexpr int kLabelChars = 49;
    static constexpr int kNoBackSlot = -2;
    // Answers of OnMouseMove and OnButtonUp.
    static constexpr int kLevelChanged = -1;
    static constexpr int kCloseLevel = -2;

    CRadialMenu() = default;
    virtual ~CRadialMenu() = default;
    CRadialMenu(const CRadialMenu&) = delete;
    CRadialMenu& operator=(const CRadialMenu&) = delete;

    // Fills a free slot (0-7, no sub-menu, command 0); otherwise nothing.
    void AddItem(int slot, const std::string& iconName, int command, const char* label, IMouseTarget* owner);
    // Fills a free slot with a sub-menu when the icon name is given; otherwise the
    // sub-menu is dropped.
    void AddSubMenu(int slot, const std::string& iconName, std::unique_ptr<CRadialMenu> subMenu,
                    const char* label);
    void SetHubIcon(const std::string& iconName);
    void SetBackSlot(int slot);
    void SetFixedPosition(int x, int y);
    bool HasFixedPosition() const { return m_fixed; }
    POINT FixedPosition() const { return m_fixedPosition; }

    // The slot's offset from its level's centre.
    POINT SlotOffset(int slot) const;
    // The slot under (dx, dy) from the level's centre, or -1.
    int HitSlot(int dx, int dy) const;

    // -2 when this level is to be closed, else 0.
    int OnMouseMove(POINT origin, POINT point);
    // The chosen command (0 or more; 0 outside every slot), -1 when a level opened or
    // closed, -2 when this level is to be closed. The path gets the chosen slots.
    int OnButtonUp(POINT origin, POINT point, std::vector<int>& path, IMouseTarget*& owner);
    // Grows the rectangle by every item position of the menu centred on (x, y).
    void ExtendBounds(int x, int y, RECT& bounds) const;
    void Draw(CGraphics& graphics, int x, int y);
    static void Invalidate();

    // Forgets an owner that went away, in every level.
    void ForgetOwner(const IMouseTarget* owner);

    // Read access for drawing and tests.
    int Command(int slot) const { return m_slots[Index(slot)].command; }
    IMouseTarget* Owner(int slot) const { return m_slots[Index(slot)].owner; }
    const CBitmap* Icon(int slot) const { return m_slots[Index(slot)].icon; }
    CRadialMenu* SubMenu(int slot) const { return m_slots[Index(slot)].subMenu.get(); }
    const std::string& Label(int slot) const { return m_slots[Index(slot)].label; }
    const std::string& Title() const { return m_title; }
    int BackSlot() const { return m_backSlot; }
    int Radius() const { return m_radius; }
    POINT LevelOffset() const { return m_levelOffset; }
    // The level shown now (this one or an open sub-menu's).
    const CRadialMenu& ShownLevel() const;

private:
    struct Slot
    {
        int command = 0;
        IMouseTarget* owner = nullptr;
        const CBitmap* icon = nullptr;
        std::unique_ptr<CRadialMenu> subMenu;
        std::string label;
    };
    static size_t Index(int slot) { return static_cast<size_t>(slot); }
    bool IsFree(int slot) const;
    void OpenSubMenu(int slot);

    std::array<Slot, kSlots> m_slots;
    std::string m_title;
    const CBitmap* m_hubIcon = nullptr;
    int m_radius = 80;
    int m_hitRadius = 30;
    POINT m_levelOffset;
    bool m_fixed = false;
    POINT m_fixedPosition;
    CRadialMenu* m_openSubMenu = nullptr;
    int m_backSlot = kNoBackSlot;
};
