// The main window's size changes reach the device holder through the event loop: a new
// back buffer of the client size, and a frame that draws the whole window.
#include "platform/Clock.h"
#include "platform/net/SocketWatchList.h"
#include "platform/sdl/DisplayConnection.h"
#include "platform/sdl/EventLoop.h"
#include "tests/support/LinkedConnections.h"
#include "render/RenderFrame.h"
#include "tests/render/RenderFixtures.h"

using WindowEventTest = GlCoreTest;

TEST_F(WindowEventTest, ResizeEventsGiveANewBackBufferAndAWholeFrame)
{
    Open(320, 200);
    if (IsSkipped() || HasFatalFailure())
        return;
    window.Show();
    qv::EventLoop loop;
    int resized = 0, exposed = 0;
    loop.SetHandler(
        [&](const qv::WindowEvent& e)
        {
            if (e.kind == qv::WindowEvent::Resized)
            {
                ++resized;
                CDXCore::Instance().Resize(e.width, e.height);
            }
            else if (e.kind == qv::WindowEvent::Exposed)
            {
                ++exposed;
                CDXCore::Instance().Invalidate(nullptr);
            }
        });
    window.SetClientSize(360, 240);
    uint64_t until = qv::NowMs() + 60000; // a bound, far above what a busy machine needs
    while (qv::NowMs() < until && device->BackBufferWidth() != 360)
        loop.Wait(50);
    ASSERT_GE(resized, 1) << "no size event within 60 s";
    EXPECT_EQ(device->BackBufferWidth(), 360);
    EXPECT_EQ(device->BackBufferHeight(), 240);
    EXPECT_EQ(CDXCore::Instance().DirtyRect(), (RECT{0, 0, 360, 240}));
    EXPECT_EQ(RenderFrame(), 1);
    EXPECT_EQ(RenderFrame(), 0);
    EXPECT_FALSE(loop.QuitRequested());
}

// With a window the wait watches the window system's socket beside the program's own: bytes
// arriving end a long wait, and the window's events still come.
TEST_F(WindowEventTest, AWatchedSocketEndsAWaitBesideTheWindowsEvents)
{
    Open(320, 200);
    if (IsSkipped() || HasFatalFailure())
        return;
    window.Show();
    EXPECT_GE(qv::CurrentDisplaySocket(), 0) << "the X connection's socket is not watched";
    qvtest::LinkedConnections pair;
    ASSERT_TRUE(pair.accepted);
    qv::EventLoop loop;
    int ready = 0, resized = 0;
    loop.SetHandler([&](const qv::WindowEvent& e) { resized += e.kind == qv::WindowEvent::Resized; });
    loop.WatchSockets([&](CSocketWatchList& watches) { pair.accepted->Watch(watches); },
                      [&]
                      {
                          ++ready;
                          pair.accepted->Run();
                      });
    window.SetClientSize(360, 240);
    const auto start = std::chrono::steady_clock::now();
    while (resized == 0 && qvtest::MsSince(start) < qvtest::kLongWaitMs)
        loop.Wait(qvtest::kLongWaitMs);
    EXPECT_GE(resized, 1) << "the window's new size did not end a wait";
    EXPECT_EQ(ready, 0);
    pair.Send("hello");
    const auto sent = std::chrono::steady_clock::now();
    while (pair.accepted->RecvBytesAvailable() < 5 && qvtest::MsSince(sent) < qvtest::kLongWaitMs)
        loop.Wait(qvtest::kLongWaitMs);
    EXPECT_EQ(pair.accepted->RecvBytesAvailable(), 5u);
    EXPECT_GE(ready, 1);
    EXPECT_LT(qvtest::MsSince(sent), qvtest::kLongWaitMs) << "the wait ran its whole time";
}
