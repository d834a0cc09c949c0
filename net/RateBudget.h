// A budget of work or requests that fills up at a steady rate up to a ceiling: what one player
// or one address may make the host do per second, with room for a short burst.
#pragma once

#include <algorithm>
#include <cstdint>

class CRateBudget
{
public:
    // A budget that starts full.
    CRateBudget(int64_t ceiling, int64_t perSecond)
        : m_ceiling(ceiling * 1000), m_perSecond(perSecond), m_left(ceiling * 1000)
    {
    }

    // Takes cost when the budget holds it now; false (nothing taken) otherwise.
    bool Take(int64_t cost, uint64_t nowMs)
    {
        Refill(nowMs);
        if (cost * 1000 > m_left)
            return false;
        m_left -= cost * 1000;
        return true;
    }
    // What is left now.
    int64_t Left(uint64_t nowMs)
    {
        Refill(nowMs);
        return m_left / 1000;
    }

private:
    void Refill(uint64_t nowMs)
    {
        if (nowMs > m_at)
        {
            const uint64_t elapsed = nowMs - m_at;
            // Kept in thousandths, so that short steps add up; long idle times fill it up to
            // the ceiling without overflowing.
            m_left = elapsed >= 1000u * 3600u ? m_ceiling
                                               : std::min<int64_t>(m_ceiling, m_left + int64_t(elapsed) * m_perSecond);
            m_at = nowMs;
        }
    }

    int64_t m_ceiling;   // thousandths
    int64_t m_perSecond; // whole units
    int64_t m_left;      // thousandths
    uint64_t m_at = 0;
};
