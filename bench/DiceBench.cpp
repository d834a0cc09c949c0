// Dice physics: steps per second for one die, for twenty, and for the whole scene with twenty
// dice rolling; and a fairness report of how throws settle (steps until rest, face frequencies
// and their chi-square against a fair die).
//
// Run: build/bench/bench/bench_DiceBench [--throws=N] [--die=NAME] [benchmark flags]
// The report after the benchmarks throws each die type (or only the named one) N times, first as
// die bodies from uniformly random orientations, then through the scene's throw path (hand,
// pointer, release, gathered result), with a fixed seed per type (default 100000; 0 skips it).
// --benchmark_filter=none skips the step benchmarks.
#include "chat/DiceResultSink.h"
#include "chat/DieBody.h"
#include "chat/DieShape.h"
#include "chat/Scene.h"
#include "platform/Clock.h"
#include "ruleset/AssetMap.h"
#include "tests/chat/PlainDieShapes.h"
#include "chat/DieOwner.h"
#include "chat/DieSolid.h"
#include "chat/DieType.h"
#include "chat/UniformRotation.h"
#include "platform/Random.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr float kTwoPi = 6.2831853f;

// A dice set stand-in: a throw area about the size of a chat window, the view of a 1024x768 window.
class CBenchOwner : public IDieOwner
{
public:
    DieArea GetThrowArea() const override { return {-8.0f, 8.0f, -6.0f, 6.0f}; }
    DieArea GetViewArea() const override { return {-19.5f, 19.5f, -14.6f, 14.6f}; }
    void DieSettled(CDieBody&, int value) override
    {
        lastValue = value;
        ++settled;
    }
    int lastValue = -1;
    long settled = 0;
};

// One throw as the dice set makes it (picked up, turned, moved to the hand, let go with a velocity),
// with a random start: a uniformly random orientation, a random point of the throw area at hand
// height, and a roll in a random direction at 0.1 to 0.8 units per step (a flick of the pointer at
// 200 to 1600 pixels per second).
void Throw(CDieBody& die, qv::CRandom& random)
{
    die.SetSelected(true);
    die.SetSettled(false);
    die.SetRolling(true);
    die.SetRotationMatrix(UniformRotation(random));
    die.RebuildParticles();
    die.UpdateOrientation();
    die.MoveTo(-6.0f + 12.0f * random.NextUnit(), -4.0f + 8.0f * random.NextUnit(), -5.0f);
    const float direction = random.NextUnit() * kTwoPi;
    const float speed = 0.1f + 0.7f * random.NextUnit();
    die.ClampCentre();
    die.RebuildParticles();
    die.ClearVelocities();
    die.Launch(std::cos(direction) * speed, std::sin(direction) * speed, 0.0f, CDieBody::LaunchRoll);
    die.SetSelected(false);
}

// Keeps a die rolling: a die that settled is thrown again.
void StepRolling(CDieBody& die, CBenchOwner& owner, long& settledSeen, qv::CRandom& random)
{
    die.Step(CDieBody::kStepTime);
    if (owner.settled != settledSeen)
    {
        settledSeen = owner.settled;
        Throw(die, random);
    }
}

void BM_StepOneDie(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    qv::CRandom random(1);
    CBenchOwner owner;
    CDieBody die(owner);
    long settledSeen = 0;
    die.Setup(type, 0xFF70002A, 1);
    Throw(die, random);
    for (auto _ : state)
        StepRolling(die, owner, settledSeen, random);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(GetDieTypeName(type)) + ", items = die steps (re-thrown when settled)");
}
BENCHMARK(BM_StepOneDie)->DenseRange(0, kDieTypeCount - 1);

