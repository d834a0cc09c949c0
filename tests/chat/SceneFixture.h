// A scene over a test ruleset with the six tray dice and custom dice: a fake clock, a seeded
// source, the results and the sent throws recorded.
#pragma once

#include "chat/DiceResultSink.h"
#include "chat/DiceThrowSender.h"
#include "chat/DieShapeReaders.h"
#include "chat/Scene.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "tests/ruleset/RulesetHarness.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qvtest
{
// The dice of the test ruleset: every tray die at a place of its own, a fudge die on the d6 and a
// coin on the d4.
inline std::string DiceRuleset()
{
    return "<root><die name='d20'><position>100,-60</position></die><die "
           "name='d12'><position>200,-60</position></die>"
           "<die name='d10'><position>300,-60</position></die><die "
           "name='d8'><position>400,-60</position></die>"
           "<die name='d6'><position>-80,-60</position></die><die "
           "name='d4'><position>500,-60</position></die>"
           "<die name='d100'/>"
           "<customdie name='fudge'><model>d6</model><menuicon>fudgeicon</menuicon><script>"
           "local faces = {-1, -1, 0, 0, 1, 1} function onValue(v) return faces[v] end</script></customdie>"
           "<customdie name='coin'><model>d4</model><script>function onValue(v) return v % 2 end</script>"
           "</customdie></root>";
}

class CRecordingSink : public IDiceResultSink
{
public:
    void OnDiceLanded(const std::vector<DiceResult>& results, std::unique_ptr<CDragDropToken> data) override
    {
        landed.push_back(results);
        carried.push_back(std::move(data));
        if (then)
            then();
    }
    std::vector<std::vector<DiceResult>> landed;
    // The drag data each throw carried (null when none).
    std::vector<std::unique_ptr<CDragDropToken>> carried;
    std::function<void()> then;
};

class CRecordingThrowSender : public IDiceThrowSender
{
public:
    void SendThrow(const std::vector<uint8_t>& payload) override { sent.push_back(payload); }
    std::vector<std::vector<uint8_t>> sent;
};

// One user's scene.
struct SSceneUser
{
    SSceneUser(const CAssetMap& shapes, uint32_t seed) : random(seed), scene(clock, random)
    {
        clock.Set(1ull << 40); // far from zero: the time is 64-bit
        scene.Dice().SetShapes(shapes);
        scene.Dice().SetResultSink(&sink);
        scene.Dice().SetThrowSender(&sender);
        scene.SetViewport(1024, 800);
        scene.Dice().SetThrowScreenRect(200, 150, 800, 600);
        scene.Initialize(false);
    }
    // One frame of 16 ms.
    void Frame()
    {
        clock.Advance(16);
        scene.Step();
    }
    // Puts the named dice into the hand and throws them at one point, as a script's throw does.
    void Throw(const std::vector<std::string>& names, int x = 500, int y = 400)
    {
        for (const std::string& name : names)
            scene.AddDie(x, y, name);
        scene.HandleMouse(x, y, CScene::ActionPress, false);
        scene.HandleMouse(x, y, CScene::ActionReleaseWithResults, false);
    }
    qv::CFakeClock clock;
    qv::CRandom random;
    CScene scene;
    CRecordingSink sink;
    CRecordingThrowSender sender;
};

class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallDieShapeReaders(harness.loader);
        harness.RulesetFile("base.xml", DiceRuleset());
        ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    }
    std::unique_ptr<SSceneUser> User(uint32_t seed)
    {
        return std::make_unique<SSceneUser>(harness.assets.DieShapes(), seed);
    }
    CRulesetHarness harness;
};
} // namespace qvtest
