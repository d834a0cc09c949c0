// Which keys and mouse buttons are down now.
#include "platform/input/InputState.h"

#include "platform/Clock.h"
#include "platform/input/WindowMessages.h"

namespace qv
{
// Only the three buttons, Shift and Control add flags. Other held keys, Alt among them, add
// nothing.
uint32_t CInputState::MouseKeyFlags() const
{
    uint32_t flags = 0;
    if (IsDown(kVkLButton))
        flags |= kMkLButton;
    if (IsDown(kVkRButton))
        flags |= kMkRButton;
    if (IsDown(kVkMButton))
        flags |= kMkMButton;
    if (IsDown(kVkShift))
        flags |= kMkShift;
    if (IsDown(kVkControl))
        flags |= kMkControl;
    return flags;
}

uint64_t CInputState::MessageTimeMs() const
{
    // With no message being handled, the answer is the current time.
    return m_messageTime ? *m_messageTime : NowMs();
}

CInputState& InputState()
{
    // A function-local static is built on the first call, and every caller then shares that one
    // state.
    static CInputState state;
    return state;
}
} // namespace qv
