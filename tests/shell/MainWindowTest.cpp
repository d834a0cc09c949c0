// The main window under Xvfb: its device, the idle step, screenshots, keys, the loop's frames and
// its end.
#include "app/FrameClock.h"
#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ProgramState.h"
#include "app/ShellSteps.h"
#include "net/NetManager.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "platform/net/NetConnection.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "tests/support/PinLibraries.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace qv;

namespace
{
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        std::string error;
        ASSERT_TRUE(window.Create(&error)) << error;
        qvtest::PinLoadedLibraries();
        ASSERT_EQ(window.InitializeDevice(false), 0);
        CFrameLayers::Instance().Clear();
    }
    void TearDown() override
    {
        CFrameLayers::Instance().Clear();
        ShellSteps().Clear();
        ProgramMode = ModeNone;
        ApplicationClosing = false;
    }
    qvtest::ScopedDataFolder data;
    CMainWindow window;
};
} // namespace

TEST_F(MainWindowTest, IdleStepDrawsOnlyWhatIsDirtyAndTheScreenshotShowsIt)
{
    window.Display();
    // A layer that paints the whole client area in one colour.
    CFrameLayers::Instance().Set(FrameLayer::Desktop, [](CGraphics& g) {
        g.Clear(0xFF2060A0);
    });
    EXPECT_TRUE(window.IdleStep());
    EXPECT_FALSE(window.IdleStep()) << "nothing was dirty";

    std::string path = window.WriteScreenshot();
    ASSERT_EQ(path, data.Path() + "screenshot0001.png");
    auto image = gfx::DecodeImageFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, CDXCore::Instance().ClientWidth());
    EXPECT_GE(image->width, CMainWindow::kMinClientWidth);
    EXPECT_EQ(image->Pixel(10, 10), 0xFF2060A0u);
    EXPECT_EQ(window.WriteScreenshot(), data.Path() + "screenshot0002.png");
}

TEST_F(MainWindowTest, PrintScreenReleaseWritesAScreenshotAndLocalFunctionKeysAskForAReload)
{
    ProgramMode = ModeLocal;
    int consoles = 0;
    ShellSteps().Set(ShellStep::OpenConsole, [&](const ShellStepArgs&) { return ++consoles; });
    window.Display();
    window.IdleStep();
    uint32_t snapshotUp = 1u | 0x37u << kKeyScanCodeShift | kKeyExtendedBit | kKeyPreviousBit | kKeyTransitionBit;
    window.HandleMessage(WindowMessage{kWmKeyUp, kVkSnapshot, static_cast<intptr_t>(snapshotUp)});
    EXPECT_TRUE(FileExists(data.Path() + "screenshot0001.png"));

    window.HandleMessage(WindowMessage{kWmKeyDown, kVkF1 + 4, static_cast<intptr_t>(1u | 0x3Fu << 16)});
    EXPECT_EQ(consoles, 1);
    // The reload runs at the next idle step; a client never reloads.
    int loads = 0;
    ShellSteps().Set(ShellStep::LoadRuleset, [&](const ShellStepArgs&) { return ++loads, 0; });
    window.IdleStep();
    EXPECT_EQ(loads, 1);
}

TEST_F(MainWindowTest, InputArmsTheIdleTimerExceptInLocalMode)
{
    const WindowMessage input[] = {
        {kWmKeyDown, 'A', static_cast<intptr_t>(1u | 0x1Eu << 16)},
        {kWmChar, 'a', static_cast<intptr_t>(1u | 0x1Eu << 16)},
        {kWmMouseMove, 0, 10 | 20 << 16},
    };
    for (int mode : {ModeHost, ModeClient, ModeLocal})
        for (const WindowMessage& message : input)
        {
            ProgramMode = mode;
            window.Timers().KillTimer(TimerIdle);
            window.HandleMessage(message);
            EXPECT_EQ(window.Timers().IsSet(TimerIdle), mode != ModeLocal)
                << "mode " << mode << ", message " << message.message;
        }
}

TEST_F(MainWindowTest, LoopRunsTimersAndEndsOnAPostedQuit)
{
    int pumps = 0;
    ShellSteps().Set(ShellStep::NetworkPump, [&](const ShellStepArgs&) {
        if (++pumps == 3)
            window.PostQuit(0);
        return 0;
    });
    window.Timers().SetTimer(TimerPump, kPumpPeriodMs);
    EXPECT_EQ(window.RunMessageLoop(), 0);
    EXPECT_EQ(pumps, 3);
    EXPECT_TRUE(ApplicationClosing);
}

