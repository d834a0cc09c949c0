// Frame time with 20 dice rolling on the OpenGL device (run under Xvfb, llvmpipe): the whole
// frame with the dice pass and the dice stepped a frame's worth, against the same frame without
// dice; and a throw of three dice in a chat-sized corner, the whole frame against only the
// rectangles of the moving dice (where they were and where they are).
#include "chat/DiceRenderer.h"
#include "chat/DieBody.h"
#include "chat/DieOwner.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/Window.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/RenderFrame.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace
{
// kWidth and kHeight size both the window and the device; kDice is the number of dice in the large
// scene, spread over the die types by i % kDieTypeCount in Scene.
constexpr int kWidth = 1024, kHeight = 768, kDice = 20;
// Physics steps in a frame of about 1/60 s.
constexpr int kStepsPerFrame = 3;

// Owns a set of dice bodies and is their owner callback. Step advances every die that is not
// resting, List copies what CDiceRenderer needs to draw them, and a die that settles is rethrown
// at once.
class CRollingDice : public IDieOwner
{
public:
    explicit CRollingDice(const DieArea& area) : m_area(area) {}
    DieArea GetThrowArea() const override { return m_area; }
    // Dice are viewed over exactly the area they are thrown in.
    DieArea GetViewArea() const override { return GetThrowArea(); }
    // A die that settles is thrown again, so all of them keep rolling.
    void DieSettled(CDieBody& die, int) override { Throw(die); }

    void Add(int type)
    {
        auto die = std::make_unique<CDieBody>(*this);
        // Alpha is forced opaque and the low 24 bits come from m_random. Because the seed is
        // fixed, the colours, places and throws repeat from run to run.
        die->Setup(type, 0xFF000000u | (m_random() & 0xFFFFFF), 1);
        // The start point is kept 2 units inside each edge. For the large area, x lies between -16
        // and 16 and y between -11 and 11.
        die->MoveTo(Between(m_area.xmin + 2, m_area.xmax - 2), Between(m_area.ymin + 2, m_area.ymax - 2), -4.0f);
        Throw(*die);
        m_dice.push_back(std::move(die));
    }

    void Step()
    {
        // Each call is one frame, so each die that is not resting is stepped kStepsPerFrame times
        // by CDieBody::kStepTime; resting dice are skipped.
        for (int i = 0; i < kStepsPerFrame; ++i)
            for (auto& die : m_dice)
                if (!die->IsResting())
                    die->Step(CDieBody::kStepTime);
    }

    // Built fresh on each call, with one entry per die in m_dice order.
    std::vector<SDieDraw> List() const
    {
        std::vector<SDieDraw> list;
        for (const auto& die : m_dice)
            list.push_back(SDieDraw{die->GetType(), die->GetWorldMatrix(), die->GetCentre(), die->GetColour(),
                                    die->GetColourFlags()});
        return list;
    }

private:
    // Every call draws from the shared m_random, so the order of calls in Add and Throw fixes
    // which values each die gets.
    float Between(float low, float high)
    {
        return std::uniform_real_distribution<float>(low, high)(m_random);
    }
    void Throw(CDieBody& die)
    {
        // Rolling is set and the resting state is cleared before the launch; Step skips dice that
        // report IsResting, so without this a rethrown die would not move.
        die.SetRolling(true);
        die.ClearResting();
        // The first two launch components are each drawn from [-0.5, 0.5); the third is always
        // -0.3.
        die.Launch(Between(-0.5f, 0.5f), Between(-0.5f, 0.5f), -0.3f, CDieBody::LaunchRoll);
    }

    DieArea m_area;
    std::mt19937 m_random{11};
    std::vector<std::unique_ptr<CDieBody>> m_dice;
};

// Built once by TheScene. ready stays false if the window or the device fails, and then every
// benchmark skips.
struct Scene
{
    qv::Window window;
    std::unique_ptr<CDiceRenderer> renderer;
    CRollingDice dice{DieArea{-18.0f, 18.0f, -13.0f, 13.0f}};
    // About the chat window's place in the sample ruleset: the left third, lower half.
    CRollingDice few{DieArea{-18.0f, -7.0f, -13.0f, 0.0f}};
    bool ready = false;

    Scene()
    {
        std::string error;
        // A failed window leaves ready false; the error text is not used.
        if (!window.Create("DiceRenderBench", kWidth, kHeight, true, &error))
            return;
        // Initialize returns nonzero on failure; the lambda makes the OpenGL device on this
        // window.
        if (CDXCore::Instance().Initialize([&](const CDXCore::PresentParameters&)
                                           { return qv::gfx::CreateGlDevice(window); },
                                           kWidth, kHeight) != 0)
            return;
        renderer = std::make_unique<CDiceRenderer>(*CDXCore::Instance().Device());
        // Called once before any Render call.
        renderer->RestoreDevice();
        for (int i = 0; i < kDice; ++i)
            dice.Add(i % kDieTypeCount);
        for (int i = 0; i < 3; ++i)
            few.Add(DieTypeD6);
        ready = true;
    }
    // Layers are cleared first so that no Dice layer lambda still refers to this scene; the
    // renderer goes before the device it was made on.
    ~Scene()
    {
        CFrameLayers::Instance().Clear();
        renderer.reset();
        CDXCore::Instance().ReleaseDevice();
    }
};

Scene& TheScene()
{
    // Constructed on the first benchmark that calls it and shared by all four.
    static Scene scene;
    return scene;
}

void Run(benchmark::State& state, bool withDice)
{
    Scene& scene = TheScene();
    if (!scene.ready)
    {
        state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
        return;
    }
    // Both variants install a Dice layer; without dice the lambda draws nothing, so the two differ
    // only in stepping and drawing the dice.
    CFrameLayers::Instance().Set(FrameLayer::Dice, [&scene, withDice](CGraphics&) {
        if (withDice)
            scene.renderer->Render(scene.dice.List(), true);
    });
    for (auto _ : state)
    {
        if (withDice)
            scene.dice.Step();
        // A null rectangle marks the whole frame dirty, so every iteration redraws all of it.
        CDXCore::Instance().Invalidate(nullptr);
        benchmark::DoNotOptimize(RenderFrame());
    }
    // Removed so that later benchmarks do not draw these dice.
    CFrameLayers::Instance().Set(FrameLayer::Dice, nullptr);
    // kIsRate divides the iteration count by elapsed seconds, giving frames per second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Three dice rolling; dirtyOnly redraws the rectangles of the moving dice, else the whole frame.
void RunFew(benchmark::State& state, bool dirtyOnly)
{
    Scene& scene = TheScene();
    if (!scene.ready)
    {
        state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
        return;
    }
    CFrameLayers::Instance().Set(FrameLayer::Dice,
                                 [&scene](CGraphics&) { scene.renderer->Render(scene.few.List(), true); });
    // Empty on the first iteration, so only the current rectangles are invalidated then.
    std::vector<RECT> last;
    long long pixels = 0;
    for (auto _ : state)
    {
        scene.few.Step();
        std::vector<RECT> now;
        for (const SDieDraw& die : scene.few.List())
            now.push_back(CDiceRenderer::DirtyRect(scene.renderer->Camera().Project(die.centre)));
        if (dirtyOnly)
            for (const std::vector<RECT>* list : {&last, &now})
                for (const RECT& rect : *list)
                    CDXCore::Instance().Invalidate(&rect);
        else
            CDXCore::Instance().Invalidate(nullptr);
        const RECT dirty = CDXCore::Instance().DirtyRect();
        // The area the core will redraw, counted in pixels and averaged per iteration below.
        pixels += static_cast<long long>(dirty.Width()) * dirty.Height();
        last = std::move(now);
        benchmark::DoNotOptimize(RenderFrame());
    }
    CFrameLayers::Instance().Set(FrameLayer::Dice, nullptr);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // std::max with 1 avoids a division by zero when no iteration ran.
    state.counters["pixels"] = double(pixels) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_FrameWithoutDice(benchmark::State& state)
{
    Run(state, false);
}
void BM_FrameWith20DiceRolling(benchmark::State& state)
{
    Run(state, true);
}
void BM_ThreeDiceWholeFrame(benchmark::State& state)
{
    RunFew(state, false);
}
void BM_ThreeDiceTheirRectangles(benchmark::State& state)
{
    RunFew(state, true);
}
} // namespace

// UseRealTime reports wall time rather than the CPU time of the benchmark thread.
BENCHMARK(BM_ThreeDiceWholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreeDiceTheirRectangles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWithoutDice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWith20DiceRolling)->Unit(benchmark::kMillisecond)->UseRealTime();
