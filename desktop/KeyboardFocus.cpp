// The keyboard focus holder and its fallback.
#include "desktop/KeyboardFocus.h"

#include "desktop/KeyboardFocusTarget.h"
#include "render/DXCore.h"

IKeyboardFocusTarget* CKeyboardFocus::SetKeyboardFocus(IKeyboardFocusTarget* target)
{
    CDXCore::Instance().Invalidate(nullptr);
    IKeyboardFocusTarget* old = m_holder;
    if (old)
        old->OnLoseFocus();
    m_holder = target;
    if (target)
        target->OnGainFocus();
    return old;
}

bool CKeyboardFocus::FocusFallback()
{
    if (!m_fallback)
        return false;
    SetKeyboardFocus(m_fallback);
    return true;
}

void CKeyboardFocus::OnTargetDestroyed(IKeyboardFocusTarget* target)
{
    if (m_fallback == target)
        m_fallback = nullptr;
    if (m_holder != target)
        return;
    // The dying holder is not told it lost the focus: it is half destroyed.
    m_holder = nullptr;
    CDXCore::Instance().Invalidate(nullptr);
    if (m_fallback)
        SetKeyboardFocus(m_fallback);
}

CKeyboardFocus& KeyboardFocus()
{
    // Never destroyed: focus targets that outlive static destruction still find it.
    static CKeyboardFocus* focus = new CKeyboardFocus;
    return *focus;
}