void BM_StepTwentyDice(benchmark::State& state)
{
    // Twenty dice of every type in turn, stepped together as the dice set steps its list.
    constexpr int kDice = 20;
    qv::CRandom random(2);
    std::vector<std::unique_ptr<CBenchOwner>> owners;
    std::vector<std::unique_ptr<CDieBody>> dice;
    std::vector<long> settledSeen(kDice, 0);
    for (int i = 0; i < kDice; ++i)
    {
        owners.push_back(std::make_unique<CBenchOwner>());
        dice.push_back(std::make_unique<CDieBody>(*owners.back()));
        dice.back()->Setup(i % kDieTypeCount, 0xFF70002A, 1);
        Throw(*dice.back(), random);
    }
    for (auto _ : state)
        for (int i = 0; i < kDice; ++i)
            StepRolling(*dice[i], *owners[i], settledSeen[i], random);
    state.SetItemsProcessed(state.iterations() * kDice);
    state.counters["set_steps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("items = die steps");
}
BENCHMARK(BM_StepTwentyDice);

// The seven plain dice as a ruleset defines them, for throws through the scene.
struct SBenchShapes
{
    SBenchShapes() { qvtest::RegisterPlainDieShapes(map); }
    CAssetMap map;
};

// A scene with a chat window's throw area on a 1024x800 client area, on a fake clock.
class CSceneThrower : public IDiceResultSink
{
public:
    explicit CSceneThrower(uint32_t seed) : random(seed), scene(clock, random)
    {
        scene.Dice().SetShapes(shapes.map);
        scene.Dice().SetResultSink(this);
        scene.SetViewport(1024, 800);
        scene.Dice().SetThrowScreenRect(200, 150, 800, 600);
        scene.Initialize(false);
        scene.Step(); // starts the clock
    }
    void OnDiceLanded(const std::vector<DiceResult>& results, std::unique_ptr<CDragDropToken>) override
    {
        landed = results;
        ++landings;
    }
    // Takes the dice into the hand over the throw area, moves the pointer for 0.1 s in a random
    // direction at 200 to 1600 pixels per second and lets go there.
    void Throw(const std::vector<std::string>& names, qv::CRandom& pointer)
    {
        const float direction = pointer.NextUnit() * kTwoPi;
        const float speed = 200.0f + 1400.0f * pointer.NextUnit();
        float x = 350.0f + 300.0f * pointer.NextUnit(), y = 300.0f + 150.0f * pointer.NextUnit();
        for (const std::string& name : names)
            scene.AddDie(static_cast<int>(x), static_cast<int>(y), name);
        scene.HandleMouse(static_cast<int>(x), static_cast<int>(y), CScene::ActionPress, false);
        for (int frame = 0; frame < 7; ++frame)
        {
            x += std::cos(direction) * speed * 0.016f;
            y -= std::sin(direction) * speed * 0.016f;
            scene.HandleMouse(static_cast<int>(x), static_cast<int>(y), CScene::ActionPress, false);
            clock.Advance(16);
            scene.Step();
        }
        scene.HandleMouse(static_cast<int>(x), static_cast<int>(y), CScene::ActionReleaseWithResults, false);
    }
    SBenchShapes shapes;
    qv::CFakeClock clock;
    qv::CRandom random;
    CScene scene;
    std::vector<DiceResult> landed;
    long landings = 0;
};

// The thrown dice of a scene that have not come to rest.
int RollingDice(const CScene& scene)
{
    int rolling = 0;
    const auto& dice = scene.Dice().Dice();
    for (size_t i = CDiceSet::kTrayDice; i < dice.size(); ++i)
        rolling += dice[i].body->IsResting() ? 0 : 1;
    return rolling;
}

void BM_SceneStepTwentyDice(benchmark::State& state)
{
    // Twenty dice of every type thrown from one hand; as soon as the first of them comes to rest
    // a new scene throws twenty more (untimed), so every timed step has twenty dice rolling. Each
    // item is one step of the whole scene (the tray dice included).
    constexpr int kDice = 20;
    qv::CRandom pointer(4);
    std::vector<std::string> hand;
    for (int i = 0; i < kDice; ++i)
        hand.push_back(GetDieTypeName(i % kDieTypeCount));
    uint32_t seed = 3;
    auto thrower = std::make_unique<CSceneThrower>(seed);
    thrower->Throw(hand, pointer);
    long throws = 1;
    for (auto _ : state)
    {
        thrower->scene.Dice().Step(CDieBody::kStepTime);
        if (RollingDice(thrower->scene) < kDice)
        {
            state.PauseTiming();
            thrower = std::make_unique<CSceneThrower>(++seed);
            thrower->Throw(hand, pointer);
            ++throws;
            state.ResumeTiming();
        }
    }
    state.counters["scene_steps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["throws"] = static_cast<double>(throws);
    state.SetLabel("20 dice rolling in every timed step");
}
BENCHMARK(BM_SceneStepTwentyDice);

// The probability that a fair die gives a chi-square at least this large: Q(df/2, chi/2).
double UpperRegularizedGamma(double a, double x)
{
    if (x <= 0.0)
        return 1.0;
    const double front = std::exp(-x + a * std::log(x) - std::lgamma(a));
    if (x < a + 1.0)
    {
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 1000 && term > sum * 1e-16; ++n)
        {
            term *= x / (a + n);
            sum += term;
        }
        return 1.0 - front * sum;
    }
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 1000; ++i)
    {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        d = std::fabs(d) < tiny ? tiny : d;
        c = b + an / c;
        c = std::fabs(c) < tiny ? tiny : c;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-16)
            break;
    }
    return front * h;
}

// One throw's outcome: the value reported and the steps until it was.
struct ThrowOutcome
{
    int value;
    int steps;
};

