// A budget of work or requests that fills up at a steady rate up to a ceiling: what one player
// or one address may make the host do per second, with room for a short burst.
#pragma once

#include <algorithm>
#include <cstdint>

class CRateBudget
{
public:
    // A budget that starts full and gains amount every periodMs.
    CRateBudget(int64_t ceiling, int64_t amount, int64_t periodMs = 1000)
        : m_period(std::max<int64_t>(periodMs, 1)), m_amount(amount), m_ceiling(ceiling * m_period),
          m_left(m_ceiling)
    {
    }

    // Takes cost when the budget holds it now; false (nothing taken) otherwise.
    bool Take(int64_t cost, uint64_t nowMs)
    {
        Refill(nowMs);
        if (cost * m_period > m_left)
            return false;
        m_left -= cost * m_period;
        return true;
    }
    // Takes cost whether the budget holds it or not: work done already is paid from what the
    // budget gains next.
    void Charge(int64_t cost, uint64_t nowMs)
    {
        Refill(nowMs);
        m_left -= cost * m_period;
    }
    // What is left now (below 0 after a charge beyond it).
    int64_t Left(uint64_t nowMs) const { return Filled(nowMs) / m_period; }

private:
    // Counted in units of 1/period, so that short steps add up; long idle times fill it up to
    // the ceiling without overflowing.
    int64_t Filled(uint64_t nowMs) const
    {
        if (nowMs <= m_at)
            return m_left;
        const uint64_t elapsed = nowMs - m_at;
        return elapsed >= 3600u * 1000u ? m_ceiling : std::min<int64_t>(m_ceiling, m_left + int64_t(elapsed) * m_amount);
    }
    void Refill(uint64_t nowMs)
    {
        m_left = Filled(nowMs);
        m_at = std::max(m_at, nowMs);
    }

    int64_t m_period;
    int64_t m_amount;
    int64_t m_ceiling; // in 1/period units, like m_left
    int64_t m_left;
    uint64_t m_at = 0;
};
