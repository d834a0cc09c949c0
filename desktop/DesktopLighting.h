// The desktop lighting: one tint for the whole table that the host sets and that fades to its
// new colour over three seconds (message CLRPR carries it to the players).
#pragma once

#include <array>
#include <cstdint>

class CNetMessage;

class CDesktopLighting
{
public:
    static constexpr uint64_t kFadeMs = 3000;
    static constexpr int kPayloadSize = 16;

    // Stores the four colours and starts a fade of the tint toward c1; on the host it first
    // sends CLRPR with them to every logged-in user.
    void SetColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
    // One step of the fade (timer 1); repaints the whole client area while fading.
    void Update();
    // The desktop tint, 0xAARRGGBB.
    uint32_t Tint() const { return m_tint; }
    const std::array<uint32_t, 4>& Colours() const { return m_colours; }
    // Back to white with no fade (between tests).
    void Reset();

    // The message that carries the colours.
    static CNetMessage MakeMessage(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
    // Takes the colours of a CLRPR from the host; false (nothing changed) for a short payload.
    bool Receive(CNetMessage& message);

private:
    uint32_t m_tint = 0xFFFFFFFFu;
    std::array<uint32_t, 4> m_colours{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint64_t m_lastUpdate = 0;
    uint64_t m_fadeEnd = 0;
};

// The program's one lighting.
CDesktopLighting& DesktopLighting();
void SetLightingColour(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
void UpdateLighting();
uint32_t DesktopTint();
