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
    // True when the control used the key (virtual-key code) or character.
    virtual bool OnKey(unsigned) { return false; }
    virtual bool OnChar(unsigned char) { return false; }
    virtual void OnPress(int, int) {}
    virtual void OnRelease(int x, int y, bool inside);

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
