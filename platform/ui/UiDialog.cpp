// Dialogs: focus, keys, mouse and the modal run.
#include "platform/ui/UiDialog.h"

#include "platform/ui/UiButton.h"
#include "platform/ui/UiHtmlView.h"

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
}

CUiControl* CUiDialog::ControlAt(int x, int y) const
{
    // The last added lies on top; labels and pictures let clicks through.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->CanFocus() && (*it)->Contains(x, y))
            return it->get();
    return nullptr;
}

void CUiDialog::KeyDown(unsigned key)
{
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
        // Enter uses the focused button; elsewhere it is the dialog's own Enter action.
        if (focus && dynamic_cast<CUiButton*>(focus))
            focus->Fire();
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
        focus->OnKey(key);
}

bool CUiDialog::Handle(const WindowMessage& message)
{
    int x = PointX(message.lParam), y = PointY(message.lParam);
    switch (message.message)
    {
    case kWmKeyDown:
        KeyDown(static_cast<unsigned>(message.wParam));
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
        m_pressed = ControlAt(x, y);
        if (m_pressed)
        {
            SetFocus(m_pressed);
            m_pressed->OnPress(x, y);
        }
        return true;
    case kWmLButtonUp:
        if (CUiControl* pressed = m_pressed)
        {
            m_pressed = nullptr;
            pressed->OnRelease(x, y, pressed->Contains(x, y));
        }
        return true;
    case kWmMouseWheel:
        // The wheel scrolls the HTML view under the pointer, three lines a notch.
        if (auto* view = dynamic_cast<CUiHtmlView*>(ControlAt(x, y)))
        {
            view->Scroll(static_cast<int16_t>(message.wParam >> 16) > 0 ? -3 : 3);
            return true;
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
