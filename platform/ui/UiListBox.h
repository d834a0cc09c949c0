// A list of lines with one chosen line; with checks, each line also has a check box (the
// check list), and a line can be shown disabled. A line may carry a second column at the
// right and a tooltip; the keys, the wheel and a double click work as in any list.
#pragma once

#include "platform/ui/UiControl.h"

#include <vector>

namespace qv::ui
{
class CUiListBox : public CUiControl
{
public:
    struct Item
    {
        std::string text;
        bool checked = false;
        bool enabled = true;
        uint32_t colour = 0; // the text colour (0xAARRGGBB); 0: the usual one
        std::string column;  // shown right-aligned at the line's end
        std::string tip;     // shown beside the pointer over the line
    };
    CUiListBox(int id, gfx::Rect rect, bool checks = false) : CUiControl(id, rect, std::string()), m_checks(checks) {}
    bool TakesFocus() const override { return true; }
    void Draw(IUiPainter& painter, bool focused) const override;
    bool OnKey(unsigned key, bool shift) override;
    void OnPress(int x, int y) override;
    void OnDoubleClick(int x, int y) override;
    bool OnWheel(int notches) override;
    std::string TooltipAt(int x, int y) const override;

    void SetItems(std::vector<Item> items);
    void AddItem(Item item) { m_items.push_back(std::move(item)); }
    // Without the highlight, the chosen line looks like the others (each keeps its colour).
    void SetSelectionShown(bool shown) { m_selectionShown = shown; }
    const std::vector<Item>& Items() const { return m_items; }
    void SetChecked(size_t index, bool on);
    int Selection() const { return m_selection; }
    void Select(int index);
    std::string SelectedText() const;
    // Called when a check box is flipped, with its line.
    void SetCheckAction(std::function<void(size_t)> action) { m_checkAction = std::move(action); }
    // Called on a double click on a line (after it was chosen), with its line.
    void SetOpenAction(std::function<void(size_t)> action) { m_openAction = std::move(action); }
    // Moves the view by lines without changing the chosen line.
    void Scroll(int lines);
    int FirstShown() const { return m_top; }

private:
    int RowHeight(IUiPainter* painter) const;
    int VisibleRows() const;
    // The line at a point inside the list, or -1.
    int LineAt(int y) const;
    void Flip(size_t index);
    std::vector<Item> m_items;
    bool m_checks;
    bool m_selectionShown = true;
    int m_selection = -1;
    int m_top = 0;
    mutable int m_rowHeight = 16;
    std::function<void(size_t)> m_checkAction;
    std::function<void(size_t)> m_openAction;
};
} // namespace qv::ui