// Something that moves dirties every frame (as rolling dice do): the loop draws one frame a frame
// time of the display, not as many as the machine can; once it stands still no frame is drawn.
TEST_F(MainWindowTest, WhileSomethingMovesTheLoopDrawsNoMoreFramesThanTheDisplayShows)
{
    window.Display();
    int frames = 0;
    bool moving = true;
    CFrameLayers::Instance().Set(FrameLayer::Desktop, [&](CGraphics& g) {
        ++frames;
        g.Clear(0xFF102030);
    });
    ShellSteps().Set(ShellStep::StepDice, [&](const ShellStepArgs&) {
        if (moving)
            CDXCore::Instance().Invalidate(nullptr);
        return 0;
    });
    const auto began = std::chrono::steady_clock::now();
    int movingFrames = 0;
    double movingSeconds = 0;
    ShellSteps().Set(ShellStep::NetworkPump, [&](const ShellStepArgs&) {
        const auto spent = std::chrono::steady_clock::now() - began;
        if (moving && spent >= std::chrono::seconds(1))
        {
            moving = false;
            movingFrames = frames;
            movingSeconds = std::chrono::duration<double>(spent).count();
        }
        else if (!moving && spent >= std::chrono::seconds(2))
            window.PostQuit(0);
        return 0;
    });
    window.Timers().SetTimer(TimerPump, kPumpPeriodMs);
    ASSERT_EQ(window.RunMessageLoop(), 0);
    const double frameSeconds = double(CFrameClock(window.SdlWindow().RefreshRate()).FrameTimeUs()) / 1e6;
    EXPECT_LE(movingFrames, int(movingSeconds / frameSeconds) + 1);
    EXPECT_GT(movingFrames, 0);
    EXPECT_LE(frames - movingFrames, 1) << "a still table draws nothing (the last moving frame at most)";
}

// Frames drawn back to back, each slower than the display's frame time (as software drawing is
// while something moves): what arrives on the sockets meanwhile is taken between two frames, not
// left to the pump timer (none is set here).
TEST_F(MainWindowTest, BetweenFramesDrawnBackToBackTheSocketsAreTaken)
{
    window.Display();
    CNetManager host(true); // the network manager in use while it lives
    ASSERT_EQ(NetworkManager, &host);
    ASSERT_EQ(host.StartListening(0), 0);
    // A player's connection waits at the listener; the pump below leaves it there, so that the
    // listener has something to give before every frame.
    CNetConnection player;
    player.Connect("127.0.0.1", host.ListeningPort());
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            player.Run();
            return player.GetState() == CNetConnection::StateConnected;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1)));
    const auto slowFrame = std::chrono::microseconds(2 * CFrameClock(window.SdlWindow().RefreshRate()).FrameTimeUs());
    int frames = 0, pumps = 0;
    CFrameLayers::Instance().Set(FrameLayer::Desktop, [&](CGraphics& g) {
        std::this_thread::sleep_for(slowFrame);
        g.Clear(0xFF102030);
        if (++frames == 6)
            window.PostQuit(0);
    });
    ShellSteps().Set(ShellStep::StepDice, [&](const ShellStepArgs&) {
        CDXCore::Instance().Invalidate(nullptr);
        return 0;
    });
    ShellSteps().Set(ShellStep::NetworkPump, [&](const ShellStepArgs&) { return ++pumps; });
    ASSERT_EQ(window.RunMessageLoop(), 0);
    EXPECT_GE(pumps, frames - 1) << "frames " << frames;
}

TEST_F(MainWindowTest, AQuitPostedDuringStartUpEndsTheLoopBeforeItsFirstPass)
{
    int passes = 0;
    ShellSteps().Set(ShellStep::NetworkPump, [&](const ShellStepArgs&) { return ++passes; });
    ShellSteps().Set(ShellStep::StepDice, [&](const ShellStepArgs&) { return ++passes; });
    window.Timers().SetTimer(TimerPump, 1);
    window.PostQuit(-1);
    EXPECT_EQ(window.RunMessageLoop(), -1);
    EXPECT_EQ(passes, 0);
}

TEST_F(MainWindowTest, CloseRequestEndsTheLoop)
{
    window.Loop().Post([&] { window.HandleWindowEvent(WindowEvent{WindowEvent::Close}); });
    EXPECT_EQ(window.RunMessageLoop(), 0);
}
