// Which keys and mouse buttons are down now, as the program's input translation last saw
// them; tests set it directly.
#pragma once

#include <bitset>
#include <cstdint>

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
    void Reset() { m_down.reset(); }
    // The MK_ flags of the buttons and modifiers held now.
    uint32_t MouseKeyFlags() const;

private:
    std::bitset<256> m_down;
};

// The program's one input state.
CInputState& InputState();
} // namespace qv
