// Input events' own times.
#include "platform/input/InputEventTimes.h"

#include "platform/input/X11EventTime.h"

#include <algorithm>

namespace qv
{
void CInputEventTimes::PassWindowSystemEvents()
{
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// The first reading starts the total. Each later reading adds its difference from the last one,
// read as a signed 32-bit step. For example, a last value of 0xFFFFFFF0 and a new one of 0x10 add
// 32, so the total keeps counting past the 32-bit wrap.
uint64_t CInputEventTimes::Unwrapped(uint32_t serverMs)
{
    if (m_lastServerMs)
        m_serverMs += uint64_t(int64_t(int32_t(serverMs - *m_lastServerMs)));
    else
        m_serverMs = serverMs;
    m_lastServerMs = serverMs;
    return m_serverMs;
}

uint64_t CInputEventTimes::TimeOf(const SDL_Event& event, uint64_t nowMs, uint32_t ticks)
{
    // When SDL took the event in, on the program's clock.
    const uint64_t taken = nowMs - std::min<uint64_t>(nowMs, uint32_t(ticks - event.common.timestamp));
    if (event.type == SDL_SYSWMEVENT)
    {
        // A pending button lasts only until the next window-system event, whether or not that
        // event has a time.
        m_pending.reset();
        if (const auto x = X11EventTimeOf(event))
        {
            const uint64_t server = Unwrapped(x->serverMs);
            // SDL takes an event in after it happened: the least delay is the nearest.
            const int64_t offset = int64_t(taken) - int64_t(server);
            // Only the smallest delay is kept. For example, taken 1050 with server 1000 gives 50;
            // a later 1030 against 1000 gives 30, which replaces it.
            m_offset = m_offset ? std::min(*m_offset, offset) : offset;
            if (x->button)
                m_pending = SPendingButton{server, x->button, x->down};
        }
        return taken;
    }
    if (event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP)
        return taken;
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    const std::optional<SPendingButton> x = m_pending;
    m_pending.reset();
    uint64_t time = taken;
    // The server's time is used only when the pending X button is the same button, in the same
    // direction, as this SDL event. Otherwise SDL's own time is used.
    if (x && m_offset && x->button == event.button.button && x->down == down)
        time = uint64_t(std::max<int64_t>(0, int64_t(x->serverMs) + *m_offset));
    m_lastButtonMs = std::max(m_lastButtonMs, time);
    return m_lastButtonMs;
}
} // namespace qv
