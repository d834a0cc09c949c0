// Window timers with ids.
#include "platform/Timers.h"

#include "platform/Clock.h"

#include <vector>

namespace qv
{
void CTimerSet::SetTimer(unsigned id, uint32_t periodMs)
{
    if (periodMs == 0)
        periodMs = 1;
    Timer& timer = m_timers[id];
    timer.period = periodMs;
    timer.due = NowMs() + periodMs;
    timer.generation = ++m_generation;
}

void CTimerSet::KillTimer(unsigned id) { m_timers.erase(id); }

int CTimerSet::Fire(uint64_t now)
{
    std::vector<std::pair<unsigned, uint64_t>> due;
    for (auto& [id, timer] : m_timers)
        if (!m_running.count(id) && timer.due <= now)
            due.emplace_back(id, timer.generation);
    int fired = 0;
    for (auto [id, generation] : due)
    {
        auto it = m_timers.find(id);
        // Killed, restarted or already fired (by a nested loop) since this pass began.
        if (it == m_timers.end() || it->second.generation != generation || m_running.count(id) ||
            it->second.due > now)
            continue;
        // The next firing counts from now: a late timer does not catch up.
        it->second.due = now + it->second.period;
        struct Running
        {
            std::set<unsigned>& ids;
            unsigned id;
            ~Running() { ids.erase(id); }
        } running{m_running, id};
        m_running.insert(id);
        m_handler(id);
        ++fired;
    }
    return fired;
}

int64_t CTimerSet::MillisecondsUntilNext(uint64_t now) const
{
    int64_t best = -1;
    for (const auto& [id, timer] : m_timers)
    {
        if (m_running.count(id))
            continue;
        int64_t wait = timer.due <= now ? 0 : static_cast<int64_t>(timer.due - now);
        if (best < 0 || wait < best)
            best = wait;
    }
    return best;
}
} // namespace qv
