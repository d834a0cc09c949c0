// The token bag ("tokenbag"): the tree of bags shown one bag at a time in a token area, the bag
// bar (top, up and pinned bags), drags of tokens and bags, arrange and shuffle, and the user's
// layout kept in the layout file. At most one exists.
#pragma once

#include "table/TokenBagTree.h"
#include "windows/WindowControl.h"

#include <map>

class CBitmap;
class CBitmapFrame;
class CDataBaseNode;

class CTokenBagControl : public CWindowControl
{
public:
    static constexpr int kClearSlotCommand = 10;
    static constexpr int kArrangeCommand = 11;
    static constexpr int kShuffleCommand = 12;
    static constexpr int kAddBagCommand = 13;
    static constexpr int kDeleteBagCommand = 14;

    explicit CTokenBagControl(CControlWindow* window);
    // Stores the layout and frees the tree.
    ~CTokenBagControl() override;
    // 0, or -1 when a token bag exists already.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* node);
    // The one token bag, or nullptr.
    static CTokenBagControl* Instance();

    // Filing (the tree does the work; the bag redraws).
    void LoadLayout();
    void SaveLayout();
    void AddPrototype(CTokenPrototype* prototype);
    void RemovePrototype(CTokenPrototype* prototype);

    // CWindowControl
    bool GetTooltip(TooltipContent& out) override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    void OnCaptureReleased() override;
    void OnMenuCommand(int command) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnHover(bool entering) override;
    void OnHoverMove(intptr_t point) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;
    void OnBoundsChanged(int flag) override;

    CTokenBagTree& Tree() { return m_tree; }
    BagEntry& CurrentBag() { return *m_current; }
    void SetCurrentBag(BagEntry& bag);
    const RECT& Bar() const { return m_bar; }
    const RECT& TokenArea() const { return m_area; }
    // The entry of the current bag under a point relative to the control, or nullptr.
    BagEntry* EntryAt(POINT at);
    // The bar slot under a point relative to the control, or -1.
    int SlotAt(POINT at) const;
    BagEntry* Shortcut(int number) const;

private:
    void Resolve();
    void MoveToken(BagEntry& token, BagEntry& into);
    void ClearShortcutsOf(const BagEntry* bag);
    void DrawSlotIcon(CGraphics& graphics, const CBitmap* icon, int slot, POINT origin, uint32_t alpha,
                      const RECT* clip);
    POINT ToControl(intptr_t point) const;

    CTokenBagTree m_tree;
    BagEntry* m_current;
    std::string m_bagIconName, m_customIconName, m_topIconName, m_upIconName, m_barFrameName;
    const CBitmap *m_bagIcon = nullptr, *m_customIcon = nullptr, *m_topIcon = nullptr, *m_upIcon = nullptr;
    const CBitmapFrame* m_barFrame = nullptr;
    int m_slotWidth = 1, m_slotHeight = 1;
    RECT m_barSpec{0, 0, 0, 0}, m_areaSpec{0, 0, -1, -1};
    RECT m_bar{0, 0, 0, 0}, m_area{0, 0, 0, 0};
    std::map<int, BagEntry*> m_shortcuts;
    BagEntry* m_dragged = nullptr;
    bool m_dragging = false;
    int m_pressedSlot = -1;
    uint64_t m_lastBagClick = 0;
    BagEntry* m_lastClickedBag = nullptr;
    POINT m_pointer{0, 0}; // the last pointer position, relative to the control
    POINT m_menuPoint{0, 0};
    int m_chosenShortcut = -1;
    BagEntry* m_chosenBag = nullptr;
    bool m_joined = false;
};

// Lets the control factory build "tokenbag".
void RegisterTokenBagMaker();
