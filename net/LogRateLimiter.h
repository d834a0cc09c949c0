// Keeps a flood of alike log lines (refused connections, say) from filling the console log:
// a number of lines per time window, and a count of what was left out.
#pragma once

#include <cstdint>

class CLogRateLimiter
{
public:
    CLogRateLimiter(int linesPerWindow, uint64_t windowMs) : m_budget(linesPerWindow), m_windowMs(windowMs) {}

    // True when a line may be written now; false counts it as left out.
    bool Allow(uint64_t now)
    {
        if (now - m_windowStart >= m_windowMs || m_windowStart == 0)
        {
            m_windowStart = now ? now : 1;
            m_used = 0;
        }
        if (m_used < m_budget)
        {
            ++m_used;
            return true;
        }
        ++m_suppressed;
        return false;
    }
    // Lines left out since the last call.
    int TakeSuppressed()
    {
        int n = m_suppressed;
        m_suppressed = 0;
        return n;
    }

private:
    int m_budget;
    uint64_t m_windowMs;
    uint64_t m_windowStart = 0;
    int m_used = 0;
    int m_suppressed = 0;
};
