// Keeps a flood of alike log lines (refused connections, say) from filling the console log:
// a number of lines per time window, and a count of what was left out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

// What a line adds for count more of its kind left out, the kind named in the plural ("changes
// not taken"): " (and 2 more changes not taken)", and of one, whose first word drops its plural
// s, " (and 1 more change not taken)"; nothing for none.
inline std::string LeftOutCount(int64_t count, std::string_view kinds)
{
    if (count <= 0)
        return {};
    std::string kind(kinds);
    const size_t word = std::min(kind.find(' '), kind.size());
    if (count == 1 && word > 0 && kind[word - 1] == 's')
        kind.erase(word - 1, 1);
    return " (and " + std::to_string(count) + " more " + kind + ")";
}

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
    // The count of those lines for the next one, as LeftOutCount words it.
    std::string TakeLeftOut(std::string_view kinds) { return LeftOutCount(TakeSuppressed(), kinds); }

private:
    int m_budget;
    uint64_t m_windowMs;
    uint64_t m_windowStart = 0;
    int m_used = 0;
    int m_suppressed = 0;
};
