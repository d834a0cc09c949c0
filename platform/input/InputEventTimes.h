// When each input event happened, on the clock of NowMs. SDL stamps an event when it takes it in,
// which a slow frame puts off; X stamps its events when they happen, and SDL hands X's event on
// ahead of its own: a button's time is taken from there, brought onto the program's clock by the
// least delay yet seen between the two.
#pragma once

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <optional>

namespace qv
{
class CInputEventTimes
{
public:
    // Asks SDL to pass the window system's own events on (once its video has started).
    static void PassWindowSystemEvents();

    // Looks at each event in the order of the queue; the time of an input event. nowMs and
    // ticks are the program's clock and SDL's, read together.
    uint64_t TimeOf(const SDL_Event& event, uint64_t nowMs, uint32_t ticks);

private:
    // The server's time counted on past the wrap of its 32 bits.
    uint64_t Unwrapped(uint32_t serverMs);

    struct SPendingButton
    {
        uint64_t serverMs;
        uint8_t button;
        bool down;
    };
    // The button of the last window-system event, until SDL's own event for it.
    std::optional<SPendingButton> m_pending;
    std::optional<int64_t> m_offset; // the program's clock minus the server's
    std::optional<uint32_t> m_lastServerMs;
    uint64_t m_serverMs = 0;
    // Button times never go back (the offset only shrinks as a nearer delay is seen).
    uint64_t m_lastButtonMs = 0;
};
} // namespace qv
