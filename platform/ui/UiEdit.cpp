// Single-line edits.
#include "platform/ui/UiEdit.h"

#include "platform/input/Clipboard.h"
#include "platform/input/WindowMessages.h"
#include "platform/ui/UiSkin.h"

#include <algorithm>

namespace qv::ui
{
namespace
{
// Ctrl and a letter, as the characters they arrive as.
constexpr unsigned char kSelectAll = 1, kCopy = 3, kPaste = 22, kCut = 24;
// Space between the frame and the text on each side; the text gets the edit's width less twice
// this.
constexpr int kPadding = 4;
} // namespace

// One '*' per byte of Text(), so a 5-byte password draws as "*****" and its length still shows.
std::string CUiEdit::Shown() const
{
    return m_password ? std::string(Text().size(), '*') : Text();
}

void CUiEdit::SetText(const std::string& text)
{
    // Text is cut to m_limit bytes: with a limit of 8, "passwords1" becomes "password". The cursor
    // and anchor both go to the end, so nothing stays selected.
    CUiControl::SetText(text.substr(0, m_limit));
    m_cursor = m_anchor = Text().size();
}

void CUiEdit::Select(size_t anchor, size_t cursor)
{
    // Both ends are clamped to the text length, so an index past the end selects up to the end.
    m_anchor = std::min(anchor, Text().size());
    m_cursor = std::min(cursor, Text().size());
}

void CUiEdit::Draw(IUiPainter& painter, bool focused) const
{
    const gfx::Rect& r = Rect();
    painter.FillRect(r, Enabled() ? 0xFFF4ECDC : 0xFFB8AE9C);
    painter.FrameRect(r, focused ? 0xFF2A1A0E : 0xFF705643);
    const std::string shown = Shown();
    const int room = r.Width() - 2 * kPadding;
    // The cursor stays in sight; the view goes back as far as the text lets it.
    m_scroll = std::min(m_scroll, m_cursor);
    // First the view moves right until the text from m_scroll to the cursor fits. Then it moves
    // back while the whole tail still fits. With 10-pixel characters, room 100, 15 characters and
    // the cursor at 15, the first loop stops at 5. The second loop stops too, since 11 characters
    // from 4 need 110.
    while (m_scroll < m_cursor && painter.TextWidth(shown.substr(m_scroll, m_cursor - m_scroll)) > room)
        ++m_scroll;
    while (m_scroll > 0 && painter.TextWidth(shown.substr(m_scroll - 1)) <= room)
        --m_scroll;
    std::string visible = shown.substr(m_scroll);
    // Characters are dropped from the right while too wide, but never at or before the cursor, so
    // the cursor's boundary always has an entry in m_edges.
    while (!visible.empty() && painter.TextWidth(visible) > room && m_scroll + visible.size() > m_cursor)
        visible.pop_back();
    const int left = r.left + kPadding;
    // m_edges[i] is the x after i visible characters (m_edges[0] is the left edge); PositionAt
    // reads them, so the mouse follows the last drawing.
    m_edges.assign(1, left);
    for (size_t i = 1; i <= visible.size(); ++i)
        m_edges.push_back(left + painter.TextWidth(visible.substr(0, i)));
    auto edge = [&](size_t position)
    {
        // A position outside the view is clamped to its nearer edge, so a selection running off
        // either side is drawn up to the border.
        size_t at = std::clamp(position, m_scroll, m_scroll + visible.size()) - m_scroll;
        return m_edges[at];
    };
    const int y = r.top + (r.Height() - painter.LineHeight()) / 2;
    if (focused && SelectionStart() != SelectionEnd())
        painter.FillRect(gfx::Rect{edge(SelectionStart()), y, edge(SelectionEnd()), y + painter.LineHeight()},
                         0xFFB4C8E8);
    painter.DrawText(left, y, visible, kUiBlack);
    if (focused && !m_readOnly)
    {
        int x = edge(m_cursor);
        painter.FillRect(gfx::Rect{x, y, x + 1, y + painter.LineHeight()}, kUiBlack);
    }
}

// Picks the boundary nearest x; a tie keeps the lower index because the compare is strict. With
// edges {4, 14, 24} and x 18, index 1 wins (4 against 6) and the result is m_scroll + 1. Before
// any drawing m_edges is empty and the end of the text is used.
size_t CUiEdit::PositionAt(int x) const
{
    if (m_edges.empty())
        return Text().size();
    size_t nearest = 0;
    for (size_t i = 1; i < m_edges.size(); ++i)
        if (std::abs(m_edges[i] - x) < std::abs(m_edges[nearest] - x))
            nearest = i;
    // The text may have shrunk since the last drawing, so the position is clamped to its length.
    return std::min(m_scroll + nearest, Text().size());
}

void CUiEdit::MoveTo(size_t position, bool extend)
{
    m_cursor = std::min(position, Text().size());
    if (!extend)
        m_anchor = m_cursor;
}

void CUiEdit::Replace(const std::string& with)
{
    const std::string& text = Text();
    const size_t start = SelectionStart(), end = SelectionEnd();
    // kept is what stays outside the selection; only m_limit - kept bytes of the new text go in.
    // With a limit of 10, 9 bytes and 2 selected, kept is 7 and at most 3 bytes are pasted.
    const size_t kept = text.size() - (end - start);
    std::string inserted = with.substr(0, m_limit > kept ? m_limit - kept : 0);
    // At the limit with nothing selected a typed character changes nothing, and Fire is not
    // called.
    if (inserted.empty() && start == end)
        return;
    CUiControl::SetText(text.substr(0, start) + inserted + text.substr(end));
    m_cursor = m_anchor = start + inserted.size();
    Fire();
}

void CUiEdit::Copy() const
{
    // A password never leaves its edit.
    if (!m_password && SelectionStart() != SelectionEnd())
        SetClipboardText(SelectedText());
}

bool CUiEdit::OnKey(unsigned key, bool shift)
{
    switch (key)
    {
    case kVkLeft:
        // Without Shift a selection collapses to its side first.
        MoveTo(!shift && m_anchor != m_cursor ? SelectionStart() : m_cursor > 0 ? m_cursor - 1 : 0, shift);
        return true;
    case kVkRight:
        // Right at the end asks for size + 1; MoveTo clamps it back.
        MoveTo(!shift && m_anchor != m_cursor ? SelectionEnd() : m_cursor + 1, shift);
        return true;
    case kVkHome:
        MoveTo(0, shift);
        return true;
    case kVkEnd:
        MoveTo(Text().size(), shift);
        return true;
    case kVkBack:
    case kVkDelete:
        if (m_readOnly)
            return false;
        // With no selection the anchor is widened one byte toward the key's side, so Replace with
        // nothing deletes that byte. Backspace at 0 or Delete at the end is taken but does
        // nothing.
        if (m_anchor == m_cursor)
        {
            if (key == kVkBack ? m_cursor == 0 : m_cursor >= Text().size())
                return true;
            m_anchor = key == kVkBack ? m_cursor - 1 : m_cursor + 1;
        }
        Replace(std::string());
        return true;
    default:
        return false;
    }
}

bool CUiEdit::OnChar(unsigned char c)
{
    switch (c)
    {
    case kSelectAll:
        SelectAll();
        return true;
    case kCopy:
        Copy();
        return true;
    case kCut:
        // Cut is swallowed here: Copy would keep a password off the clipboard, yet Replace would
        // still delete the text.
        if (m_readOnly || m_password)
            return true;
        Copy();
        Replace(std::string());
        return true;
    case kPaste:
        // "a\r\nb" pastes as "ab"; Replace then cuts it to what the limit leaves.
        if (!m_readOnly)
            if (std::optional<std::string> pasted = GetClipboardText())
            {
                // One line: the line breaks and other control characters stay out.
                pasted->erase(std::remove_if(pasted->begin(), pasted->end(),
                                             [](unsigned char b) { return b < 32 || b == 127; }),
                              pasted->end());
                Replace(*pasted);
            }
        return true;
    default:
        break;
    }
    // Ctrl letters not handled above, other control bytes and any typing in a read-only edit
    // return false.
    if (c < 32 || c == 127 || m_readOnly)
        return false;
    Replace(std::string(1, static_cast<char>(c)));
    return true;
}

bool CUiEdit::OnEnter()
{
    // Returns false when no action is set, reporting Enter as not handled.
    if (!m_enter)
        return false;
    m_enter();
    return true;
}

void CUiEdit::OnPress(int x, int)
{
    // A press collapses the selection at the nearest boundary; a drag (below) keeps the anchor and
    // extends from it.
    MoveTo(PositionAt(x), false);
}

void CUiEdit::OnDrag(int x, int)
{
    MoveTo(PositionAt(x), true);
}

void CUiEdit::OnDoubleClick(int, int)
{
    SelectAll();
}
} // namespace qv::ui
