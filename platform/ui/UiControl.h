// The base of every dialog control: a rectangle, an id, a text, visibility, focus and an action.
#pragma once

#include "platform/gfx/GfxTypes.h"
#include "platform/ui/UiPainter.h"

#include <functional>
#include <string>

namespace qv::ui
{
class CUiControl
{
public:
    CUiControl(int id, gfx::Rect rect, std::string text) : m_id(id), m_rect(rect), m_text(std::move(text)) {}
    virtual ~CUiControl() = default;
    CUiControl(const CUiControl&) = delete;
    CUiControl& operator=(const CUiControl&) = delete;

    int Id() const { return m_id; }
    const gfx::Rect& Rect() const { return m_rect; }
    void SetRect(const gfx::Rect& rect) { m_rect = rect; }
    const std::string& Text() const { return m_text; }
    virtual void SetText(const std::string& text) { m_text = text; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool on) { m_visible = on; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }
    // Only shown, enabled controls that take keys are in the focus order.
    virtual bool TakesFocus() const { return false; }
    bool CanFocus() const { return TakesFocus() && m_visible && m_enabled; }
    bool Contains(int x, int y) const
    {
        return x >= m_rect.left && x < m_rect.right && y >= m_rect.top && y < m_rect.bottom;
    }

    // Called when the control is used (a click, Space on a button, a choice in a list).
    void SetAction(std::function<void()> action) { m_action = std::move(action); }
    void Fire()
    {
        if (m_action)
            m_action();
    }

    virtual void Draw(IUiPainter& painter, bool focused) const = 0;
    // True when the control used the key (virtual-key code, with Shift held or not) or the
    // character (Ctrl and a letter arrive as the characters 1 to 26).
    virtual bool OnKey(unsigned, bool) { return false; }
    virtual bool OnChar(unsigned char) { return false; }
    // Enter on the focused control; true when the control used it.
    virtual bool OnEnter() { return false; }
    virtual void OnPress(int, int) {}
    // The pointer moves while the button pressed on the control is held.
    virtual void OnDrag(int, int) {}
    // A second press on the control soon after the first (OnPress came first).
    virtual void OnDoubleClick(int, int) {}
    virtual void OnRelease(int x, int y, bool inside);
    // The wheel over the control, in notches (positive: towards the user); true when used.
    virtual bool OnWheel(int) { return false; }
    // The text to show beside the pointer at (x, y); empty for none.
    virtual std::string TooltipAt(int, int) const { return std::string(); }

protected:
    void DrawCentredText(IUiPainter& painter, const std::string& text, uint32_t colour, int dy) const;

private:
    int m_id;
    gfx::Rect m_rect;
    std::string m_text;
    bool m_visible = true;
    bool m_enabled = true;
    std::function<void()> m_action;
};
} // namespace qv::ui