// Throws a die of a type; made once per type with that type's seed.
using ThrowRunner = std::function<ThrowOutcome()>;
using RunnerFactory = std::function<ThrowRunner(int type)>;

// Throws of a die body alone, as the dice set makes them.
ThrowRunner BodyThrows(int type)
{
    auto random = std::make_shared<qv::CRandom>(1000u + static_cast<uint32_t>(type));
    return [type, random] {
        CBenchOwner owner;
        CDieBody die(owner);
        die.Setup(type, 0xFF70002A, 1);
        Throw(die, *random);
        int n = 0;
        while (!owner.settled)
        {
            die.Step(CDieBody::kStepTime);
            ++n;
        }
        return ThrowOutcome{owner.lastValue, n};
    };
}

// Throws through the scene: the die taken into the hand, the pointer flicked, the result
// gathered from the scene's report.
ThrowRunner SceneThrows(int type)
{
    auto thrower = std::make_shared<CSceneThrower>(3000u + static_cast<uint32_t>(type));
    auto pointer = std::make_shared<qv::CRandom>(4000u + static_cast<uint32_t>(type));
    return [type, thrower, pointer] {
        const long before = thrower->landings;
        thrower->Throw({GetDieTypeName(type)}, *pointer);
        int n = 0;
        while (thrower->landings == before)
        {
            thrower->scene.Dice().Step(CDieBody::kStepTime);
            ++n;
        }
        return ThrowOutcome{thrower->landed.at(0).value, n};
    };
}

void ReportThrowStatistics(int throws, int onlyType, const char* path, const RunnerFactory& runners)
{
    std::printf("\n%s: throws per die type: %d\n", path, throws);
    std::printf("%-5s %9s %5s %6s %7s %9s %3s %10s  %s\n", "die", "mean", "p99", "max", "limit", "chi2", "df",
                "p(fair)", "face: count");
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        if (onlyType >= 0 && type != onlyType)
            continue;
        const DieSolid& solid = *FindDieSolid(type);
        // The program's source: the value of an unclear face (and the body path's renumbering).
        qv::SeedRandom(2000u + static_cast<uint32_t>(type));
        ThrowRunner run = runners(type);
        std::map<int, long> counts;
        std::vector<int> steps;
        steps.reserve(throws);
        int limited = 0;
        for (int t = 0; t < throws; ++t)
        {
            const ThrowOutcome outcome = run();
            steps.push_back(outcome.steps);
            limited += outcome.steps > CDieBody::kMaxRestChecks;
            ++counts[outcome.value];
        }
        std::sort(steps.begin(), steps.end());
        double mean = 0.0;
        for (int n : steps)
            mean += n;
        mean /= throws;
        const int p99 =
            steps[std::min<size_t>(steps.size() - 1, static_cast<size_t>(std::ceil(0.99 * throws)) - 1)];
        const double expected = static_cast<double>(throws) / solid.faceCount;
        double chi = 0.0;
        for (int f = 0; f < solid.faceCount; ++f)
        {
            const double diff = static_cast<double>(counts[solid.faces[f].value]) - expected;
            chi += diff * diff / expected;
        }
        const int df = solid.faceCount - 1;
        const double p = UpperRegularizedGamma(df / 2.0, chi / 2.0);
        std::printf("%-5s %9.1f %5d %6d %7d %9.1f %3d %10.2g  ", GetDieTypeName(type), mean, p99,
                    steps.back(), limited, chi, df, p);
        for (int f = 0; f < solid.faceCount; ++f)
            std::printf("%d:%ld ", solid.faces[f].value, counts[solid.faces[f].value]);
        std::printf("%s\n", p < 0.01 ? " BIASED (p < 0.01)" : "");
    }
    std::printf("(steps of %.3f s until the die reported; limit = throws that reached the %d-check limit)\n",
                CDieBody::kStepTime, CDieBody::kMaxRestChecks);
}
} // namespace

int main(int argc, char** argv)
{
    int throws = 100000;
    int onlyType = -1;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--throws=", 9) == 0)
            throws = std::max(0, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--die=", 6) == 0)
            onlyType = GetDieTypeIndex(argv[i] + 6);
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (throws > 0)
    {
        ReportThrowStatistics(throws, onlyType,
                              "Die bodies (uniformly random orientation, random point of the throw area at z = -5, "
                              "roll in a random direction at 0.1..0.8 units/step)",
                              BodyThrows);
        ReportThrowStatistics(throws, onlyType,
                              "The scene's throw path (die added to the hand, pointer flicked at 200..1600 px/s "
                              "across the throw area for 0.1 s, released over it with results)",
                              SceneThrows);
    }
    return 0;
}
