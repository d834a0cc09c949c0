// The event loop's wait ends when a watched socket can move bytes or another thread wakes it,
// and not before: no socket that has nothing to give keeps it awake.
#include "platform/net/SocketWatchList.h"
#include "platform/sdl/EventLoop.h"
#include "tests/support/LinkedConnections.h"

#include <gtest/gtest.h>
#include <thread>

using qvtest::kLongWaitMs;
using qvtest::LinkedConnections;
using qvtest::MsSince;

class EventLoopWaitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pair.accepted) << "no connection over 127.0.0.1";
        loop.WatchSockets([this](CSocketWatchList& watches) { pair.accepted->Watch(watches); },
                          [this]
                          {
                              ++ready;
                              pair.accepted->Run();
                          });
    }

    LinkedConnections pair;
    qv::EventLoop loop;
    int ready = 0;
};

TEST_F(EventLoopWaitTest, AQuietSocketLetsTheWaitRunItsTime)
{
    const auto start = std::chrono::steady_clock::now();
    loop.Wait(20);
    EXPECT_GE(MsSince(start), 10) << "the wait ended with nothing to end it";
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(pair.accepted->RecvBytesAvailable(), 0u);
}

TEST_F(EventLoopWaitTest, BytesArrivingEndALongWaitAndReachTheirReader)
{
    std::thread sender([this] { pair.Send("hello"); });
    const auto start = std::chrono::steady_clock::now();
    while (pair.accepted->RecvBytesAvailable() < 5 && MsSince(start) < kLongWaitMs)
        loop.Wait(kLongWaitMs);
    sender.join();
    EXPECT_EQ(pair.accepted->RecvBytesAvailable(), 5u);
    EXPECT_GE(ready, 1);
    EXPECT_LT(MsSince(start), kLongWaitMs) << "the wait ran its whole time";
    // Taken: the socket has nothing more to give, so the next wait is not cut short.
    const int woken = ready;
    loop.Wait(20);
    EXPECT_EQ(ready, woken);
}

TEST_F(EventLoopWaitTest, AWakeFromAnotherThreadEndsALongWait)
{
    std::thread waker([] { qv::EventLoop::Wake(); });
    const auto start = std::chrono::steady_clock::now();
    loop.Wait(kLongWaitMs);
    waker.join();
    EXPECT_LT(MsSince(start), kLongWaitMs) << "the wait ran its whole time";
    EXPECT_EQ(ready, 0) << "a wake is not a socket's readiness";
    // The wake is used up by the wait it ended.
    loop.Wait(20);
    EXPECT_EQ(ready, 0);
}

// A connection whose receive buffer is full takes nothing now: watching its socket for bytes
// would wake every wait at once while its reader is behind.
TEST(SocketWatch, AFullReceiveBufferIsNotWatchedUntilItsReaderTakesSome)
{
    LinkedConnections pair(16);
    ASSERT_TRUE(pair.accepted);
    pair.Send(std::string(64, 'x'));
    const auto start = std::chrono::steady_clock::now();
    while (pair.accepted->RecvBytesAvailable() < 16 && MsSince(start) < kLongWaitMs)
        pair.accepted->Run();
    ASSERT_EQ(pair.accepted->RecvBytesAvailable(), 16u);
    CSocketWatchList full;
    pair.accepted->Watch(full);
    EXPECT_TRUE(full.Empty());
    EXPECT_EQ(full.Wait(0), 0);

    pair.accepted->DiscardBytes(16);
    CSocketWatchList reading;
    pair.accepted->Watch(reading);
    EXPECT_EQ(reading.Size(), 1u);
    EXPECT_EQ(reading.Wait(kLongWaitMs), 1) << "the rest of the 64 bytes waits in the socket";
}
