// Window timers: coalescing, one-shot use, no re-entry from a nested loop.
#include "platform/Clock.h"
#include "platform/Timers.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qv;

namespace
{
struct FakeTime
{
    CFakeClock clock;
    FakeTime()
    {
        clock.Set(1000);
        SetClock(&clock);
    }
    ~FakeTime() { SetClock(nullptr); }
};
} // namespace

TEST(Timers, LateTimerFiresOnceWithoutCatchingUp)
{
    FakeTime time;
    std::vector<unsigned> fired;
    CTimerSet timers([&](unsigned id) { fired.push_back(id); });
    timers.SetTimer(1, 30);
    EXPECT_EQ(timers.Fire(1029), 0);
    EXPECT_EQ(timers.MillisecondsUntilNext(1029), 1);
    // 300 ms late: one firing, the next one 30 ms from now.
    EXPECT_EQ(timers.Fire(1330), 1);
    EXPECT_EQ(timers.Fire(1340), 0);
    EXPECT_EQ(timers.Fire(1360), 1);
    EXPECT_EQ(fired, (std::vector<unsigned>{1, 1}));
}

TEST(Timers, OneShotUseAndRestartFromTheHandler)
{
    FakeTime time;
    CTimerSet* self = nullptr;
    std::vector<unsigned> fired;
    CTimerSet timers([&](unsigned id) {
        fired.push_back(id);
        self->KillTimer(id);
        if (id == 2)
            self->SetTimer(3, 10); // a handler may start another timer
    });
    self = &timers;
    timers.SetTimer(2, 100);
    timers.SetTimer(5, 100);
    time.clock.Set(1100);
    EXPECT_EQ(timers.Fire(1100), 2);
    EXPECT_FALSE(timers.IsSet(2));
    EXPECT_FALSE(timers.IsSet(5));
    EXPECT_EQ(timers.Fire(1105), 0);
    EXPECT_EQ(timers.Fire(1110), 1);
    EXPECT_EQ(fired, (std::vector<unsigned>{2, 5, 3}));
    EXPECT_EQ(timers.MillisecondsUntilNext(2000), -1);
}

TEST(Timers, NestedLoopDoesNotReenterARunningTimerButRunsOthers)
{
    FakeTime time;
    CTimerSet* self = nullptr;
    std::vector<std::string> log;
    int depth = 0;
    CTimerSet timers([&](unsigned id) {
        log.push_back("enter " + std::to_string(id));
        if (id == 1 && depth == 0)
        {
            // A modal loop inside timer 1 keeps the other timers alive.
            ++depth;
            for (uint64_t t = 1040; t <= 1100; t += 30)
                self->Fire(t);
            --depth;
        }
        log.push_back("leave " + std::to_string(id));
    });
    self = &timers;
    timers.SetTimer(1, 30);
    timers.SetTimer(7, 30);
    timers.Fire(1030);
    // Timer 7 ran three times inside the modal loop and is not due again when it ends.
    EXPECT_EQ(log, (std::vector<std::string>{"enter 1", "enter 7", "leave 7", "enter 7", "leave 7", "enter 7",
                                             "leave 7", "leave 1"}));
}

TEST(Timers, AHandlerThatSetsItsOwnTimerAgainKeepsIt)
{
    FakeTime time;
    CTimerSet* self = nullptr;
    int firings = 0;
    // The idle and typing timers are re-armed by input that can arrive inside their own work.
    CTimerSet timers(
        [&](unsigned id)
        {
            ++firings;
            self->SetTimer(id, 100);
        });
    self = &timers;
    timers.SetTimer(5, 100);
    for (uint64_t t = 1000; t <= 3000; t += 10)
    {
        time.clock.Set(t);
        timers.Fire(t);
    }
    EXPECT_EQ(firings, 20);
    EXPECT_TRUE(timers.IsSet(5));
    EXPECT_EQ(timers.MillisecondsUntilNext(3000), 100);

    // Killed and set again inside its own work: still kept, and not re-entered meanwhile.
    int inside = 0, depth = 0, nested = -1;
    CTimerSet again(
        [&](unsigned id)
        {
            ++inside;
            if (depth)
                return;
            ++depth;
            self->KillTimer(id);
            self->SetTimer(id, 1);
            nested = self->Fire(time.clock.NowMs() + 50);
            --depth;
        });
    self = &again;
    again.SetTimer(4, 10);
    again.Fire(3010);
    EXPECT_EQ(nested, 0);
    again.Fire(3020);
    EXPECT_EQ(inside, 2);
}
