// Which keys and mouse buttons are down now, as the program's input translation last saw
// them; tests set it directly.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>

namespace qv
{
class CInputState
{
public:
    // By virtual-key code (buttons use kVkLButton, kVkRButton, kVkMButton).
    bool IsDown(uint32_t virtualKey) const { return virtualKey < 256 && m_down[virtualKey]; }
    void SetDown(uint32_t virtualKey, bool down)
    {
        if (virtualKey < 256)
            m_down[virtualKey] = down;
    }
    void Reset()
    {
        m_down.reset();
        m_messageTime.reset();
    }
    // The MK_ flags of the buttons and modifiers held now.
    uint32_t MouseKeyFlags() const;

    // When the input message being handled happened, on the clock of NowMs: two clicks are as
    // far apart as the person made them, however late the program took them in. Now, outside a
    // message from the window system.
    uint64_t MessageTimeMs() const;
    // Set while the event loop hands a message on (nothing: no message).
    void SetMessageTime(std::optional<uint64_t> ms) { m_messageTime = ms; }

private:
    std::bitset<256> m_down;
    std::optional<uint64_t> m_messageTime;
};

// The program's one input state.
CInputState& InputState();
} // namespace qv
