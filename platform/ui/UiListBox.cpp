// List boxes and check lists.
#include "platform/ui/UiListBox.h"

#include "platform/input/WindowMessages.h"
#include "platform/ui/UiSkin.h"

#include <algorithm>

namespace qv::ui
{
// With a painter the row height is refreshed (line height + 2, at least 16); without one, the
// height from the last drawing is returned, which VisibleRows and LineAt rely on.
int CUiListBox::RowHeight(IUiPainter* painter) const
{
    if (painter)
        m_rowHeight = std::max(painter->LineHeight() + 2, 16);
    return m_rowHeight;
}

int CUiListBox::VisibleRows() const
{
    // As many as Draw shows whole.
    return std::max(1, (Rect().Height() - 1) / m_rowHeight);
}

int CUiListBox::LineAt(int y) const
{
    // The first pixel is the frame. With top 100, 18-pixel rows, m_top 3 and y 137, the index is 3
    // + 36 / 18 = 5. A y at the top edge, or past the last item, gives -1.
    int index = m_top + (y - Rect().top - 1) / m_rowHeight;
    return y > Rect().top && index >= 0 && index < static_cast<int>(m_items.size()) ? index : -1;
}

void CUiListBox::SetItems(std::vector<Item> items)
{
    m_items = std::move(items);
    m_top = 0;
    // The selection is kept while still in range, else moves to the first line, or -1 for an empty
    // list.
    if (m_selection >= static_cast<int>(m_items.size()))
        m_selection = m_items.empty() ? -1 : 0;
}

void CUiListBox::SetChecked(size_t index, bool on)
{
    if (index < m_items.size())
        m_items[index].checked = on;
}

void CUiListBox::Select(int index)
{
    // Out-of-range indices are ignored without Fire, so Up on the first line, Down on the last and
    // any key on an empty list do nothing.
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    m_selection = index;
    int rows = VisibleRows();
    if (m_selection < m_top)
        m_top = m_selection;
    else if (m_selection >= m_top + rows)
        m_top = m_selection - rows + 1;
    // Fire runs on every accepted Select, even of the line already chosen.
    Fire();
}

void CUiListBox::Scroll(int lines)
{
    // The last top still filling a whole page.
    int last = std::max(0, static_cast<int>(m_items.size()) - VisibleRows());
    m_top = std::clamp(m_top + lines, 0, last);
}

std::string CUiListBox::SelectedText() const
{
    return m_selection >= 0 ? m_items[static_cast<size_t>(m_selection)].text : std::string();
}

void CUiListBox::Draw(IUiPainter& painter, bool focused) const
{
    const gfx::Rect& r = Rect();
    painter.FillRect(r, 0xFFF4ECDC);
    painter.FrameRect(r, focused ? 0xFF2A1A0E : 0xFF705643);
    int row = RowHeight(&painter);
    int y = r.top + 1;
    for (size_t i = static_cast<size_t>(m_top); i < m_items.size() && y + row <= r.bottom; ++i, y += row)
    {
        const Item& item = m_items[i];
        int x = r.left + 4;
        bool highlighted = m_selectionShown && static_cast<int>(i) == m_selection;
        if (highlighted)
            painter.FillRect(gfx::Rect{r.left + 1, y, r.right - 1, y + row}, 0xFF8A6A4A);
        if (m_checks)
        {
            int picture = item.enabled ? (item.checked ? kSkinChecked : kSkinUnchecked)
                                       : (item.checked ? kSkinCheckedDisabled : kSkinUncheckedDisabled);
            int cy = y + (row - 14) / 2;
            // When the skin picture can't be drawn, a framed box with a filled square for a check
            // stands in for it.
            if (!painter.DrawPicture(picture, gfx::Rect{0, 0, 14, 14}, x, cy))
            {
                painter.FrameRect(gfx::Rect{x, cy, x + 14, cy + 14}, kUiBlack);
                if (item.checked)
                    painter.FillRect(gfx::Rect{x + 3, cy + 3, x + 11, cy + 11}, kUiBlack);
            }
            x += 18;
        }
        // Disabled wins over the highlight, which wins over the item's own colour; 0 falls back to
        // black.
        uint32_t colour = !item.enabled ? 0xFF8A8A8A
                          : highlighted  ? kUiWhite
                          : item.colour  ? item.colour
                                         : kUiBlack;
        int textY = y + (row - painter.LineHeight()) / 2;
        painter.DrawText(x, textY, item.text, colour);
        if (!item.column.empty())
            painter.DrawText(r.right - 6 - painter.TextWidth(item.column), textY, item.column, colour);
    }
}

void CUiListBox::Flip(size_t index)
{
    // Disabled lines never flip; the check action runs after the flip, with the line.
    if (index >= m_items.size() || !m_items[index].enabled)
        return;
    m_items[index].checked = !m_items[index].checked;
    if (m_checkAction)
        m_checkAction(index);
}

bool CUiListBox::OnKey(unsigned key, bool)
{
    const int rows = VisibleRows();
    const int last = static_cast<int>(m_items.size()) - 1;
    switch (key)
    {
    case kVkUp:
        Select(m_selection - 1);
        return true;
    case kVkDown:
        Select(m_selection + 1);
        return true;
    case kVkPrior:
        Select(std::max(0, m_selection - rows));
        return true;
    case kVkNext:
        // With no selection, Page Down goes to row rows - 1, clamped to the last line.
        Select(std::min(last, m_selection < 0 ? rows - 1 : m_selection + rows));
        return true;
    case kVkHome:
        Select(0);
        return true;
    case kVkEnd:
        Select(last);
        return true;
    // Space is taken even when nothing flips.
    case kVkSpace:
        if (m_checks && m_selection >= 0)
            Flip(static_cast<size_t>(m_selection));
        return true;
    default:
        return false;
    }
}

bool CUiListBox::OnWheel(int notches)
{
    Scroll(notches * 3);
    return true;
}

void CUiListBox::OnPress(int x, int y)
{
    int index = LineAt(y);
    if (index < 0)
        return;
    Select(index);
    // A press in the leftmost 22 pixels (the 4-pixel indent, the 14-pixel box and a gap) both
    // selects the line and flips its check.
    if (m_checks && x < Rect().left + 22)
        Flip(static_cast<size_t>(index));
}

void CUiListBox::OnDoubleClick(int x, int y)
{
    int index = LineAt(y);
    // The check box flips once a click; a double click on it is two flips, not an opening.
    if (index < 0 || index != m_selection || (m_checks && x < Rect().left + 22))
        return;
    if (m_openAction)
        m_openAction(static_cast<size_t>(index));
}

std::string CUiListBox::TooltipAt(int, int y) const
{
    int index = LineAt(y);
    // The tooltip is the item's own, empty when the pointer is below the last line.
    return index < 0 ? std::string() : m_items[static_cast<size_t>(index)].tip;
}
} // namespace qv::ui
