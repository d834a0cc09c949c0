// The program's monotonic millisecond clock and the thread's processor time.
#include "platform/Clock.h"

#include <time.h>

namespace qv
{
namespace
{
uint64_t Milliseconds(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    // Joins seconds and nanoseconds into whole milliseconds, dropping any part below one.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The real clocks live as long as the program. The pointers start at them and are what SetClock
// and SetProcessorClock replace.
const CSystemClock g_systemClock;
const IClock* g_clock = &g_systemClock;
const CThreadProcessorClock g_threadProcessorClock;
const IClock* g_processorClock = &g_threadProcessorClock;
} // namespace

uint64_t CSystemClock::NowMs() const { return Milliseconds(CLOCK_MONOTONIC); }

uint64_t CThreadProcessorClock::NowMs() const { return Milliseconds(CLOCK_THREAD_CPUTIME_ID); }

// Each call reads the pointer, so a clock installed later is seen by every later call.
const IClock& Clock() { return *g_clock; }

void SetClock(const IClock* clock) { g_clock = clock ? clock : &g_systemClock; }

const IClock& ProcessorClock() { return *g_processorClock; }

void SetProcessorClock(const IClock* clock) { g_processorClock = clock ? clock : &g_threadProcessorClock; }
} // namespace qv
