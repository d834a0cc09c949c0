// The interface of whatever can hold the keyboard focus.
#pragma once

#include <cstdint>

class IKeyboardFocusTarget
{
public:
    IKeyboardFocusTarget() = default;
    IKeyboardFocusTarget(const IKeyboardFocusTarget&) = delete;
    IKeyboardFocusTarget& operator=(const IKeyboardFocusTarget&) = delete;
    // A holder that goes away hands the focus to the fallback target (or to none).
    virtual ~IKeyboardFocusTarget();
    virtual void OnLoseFocus() {}
    virtual void OnGainFocus() {}
    // message: WM_KEYDOWN or WM_CHAR; key: the virtual key or the character. Nonzero when used.
    virtual int OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode) = 0;
};
