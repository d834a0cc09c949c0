// The device holder: the dirty rectangle, device objects, creation failures, and the
// recovery after a lost device, driven through the frame render on the recording device.
#include "app/ProgramState.h"
#include "render/Bitmap.h"
#include "render/DXObject.h"
#include "render/Graphics.h"
#include "render/RenderFrame.h"
#include "tests/render/RenderFixtures.h"

#include <cstring>

using qv::gfx::Rect;

namespace
{
// A render-target owner in the manner of the chat window: it redraws its target after a
// reset, in the frame.
class TargetOwner : public CDXObject
{
public:
    // Registering lets the core tell this owner about device loss and reset. The 16 by 8 render
    // target it makes registers itself.
    explicit TargetOwner(uint32_t colour) : m_colour(colour)
    {
        CDXCore::RegisterObject(this);
        target.CreateRenderTarget(16, 8);
    }
    ~TargetOwner() override { CDXCore::UnregisterObject(this); }
    // The reset only marks the target. The drawing waits for Redraw inside a frame.
    void OnDeviceReset() override { stale = true; }
    // Clears the target to the owner's colour once after each reset, and skips the drawing while
    // the target has no context.
    void Redraw()
    {
        if (!stale)
            return;
        if (CGraphics* g = target.GetGraphics())
        {
            g->BeginDraw();
            g->Clear(m_colour);
            g->EndDraw();
            target.ReleaseGraphics();
        }
        stale = false;
    }
    uint32_t TopLeft()
    {
        uint8_t p[4] = {};
        // If the target cannot be locked, the result is 0.
        if (target.Lock(nullptr))
        {
            target.GetPixel(p, 0, 0, true);
            target.Unlock();
        }
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    CBitmap target;
    bool stale = true;

private:
    uint32_t m_colour;
};

// Each present is recorded once, so the count shows how many frames reached the screen.
int CountPresents(qv::gfx::RecordingDevice* device)
{
    return static_cast<int>(device->Presents().size());
}
} // namespace

TEST_F(RecordingCoreTest, InvalidationsUniteUntilTheFrameTakesThem)
{
    struct Case
    {
        std::vector<Rect> adds;
        bool whole; // a null invalidation after the rectangles
        Rect expected;
    } cases[] = {
        {{{10, 10, 20, 20}, {30, 5, 40, 15}}, false, {10, 5, 40, 20}},
        {{{-5, -7, 10, 10}}, false, {0, 0, 10, 10}},           // left and top raised to 0 only
        {{{300, 200, 400, 300}}, false, {300, 200, 400, 300}}, // right and bottom not limited
        {{{5, 5, 5, 50}, {1, 2, 3, 4}}, false, {1, 2, 3, 4}},  // an empty rectangle adds nothing
        {{{1, 1, 2, 2}}, true, {0, 0, kWidth, kHeight}},       // null replaces with the client area
    };
    CDXCore& core = CDXCore::Instance();
    // Each case starts from an empty dirty rectangle, because the previous case's TakeDirtyRect
    // emptied it. Adding {10,10,20,20} and {30,5,40,15} unites them into {10,5,40,20}.
    for (const Case& c : cases)
    {
        for (const Rect& r : c.adds)
            core.Invalidate(&r);
        if (c.whole)
            core.Invalidate(nullptr);
        // Taking the rectangle hands it over and empties it, so the next frame starts clean.
        EXPECT_EQ(core.TakeDirtyRect(), c.expected);
        EXPECT_TRUE(core.DirtyRect().IsEmpty());
    }
}

TEST_F(RecordingCoreTest, SeveralInvalidationsGiveOneFramePresentingTheirUnion)
{
    CDXCore& core = CDXCore::Instance();
    // RenderFrame returns 1 for a frame drawn and presented and 0 when there was nothing to draw.
    EXPECT_EQ(RenderFrame(), 0); // nothing dirty, nothing drawn
    Rect a{10, 20, 30, 40}, b{100, 5, 120, 25}, c{50, 50, 60, 60};
    core.Invalidate(&a);
    core.Invalidate(&b);
    core.Invalidate(&c);
    EXPECT_EQ(RenderFrame(), 1);
    EXPECT_EQ(RenderFrame(), 0);
    ASSERT_EQ(recorder->Presents().size(), 1u);
    // Three rectangles give one present of their union: left 10, top 5, right 120, bottom 60.
    EXPECT_EQ(recorder->Presents()[0], (Rect{10, 5, 120, 60}));
    // The clear of the frame reached only that rectangle.
    for (const auto& call : recorder->Calls())
    {
        if (call.op == qv::gfx::RecordingDevice::Op::Clear && call.flagA)
        {
            EXPECT_EQ(call.rect, (Rect{10, 5, 120, 60}));
        }
    }
}

TEST_F(RecordingCoreTest, LayersRunInOrderAndTheirRulesHold)
{
    std::vector<std::string> order;
    CFrameLayers& layers = CFrameLayers::Instance();
    const std::pair<FrameLayer, const char*> names[] = {
        {FrameLayer::HotKeyBar, "hotkeys"},     {FrameLayer::Desktop, "desktop"},
        {FrameLayer::FloatingTokens, "tokens"}, {FrameLayer::Windows, "windows"},
        {FrameLayer::DieBox, "diebox"},         {FrameLayer::Dice, "dice"},
        {FrameLayer::Tooltip, "tooltip"},       {FrameLayer::DragImage, "drag"},
        {FrameLayer::RadialMenu, "radial"},
    };
    bool depthDuringDice = false, dirtySeen = false;
    // Each layer records its name when run. The dice layer also notes whether depth testing was
    // on.
    for (const auto& entry : names)
        layers.Set(entry.first,
                   [&, layer = entry.first, name = std::string(entry.second)](CGraphics& g)
                   {
                       order.push_back(name);
                       if (layer == FrameLayer::Dice)
                           depthDuringDice = recorder->DepthTest();
                       // This is overwritten by each layer, so the check at the end sees the last
                       // layer run. After a null invalidation that layer should see the whole
                       // client area as dirty.
                       dirtySeen = g.GetDirtyRect() == Rect{0, 0, kWidth, kHeight};
                   });
    struct Case
    {
        int mode;
        bool modal;
        std::vector<std::string> expected;
    } cases[] = {
        {ModeHost,
         false,
         {"hotkeys", "desktop", "tokens", "windows", "diebox", "dice", "tooltip", "drag", "radial"}},
        {ModeLocal, false, {"desktop", "tokens", "windows", "diebox", "dice", "tooltip", "drag", "radial"}},
        {ModeClient,
         true,
         {"hotkeys", "desktop", "tokens", "windows", "diebox", "tooltip", "drag", "radial"}},
    };
    int savedMode = ProgramMode;
    for (const Case& c : cases)
    {
        ProgramMode = c.mode;
        // ModeLocal leaves out the hot-key bar, and a pinned modal leaves out the dice. Every
        // other layer runs in the same fixed order.
        layers.SetModalPinned([&] { return c.modal; });
        order.clear();
        CDXCore::Instance().Invalidate(nullptr);
        EXPECT_EQ(RenderFrame(), 1);
        EXPECT_EQ(order, c.expected);
        EXPECT_FALSE(recorder->DepthTest()); // 2D drawing runs without depth testing
    }
    // The program mode is global, so it is restored for the tests that follow.
    ProgramMode = savedMode;
    EXPECT_TRUE(depthDuringDice);
    EXPECT_TRUE(dirtySeen);
}

TEST_F(RecordingCoreTest, LostDeviceRecoversAndRenderTargetsComeBackPoisonedThenRedrawn)
{
    TargetOwner owner(0xFF00FF00);
    // The owner redraws from the windows layer, as the owning window would during a frame.
    CFrameLayers::Instance().Set(FrameLayer::Windows, [&](CGraphics&) { owner.Redraw(); });
    CDXCore& core = CDXCore::Instance();
    core.Invalidate(nullptr);
    ASSERT_EQ(RenderFrame(), 1);
    EXPECT_EQ(owner.TopLeft(), 0xFF00FF00u);
    EXPECT_EQ(recorder->LiveRenderTargets(), 1);

    // Render targets made after the loss start in this colour, so the test can see whether they
    // were redrawn.
    recorder->SetPoisonColour(0xFFFF00FFu);
    recorder->ForceLostAtNextPresent();
    core.Invalidate(nullptr);
    ASSERT_EQ(RenderFrame(), 1); // drawn, then lost at present: the recovery ran
    EXPECT_FALSE(core.IsResetting());
    EXPECT_EQ(recorder->LiveRenderTargets(), 1);
    EXPECT_EQ(owner.target.GetWidth(), 16);
    // After recovery the target exists again at its size but holds the fill colour until redrawn.
    EXPECT_EQ(owner.TopLeft(), 0xFFFF00FFu); // a fresh target: its old contents are gone
    // Recovery marks the whole client area dirty, so the next frame redraws everything.
    EXPECT_EQ(core.DirtyRect(), (Rect{0, 0, kWidth, kHeight}));
    // The next frame runs the windows layer, whose Redraw sees the flag set by OnDeviceReset.
    EXPECT_EQ(RenderFrame(), 1); // the owner redraws in the next frame
    EXPECT_EQ(owner.TopLeft(), 0xFF00FF00u);
}

TEST_F(RecordingCoreTest, FailedResetSuppressesFramesUntilALaterOneSucceeds)
{
    TargetOwner owner(0xFF0000FF);
    CDXCore& core = CDXCore::Instance();
    // Two failures are queued: the reset after the lost present, and the later HandleDeviceLost.
    recorder->FailNextResets(2);
    recorder->ForceLostAtNextPresent();
    core.Invalidate(nullptr);
    ASSERT_EQ(RenderFrame(), 1);
    EXPECT_TRUE(core.IsResetting());
    // The targets were released before the failed reset and are not recreated until a reset
    // succeeds.
    EXPECT_EQ(recorder->LiveRenderTargets(), 0); // released before the reset, not yet back
    Rect r{0, 0, 10, 10};
    core.Invalidate(&r);
    int presents = CountPresents(recorder);
    // While a reset is pending, frames draw nothing and present nothing, even with a dirty
    // rectangle.
    EXPECT_EQ(RenderFrame(), 0);
    core.HandleDeviceLost(); // the chat's reset command: fails once more
    EXPECT_TRUE(core.IsResetting());
    EXPECT_EQ(RenderFrame(), 0);
    EXPECT_EQ(CountPresents(recorder), presents);

    // The third reset attempt has no failure queued, so the resize restores the device and its
    // target.
    core.Resize(400, 300); // a size change tries again and succeeds
    EXPECT_FALSE(core.IsResetting());
    EXPECT_EQ(recorder->BackBufferWidth(), 400);
    EXPECT_EQ(recorder->LiveRenderTargets(), 1);
    ASSERT_EQ(RenderFrame(), 1);
    // The recovery marks the whole new 400 by 300 client area dirty.
    EXPECT_EQ(recorder->Presents().back(), (Rect{0, 0, 400, 300})); // the whole client area
}

TEST_F(RecordingCoreTest, ResizeToNothingIsIgnored)
{
    CDXCore& core = CDXCore::Instance();
    // Sizes of zero or below leave the back buffer and client size as they were and start no
    // reset.
    core.Resize(0, 0);
    core.Resize(-3, 50);
    EXPECT_EQ(recorder->BackBufferWidth(), kWidth);
    EXPECT_EQ(core.ClientWidth(), kWidth);
    EXPECT_FALSE(core.IsResetting());
}

TEST_F(RecordingCoreTest, ObjectsRegisterOnceAndLeaveWhenDestroyed)
{
    CDXCore& core = CDXCore::Instance();
    size_t before = core.ObjectCount();
    {
        CBitmap bitmap; // registers itself
        EXPECT_EQ(core.ObjectCount(), before + 1);
        // Registering an object already registered does not add it twice.
        CDXCore::RegisterObject(&bitmap);
        EXPECT_EQ(core.ObjectCount(), before + 1);
        // A context built without a size does not register with the core.
        CGraphics measuring; // a measuring context does not register
        EXPECT_EQ(core.ObjectCount(), before + 1);
    }
    // Leaving the scope destroys both objects, and the bitmap unregisters on destruction.
    EXPECT_EQ(core.ObjectCount(), before);
}

TEST(DXCoreCreation, FailuresShowTheBoxAndReturnTheirCode)
{
    struct Case
    {
        int failure;
        const char* text;
    } cases[] = {
        {qv::gfx::kCreateNoGraphics, "Quorvik requires OpenGL 3.3 or newer."},
        {qv::gfx::kCreateNoContext, "Quorvik requires OpenGL 3.3 or newer."},
        {qv::gfx::kCreateNoDisplayMode, "Could not read the display mode!"},
        {qv::gfx::kCreateNoFormat, "The graphics device does not offer the needed formats! Error code 502"},
        {qv::gfx::kCreateFailed, "Could not create the graphics device!"},
    };
    for (const Case& c : cases)
    {
        qvtest::ScopedMessageBoxes boxes;
        // The factory never makes a device. It reports only the failure and a detail code, so
        // Initialize must show the box and return that code.
        int result = CDXCore::Instance().Initialize(
            [&](const CDXCore::PresentParameters&)
            {
                qv::gfx::DeviceCreation made;
                made.failure = c.failure;
                made.detailCode = 0x502;
                return made;
            },
            640, 480);
        EXPECT_EQ(result, c.failure);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Could not initialize DirectX");
        // rfind with position 0 is a starts-with test. The detail code 0x502 appears as "502", so
        // it is written in hexadecimal.
        EXPECT_EQ(boxes.Boxes()[0].text.rfind(c.text, 0), 0u) << boxes.Boxes()[0].text;
        EXPECT_EQ(CDXCore::Instance().Device(), nullptr);
    }
}

TEST(DXCoreCreation, FullScreenAsksForTheFixedBackBuffer)
{
    CDXCore& core = CDXCore::Instance();
    // In full screen the back buffer is a fixed 1024 by 768 whatever client size is passed, here
    // 1280 by 1024.
    core.SetFullScreen(true);
    CDXCore::PresentParameters seen;
    core.Initialize(
        [&](const CDXCore::PresentParameters& p)
        {
            seen = p;
            qv::gfx::DeviceCreation made;
            made.device = std::make_unique<qv::gfx::RecordingDevice>(p.backBufferWidth, p.backBufferHeight);
            return made;
        },
        1280, 1024);
    core.SetFullScreen(false);
    EXPECT_EQ(seen.backBufferWidth, 1024);
    EXPECT_EQ(seen.backBufferHeight, 768);
    EXPECT_TRUE(seen.fullScreen);
    // Presenting in full screen shows the whole back buffer.
    auto* device = static_cast<qv::gfx::RecordingDevice*>(core.Device());
    core.SetFullScreen(true);
    Rect r{5, 5, 10, 10};
    core.Invalidate(&r);
    EXPECT_EQ(RenderFrame(), 1);
    core.SetFullScreen(false);
    // A small invalidation still presents the whole back buffer in full screen.
    EXPECT_EQ(device->Presents().back(), (Rect{0, 0, 1024, 768}));
    // This test uses no fixture, so it releases the device itself.
    core.ReleaseDevice();
}

namespace
{
// Built at start-up before the device holder exists, so destroyed after it at exit.
std::unique_ptr<CBitmap> s_lateBitmap;
} // namespace

TEST(DXCoreShutdown, ObjectsDestroyedAfterTheCoreAtExitDoNotFault)
{
    // The threadsafe style runs the block in a freshly started child process, so the exit order
    // there is that of a real program exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exiting with code 0 and any output passes. A fault during the static destruction would give
    // a different exit status.
    EXPECT_EXIT(
        {
            CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(64, 64), 64, 64);
            s_lateBitmap = std::make_unique<CBitmap>();
            s_lateBitmap->CreateRenderTarget(8, 8);
            std::exit(0); // the core goes first, then the bitmap with its texture
        },
        ::testing::ExitedWithCode(0), "");
}
