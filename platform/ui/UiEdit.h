// A single-line edit: typed characters up to a length limit, optionally masked (password)
// or read-only; a cursor and a selection moved with the arrows, Home, End, Shift and the
// mouse, and copy, cut and paste through the clipboard (never of a password).
#pragma once

#include "platform/ui/UiControl.h"

#include <algorithm>
#include <vector>

namespace qv::ui
{
class CUiEdit : public CUiControl
{
public:
    CUiEdit(int id, gfx::Rect rect, size_t limit, bool password = false)
        : CUiControl(id, rect, std::string()), m_limit(limit), m_password(password)
    {
    }
    bool TakesFocus() const override { return true; }
    void Draw(IUiPainter& painter, bool focused) const override;
    bool OnKey(unsigned key, bool shift) override;
    bool OnChar(unsigned char c) override;
    bool OnEnter() override;
    void OnPress(int x, int y) override;
    void OnDrag(int x, int y) override;
    void OnDoubleClick(int x, int y) override;
    // Cut to the limit, like typing would be; the cursor goes to the end.
    void SetText(const std::string& text) override;
    void SetReadOnly(bool on) { m_readOnly = on; }
    // What the screen shows: a password is never drawn, only one mark per character.
    std::string Shown() const;
    // Enter in the edit does this (instead of the dialog's Enter).
    void SetEnterAction(std::function<void()> action) { m_enter = std::move(action); }

    size_t Cursor() const { return m_cursor; }
    // The selection runs from the anchor to the cursor, either way round.
    size_t SelectionStart() const { return std::min(m_anchor, m_cursor); }
    size_t SelectionEnd() const { return std::max(m_anchor, m_cursor); }
    std::string SelectedText() const { return Text().substr(SelectionStart(), SelectionEnd() - SelectionStart()); }
    void Select(size_t anchor, size_t cursor);
    void SelectAll() { Select(0, Text().size()); }

private:
    // Puts the text in place of the selection (at the cursor without one), within the limit.
    void Replace(const std::string& with);
    void MoveTo(size_t position, bool extend);
    // The character boundary nearest to x, from the last drawing.
    size_t PositionAt(int x) const;
    void Copy() const;

    size_t m_limit;
    bool m_password;
    bool m_readOnly = false;
    size_t m_cursor = 0;
    size_t m_anchor = 0;
    std::function<void()> m_enter;
    // The first character shown (a long text scrolls to keep the cursor in view) and the x of
    // each character boundary from there, as last drawn.
    mutable size_t m_scroll = 0;
    mutable std::vector<int> m_edges;
};
} // namespace qv::ui
