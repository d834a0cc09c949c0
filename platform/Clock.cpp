// The program's monotonic millisecond clock.
#include "platform/Clock.h"

#include <time.h>

namespace qv
{
uint64_t CSystemClock::NowMs() const
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

namespace
{
const CSystemClock g_systemClock;
const IClock* g_clock = &g_systemClock;
} // namespace

const IClock& Clock() { return *g_clock; }

void SetClock(const IClock* clock) { g_clock = clock ? clock : &g_systemClock; }
} // namespace qv
