// The frame clock of the main loop.
#include "app/FrameClock.h"

namespace
{
// Rates outside this span are taken as a display that does not know its own.
constexpr int kLowestRate = 20;
constexpr int kHighestRate = 500;
} // namespace

CFrameClock::CFrameClock(int rate)
{
    if (rate < kLowestRate || rate > kHighestRate)
        rate = kDefaultRate;
    m_frameUs = 1000000u / static_cast<uint64_t>(rate);
}

int CFrameClock::MsUntilNextFrame(uint64_t nowUs) const
{
    if (nowUs >= m_nextUs)
        return 0;
    return static_cast<int>((m_nextUs - nowUs + 999) / 1000);
}

void CFrameClock::FrameDrawn(uint64_t nowUs)
{
    // Frames keep their cadence while the loop keeps up; a late frame starts a new one.
    const uint64_t next = m_nextUs + m_frameUs;
    m_nextUs = next > nowUs ? next : nowUs + m_frameUs;
}
