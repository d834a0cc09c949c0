// The main window's size changes reach the device holder through the event loop: a new
// back buffer of the client size, and a frame that draws the whole window.
#include "platform/Clock.h"
#include "platform/sdl/EventLoop.h"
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
