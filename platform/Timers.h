// Window timers with ids: periodic until killed (one-shot use kills in the handler),
// coalesced (a late timer fires once, with no catch-up), never re-entered, and driven by
// whichever loop runs, the main loop or a nested modal loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>

namespace qv
{
class CTimerSet
{
public:
    using Handler = std::function<void(unsigned id)>;

    explicit CTimerSet(Handler handler) : m_handler(std::move(handler)) {}

    // (Re)starts a timer; a zero period is taken as 1 ms.
    void SetTimer(unsigned id, uint32_t periodMs);
    void KillTimer(unsigned id);
    bool IsSet(unsigned id) const { return m_timers.count(id) != 0; }

    // Fires every timer that is due at now, once each, in id order. A timer whose handler
    // is running (this call is nested inside it) is not fired again until it returns.
    // Returns the number fired.
    int Fire(uint64_t now);

    // Milliseconds until the next timer is due (0 when one is due; -1 when none is set).
    int64_t MillisecondsUntilNext(uint64_t now) const;

private:
    struct Timer
    {
        uint32_t period;
        uint64_t due;
        uint64_t generation = 0;
    };
    Handler m_handler;
    std::map<unsigned, Timer> m_timers;
    // Ids whose handler is running: kept apart from the timers, so that a handler that
    // kills or sets its own timer again neither loses it nor gets re-entered.
    std::set<unsigned> m_running;
    uint64_t m_generation = 0;
};
} // namespace qv
