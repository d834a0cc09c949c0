// The X server's own time of an event, read off the window-system event SDL passes on ahead of
// its own events for it.
#pragma once

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <optional>

namespace qv
{
struct SX11EventTime
{
    uint32_t serverMs = 0; // the server's clock: its differences are real
    uint8_t button = 0;    // of a button's press or release, SDL's number (1 left, 2 middle, 3 right); else 0
    bool down = false;
};

// The time the server gave an event an SDL_SYSWMEVENT of X carries (input, crossings,
// properties); nothing for any other, or for one another program sent.
std::optional<SX11EventTime> X11EventTimeOf(const SDL_Event& event);
} // namespace qv
