// The keyboard focus holder and the target the focus falls back to (the chat entry box,
// once there is one; none until then).
#pragma once

class IKeyboardFocusTarget;
class IMouseTarget;

class CKeyboardFocus
{
public:
    // Repaints, tells the old holder it lost the focus, stores the new one and tells it;
    // returns the old holder. Setting the same holder again tells it both.
    IKeyboardFocusTarget* SetKeyboardFocus(IKeyboardFocusTarget* target);
    IKeyboardFocusTarget* Holder() const { return m_holder; }

    void SetFallback(IKeyboardFocusTarget* target) { m_fallback = target; }
    IKeyboardFocusTarget* Fallback() const { return m_fallback; }
    // Gives the focus to the fallback target; false when there is none.
    bool FocusFallback();

    // A target goes away: as holder the focus passes to the fallback (or to none when the
    // fallback is itself or absent); as fallback it is forgotten.
    void OnTargetDestroyed(IKeyboardFocusTarget* target);
    // A mouse target closes: when it or a target inside it holds the focus, the holder is told
    // it lost the focus (an edit under way is committed) and none holds it afterwards.
    void ReleaseFrom(const IMouseTarget& closing);

private:
    IKeyboardFocusTarget* m_holder = nullptr;
    IKeyboardFocusTarget* m_fallback = nullptr;
};

// The program's one focus.
CKeyboardFocus& KeyboardFocus();
