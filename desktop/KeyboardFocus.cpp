// The keyboard focus holder and its fallback.
#include "desktop/KeyboardFocus.h"

#include "desktop/KeyboardFocusTarget.h"
#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"
#include "render/DXCore.h"

namespace
{
// A holder that is a mouse target closed meanwhile (its window or itself) takes no focus.
bool Closed(IKeyboardFocusTarget* target)
{
    auto* mouseTarget = dynamic_cast<IMouseTarget*>(target);
    return mouseTarget && mouseTarget->IsClosed();
}
} // namespace

IKeyboardFocusTarget* CKeyboardFocus::SetKeyboardFocus(IKeyboardFocusTarget* target)
{
    CDXCore::Instance().Invalidate(nullptr);
    IKeyboardFocusTarget* old = m_holder;
    if (old)
        old->OnLoseFocus();
    // The old holder's onLoseFocus may have closed the new one.
    if (target && Closed(target))
        target = nullptr;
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

void CKeyboardFocus::ReleaseFrom(const IMouseTarget& closing)
{
    for (auto* at = dynamic_cast<IMouseTarget*>(m_holder); at; at = at->parent)
        if (at == &closing)
        {
            SetKeyboardFocus(nullptr);
            return;
        }
}

CKeyboardFocus& KeyboardFocus()
{
    // Never destroyed: focus targets that outlive static destruction still find it.
    static CKeyboardFocus* focus = new CKeyboardFocus;
    return *focus;
}
