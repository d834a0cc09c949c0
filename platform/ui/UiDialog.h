// A dialog: its controls in focus order, the keyboard (Tab, Enter, Escape) and the mouse
// routed to them, and a modal run that steps the caller's loop until the dialog ends.
#pragma once

#include "platform/input/WindowMessages.h"
#include "platform/ui/UiControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::ui
{
class CUiDialog
{
public:
    explicit CUiDialog(gfx::Rect rect) : m_rect(rect) {}
    virtual ~CUiDialog() = default;
    CUiDialog(const CUiDialog&) = delete;
    CUiDialog& operator=(const CUiDialog&) = delete;

    // Adds a control; the order of adding is the focus order.
    template <class T, class... Args> T& Add(Args&&... args)
    {
        auto control = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *control;
        m_controls.push_back(std::move(control));
        return ref;
    }
    // The control with that id, a shown one first.
    CUiControl* Find(int id) const;
    const gfx::Rect& Rect() const { return m_rect; }

    // Enter on a control that is not a button, and Escape; nothing by default, so that
    // neither key ends a dialog by accident.
    void SetEnterAction(std::function<void()> action) { m_enter = std::move(action); }
    void SetEscapeAction(std::function<void()> action) { m_escape = std::move(action); }

    void Draw(IUiPainter& painter) const;
    // One input message; true when the dialog needs drawing again.
    bool Handle(const WindowMessage& message);
    // What the pointer shows beside it now (a control's tooltip), empty for nothing.
    const std::string& Tooltip() const { return m_tip; }

    CUiControl* Focus() const;
    void SetFocus(CUiControl* control);
    // Moves the focus to the next (or previous) control that can take it.
    void MoveFocus(bool back);

    // The modal run: step (which handles input, timers and drawing once and returns false
    // when the program is asked to end) is called until End is called. Returns End's result,
    // or cancelResult when step gave up. Runs nest: a dialog may run another from an action.
    int RunModal(const std::function<bool()>& step, int cancelResult);
    void End(int result)
    {
        m_ended = true;
        m_result = result;
    }
    bool Ended() const { return m_ended; }

    // Two presses on one control within this time make a double click.
    static constexpr uint64_t kDoubleClickMs = 500;

protected:
    virtual void DrawBackground(IUiPainter& painter) const;

private:
    void KeyDown(unsigned key, bool repeat);
    CUiControl* ControlAt(int x, int y) const;
    // The pointer moved to (x, y) with no button held: true when its tooltip changed.
    bool Hover(int x, int y);
    void DrawTooltip(IUiPainter& painter) const;

    gfx::Rect m_rect;
    std::vector<std::unique_ptr<CUiControl>> m_controls;
    CUiControl* m_focus = nullptr;
    CUiControl* m_pressed = nullptr;
    CUiControl* m_lastPressed = nullptr;
    uint64_t m_lastPressMs = 0;
    bool m_shift = false;
    std::string m_tip;
    int m_tipX = 0, m_tipY = 0;
    std::function<void()> m_enter, m_escape;
    bool m_ended = false;
    int m_result = 0;
};
} // namespace qv::ui
