// Dialogs: focus, keys, mouse and the modal run.
#include "platform/ui/UiDialog.h"

#include "platform/input/InputState.h"
#include "platform/ui/UiButton.h"

#include <algorithm>

namespace qv::ui
{
CUiControl* CUiDialog::Find(int id) const
{
    // Pages shown one at a time may use the same ids: the shown control wins.
    CUiControl* hidden = nullptr;
    for (const auto& control : m_controls)
        if (control->Id() == id)
        {
            if (control->Visible())
                return control.get();
            if (!hidden)
                hidden = control.get();
        }
    return hidden;
}

CUiControl* CUiDialog::Focus() const
{
    return m_focus && m_focus->CanFocus() ? m_focus : nullptr;
}

void CUiDialog::SetFocus(CUiControl* control)
{
    if (!control || control->CanFocus())
        m_focus = control;
}

void CUiDialog::MoveFocus(bool back)
{
    if (m_controls.empty())
        return;
    size_t count = m_controls.size();
    size_t at = count - 1;
    for (size_t i = 0; i < count; ++i)
        if (m_controls[i].get() == m_focus)
            at = i;
    if (!m_focus && back)
        at = 0;
    for (size_t step = 1; step <= count; ++step)
    {
        size_t i = back ? (at + count - step) % count : (at + step) % count;
        if (m_controls[i]->CanFocus())
        {
            m_focus = m_controls[i].get();
            return;
        }
    }
}

void CUiDialog::DrawBackground(IUiPainter& painter) const
{
    painter.FillRect(m_rect, 0xFF4A3426);
}

void CUiDialog::Draw(IUiPainter& painter) const
{
    DrawBackground(painter);
    CUiControl* focus = Focus();
    for (const auto& control : m_controls)
        if (control->Visible())
            control->Draw(painter, control.get() == focus);
    DrawTooltip(painter);
}

void CUiDialog::DrawTooltip(IUiPainter& painter) const
{
    if (m_tip.empty())
        return;
    std::vector<std::string> lines;
    for (size_t start = 0; start <= m_tip.size();)
    {
        size_t end = std::min(m_tip.find('\n', start), m_tip.size());
        lines.push_back(m_tip.substr(start, end - start));
        start = end + 1;
    }
    int width = 0;
    for (const std::string& line : lines)
        width = std::max(width, painter.TextWidth(line));
    const int line = painter.LineHeight();
    width += 10;
    const int height = static_cast<int>(lines.size()) * line + 8;
    // Below and right of the pointer, kept inside the dialog.
    int x = std::min(m_tipX + 12, m_rect.right - width - 2), y = m_tipY + 18;
    if (y + height > m_rect.bottom - 2)
        y = m_tipY - height - 4;
    x = std::max(x, m_rect.left + 2);
    y = std::max(y, m_rect.top + 2);
    const gfx::Rect box{x, y, x + width, y + height};
    painter.FillRect(box, 0xFFFFF8E0);
    painter.FrameRect(box, 0xFF2A1A0E);
    for (size_t i = 0; i < lines.size(); ++i)
        painter.DrawText(x + 5, y + 4 + static_cast<int>(i) * line, lines[i], 0xFF000000);
}

bool CUiDialog::Hover(int x, int y)
{
    // Any shown control may say something over itself, a label too; the one on top speaks.
    std::string tip;
    for (auto it = m_controls.rbegin(); it != m_controls.rend() && tip.empty(); ++it)
        if ((*it)->Visible() && (*it)->Contains(x, y))
            tip = (*it)->TooltipAt(x, y);
    if (tip == m_tip && (tip.empty() || (std::abs(x - m_tipX) < 24 && std::abs(y - m_tipY) < 24)))
        return false;
    m_tip = std::move(tip);
    m_tipX = x;
    m_tipY = y;
    return true;
}

CUiControl* CUiDialog::ControlAt(int x, int y) const
{
    // The last added lies on top; labels and pictures let clicks through.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->CanFocus() && (*it)->Contains(x, y))
            return it->get();
    return nullptr;
}

void CUiDialog::KeyDown(unsigned key, bool repeat)
{
    // A key held down repeats: the keys that act (Enter, Escape, Space on a button) act once
    // per press, so that one held for a dialog does not act again in the next one.
    if (repeat && (key == kVkReturn || key == kVkEscape || key == kVkSpace))
        return;
    if (key == kVkShift)
    {
        m_shift = true;
        return;
    }
    if (key == kVkTab)
    {
        MoveFocus(m_shift);
        return;
    }
    CUiControl* focus = Focus();
    if (key == kVkReturn)
    {
        // Enter uses the focused button, or what the focused control does with it; elsewhere
        // it is the dialog's own Enter action.
        if (focus && dynamic_cast<CUiButton*>(focus))
            focus->Fire();
        else if (focus && focus->OnEnter())
            return;
        else if (m_enter)
            m_enter();
        return;
    }
    if (key == kVkEscape)
    {
        if (m_escape)
            m_escape();
        return;
    }
    if (focus)
        focus->OnKey(key, m_shift);
}

bool CUiDialog::Handle(const WindowMessage& message)
{
    int x = PointX(message.lParam), y = PointY(message.lParam);
    switch (message.message)
    {
    case kWmKeyDown:
        KeyDown(static_cast<unsigned>(message.wParam), KeyIsRepeat(message.lParam));
        return true;
    case kWmKeyUp:
        if (message.wParam == kVkShift)
            m_shift = false;
        return false;
    case kWmChar:
        if (CUiControl* focus = Focus())
            return focus->OnChar(static_cast<unsigned char>(message.wParam));
        return false;
    case kWmLButtonDown:
    {
        m_tip.clear();
        m_pressed = ControlAt(x, y);
        const uint64_t now = InputState().MessageTimeMs();
        const bool twice = m_pressed && m_pressed == m_lastPressed && now - m_lastPressMs <= kDoubleClickMs;
        m_lastPressed = twice ? nullptr : m_pressed;
        m_lastPressMs = now;
        if (m_pressed)
        {
            SetFocus(m_pressed);
            m_pressed->OnPress(x, y);
            if (twice)
                m_pressed->OnDoubleClick(x, y);
        }
        return true;
    }
    case kWmLButtonUp:
        if (CUiControl* pressed = m_pressed)
        {
            m_pressed = nullptr;
            pressed->OnRelease(x, y, pressed->Contains(x, y));
        }
        return true;
    case kWmMouseMove:
        if (m_pressed)
        {
            m_pressed->OnDrag(x, y);
            return true;
        }
        return Hover(x, y);
    case kWmMouseWheel:
        // The wheel goes to the control under the pointer; a notch is 120.
        if (CUiControl* under = ControlAt(x, y))
        {
            const int delta = static_cast<int16_t>(message.wParam >> 16);
            return under->OnWheel(delta > 0 ? -std::max(1, delta / 120) : std::max(1, -delta / 120));
        }
        return false;
    default:
        return false;
    }
}

int CUiDialog::RunModal(const std::function<bool()>& step, int cancelResult)
{
    m_ended = false;
    while (!m_ended)
        if (!step())
            return cancelResult;
    return m_result;
}
} // namespace qv::ui
