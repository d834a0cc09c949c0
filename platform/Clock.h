// The program's 64-bit monotonic millisecond clock and the calling thread's processor time;
// tests put in fakes.
#pragma once

#include <cstdint>

namespace qv
{
class IClock
{
public:
    virtual ~IClock() = default;
    virtual uint64_t NowMs() const = 0;
};

class CSystemClock : public IClock
{
public:
    uint64_t NowMs() const override;
};

class CFakeClock : public IClock
{
public:
    uint64_t NowMs() const override { return m_now; }
    void Set(uint64_t now) { m_now = now; }
    void Advance(uint64_t ms) { m_now += ms; }

private:
    uint64_t m_now = 0;
};

// The clock in use (the system clock unless a test installed another).
const IClock& Clock();
// Installs a clock; nullptr restores the system clock. The caller keeps it alive.
void SetClock(const IClock* clock);
inline uint64_t NowMs() { return Clock().NowMs(); }

// Processor time the calling thread has used, in milliseconds: what a piece of work cost,
// whatever else the machine was doing meanwhile.
class CThreadProcessorClock : public IClock
{
public:
    uint64_t NowMs() const override;
};
const IClock& ProcessorClock();
// Installs a processor clock; nullptr restores the thread's real one. The caller keeps it alive.
void SetProcessorClock(const IClock* clock);
inline uint64_t ThreadProcessorMs() { return ProcessorClock().NowMs(); }
} // namespace qv
