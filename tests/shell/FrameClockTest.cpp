// The frame clock of the main loop: one frame a frame time while something moves, keeping the
// cadence, and a frame at once after a still spell.
#include "app/FrameClock.h"

#include <gtest/gtest.h>

TEST(FrameClock, TheDisplaysRateOrSixtyWhenItDoesNotSay)
{
    struct Case
    {
        int rate;
        uint64_t frameUs;
    } cases[] = {{60, 16666}, {144, 6944}, {0, 16666}, {-1, 16666}, {1, 16666}, {100000, 16666}, {30, 33333}};
    for (const Case& c : cases)
        EXPECT_EQ(CFrameClock(c.rate).FrameTimeUs(), c.frameUs) << c.rate;
}

TEST(FrameClock, FramesKeepTheirCadenceAndALateOneStartsANewOne)
{
    CFrameClock clock(50); // 20 ms
    EXPECT_EQ(clock.MsUntilNextFrame(5000000), 0) << "the first frame comes at once";
    clock.FrameDrawn(5000000);
    struct Step
    {
        uint64_t nowUs;
        int waitMs; // before the frame at now is drawn, if it is
        bool drawn;
    } steps[] = {
        {5000001, 20, false},
        {5019500, 1, false},  // rounded up: never early
        {5020000, 0, true},   // on time
        {5021000, 19, false}, // the next counts from the last frame's time, not from its end
        {5041000, 0, true},   // a millisecond late keeps the cadence: due at 5060000
        {5059000, 1, false},
        {5200000, 0, true},   // far behind (a still spell): the next is a frame time from now
        {5210000, 10, false},
        {5220000, 0, true},
    };
    for (const Step& step : steps)
    {
        EXPECT_EQ(clock.MsUntilNextFrame(step.nowUs), step.waitMs) << step.nowUs;
        if (step.drawn)
            clock.FrameDrawn(step.nowUs);
    }
}
