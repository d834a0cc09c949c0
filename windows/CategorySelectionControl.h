// The category tabs of a window list: one tab per category of the list's data source; a click
// shows one category, a drag reorders the tabs, a dropped link moves a record into a group, a
// dropped text renames it, and the radial menu adds, deletes and restyles groups.
#pragma once

#include "database/DataBaseNodeObserver.h"
#include "database/NodeCategory.h"
#include "windows/WindowControl.h"

#include <optional>
#include <string>
#include <vector>

class CDataBaseNode;
class CWindowListControl;

class CCategorySelectionControl : public CWindowControl, public IDataBaseNodeObserver
{
public:
    static constexpr int kCommandAdd = 1;
    static constexpr int kCommandDelete = 2;
    static constexpr int kCommandCycleStyle = 3;
    static constexpr int kCommandCycleIcon = 4;

    explicit CCategorySelectionControl(CControlWindow* window);
    ~CCategorySelectionControl() override;
    // Always 0: the control is made even without a name.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record);

    // IMouseTarget
    unsigned GetTooltipDelay() const override { return 0; }
    bool GetTooltip(TooltipContent& out) override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnMouseWheel(int notches, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnMenuCommand(int command) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;

    void Draw(CGraphics& graphics, const RECT* clip) override;

    // IDataBaseNodeObserver: the tabs are read anew at every draw.
    void OnNodeDeleted(CDataBaseNode* node) override;

    // Finds the target list (once); what the first draw does.
    void Bind();
    // The target list as it is now, or null.
    CWindowListControl* TargetList() const;

    std::string targetName;

private:
    struct STab
    {
        CNodeCategory category;
        RECT area; // desktop coordinates
        bool selected;
    };
    std::vector<STab> Tabs() const;
    // The tab under a packed main-window point.
    std::optional<STab> TabAt(intptr_t point) const;
    std::optional<STab> TabAt(POINT point) const;
    void Relayout();
    // Bound to a list that is still in the window, with a data source.
    bool Usable() const;
    // True when a category of the list has both indices (whatever its name).
    bool HoldsIndices(int base, int decal) const;
    // The first combination of indices the list lacks, cycling one index of the category.
    std::optional<CNodeCategory> NextFreeStyle(const CNodeCategory& from, bool decal) const;

    POINT m_menuPoint{0, 0};
    bool m_dragging = false;
    // Held by value: the list it came from changes while the tab is dragged.
    std::optional<CNodeCategory> m_dragged;
    bool m_bindTried = false;
    CDataBaseNode* m_source = nullptr;
};
