// The dice scene: throws replayed by other users exactly, received records checked, results
// gathered after the step, dice that outlive a reload, the clock, and the pick-up turn.
#include "chat/DieBody.h"
#include "chat/DieShape.h"
#include "chat/DieThrowRecord.h"
#include "chat/DieType.h"
#include "tests/chat/SceneFixture.h"

#include <cmath>
#include <cstring>
#include <map>

namespace
{
using qvtest::SceneTest;
using qvtest::SSceneUser;

bool SameMatrix(const glm::mat4& a, const glm::mat4& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const CDieBody& DieAt(const SSceneUser& user, size_t index)
{
    return *user.scene.Dice().Dice()[index].body;
}

// Steps until the user's throw has reported, or a generous limit.
void StepUntilLanded(SSceneUser& user, size_t landings = 1)
{
    for (int frame = 0; frame < 10000 && user.sink.landed.size() < landings; ++frame)
        user.Frame();
}

// The payload of one valid one-die throw, as another user's program sent it.
std::vector<uint8_t> OneDieThrow(SSceneUser& user)
{
    user.Throw({"d6"});
    EXPECT_EQ(user.sender.sent.size(), 1u);
    return user.sender.sent.back();
}
} // namespace

TEST_F(SceneTest, AThrowReplaysOnAnotherUsersSceneWithTheSameValues)
{
    // Different seeds: the copy must not depend on the receiver's own random draws.
    auto thrower = User(7);
    auto other = User(12345);
    const std::vector<std::string> names = {"d6", "d20", "fudge", "d100", "coin", "d8"};
    thrower->Throw(names);
    ASSERT_EQ(thrower->sender.sent.size(), 1u);
    const std::vector<uint8_t>& payload = thrower->sender.sent[0];
    EXPECT_EQ(payload.size(), names.size() * DieThrowRecord::kSize + kDieThrowAreaSize);
    ASSERT_EQ(other->scene.SpawnThrownDice(payload.data(), static_cast<int>(payload.size())),
              static_cast<int>(names.size()));

    const size_t first = CDiceSet::kTrayDice;
    const glm::mat4 before = DieAt(*thrower, first).GetWorldMatrix();
    std::map<size_t, int> faces; // the receiver's dice as they settle
    for (int frame = 0; frame < 10000 && thrower->sink.landed.empty(); ++frame)
    {
        thrower->Frame();
        other->Frame();
        ASSERT_EQ(thrower->scene.Dice().Dice().size(), other->scene.Dice().Dice().size());
        for (size_t i = first; i < first + names.size(); ++i)
        {
            ASSERT_TRUE(SameMatrix(DieAt(*thrower, i).GetWorldMatrix(), DieAt(*other, i).GetWorldMatrix()))
                << "die " << i << " frame " << frame;
            if (DieAt(*other, i).IsSettled() && !faces.count(i))
                faces[i] = DieAt(*other, i).ReadFaceValue();
        }
    }
    EXPECT_FALSE(SameMatrix(before, DieAt(*thrower, first).GetWorldMatrix())) << "the dice never moved";
    ASSERT_EQ(thrower->sink.landed.size(), 1u);
    ASSERT_EQ(faces.size(), names.size());
    const std::vector<DiceResult>& results = thrower->sink.landed[0];
    ASSERT_EQ(results.size(), names.size());
    const int fudge[] = {-1, -1, 0, 0, 1, 1};
    for (size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(results[i].dieName, names[i]);
        const int face = faces[first + i];
        const int expected = names[i] == "fudge" ? fudge[face - 1] : names[i] == "coin" ? face % 2 : face;
        EXPECT_EQ(results[i].value, expected) << names[i] << " showed " << face;
    }
    // The receiver reports nothing and sends nothing.
    EXPECT_TRUE(other->sink.landed.empty());
    EXPECT_TRUE(other->sender.sent.empty());
}

TEST_F(SceneTest, ReceivedRecordsAreCheckedBeforeAnyDieIsMade)
{
    auto thrower = User(3);
    const std::vector<uint8_t> valid = OneDieThrow(*thrower);
    auto putInt = [](std::vector<uint8_t>& p, int offset, uint32_t v) { std::memcpy(&p[offset], &v, 4); };
    auto putFloat = [](std::vector<uint8_t>& p, int offset, float v) { std::memcpy(&p[offset], &v, 4); };
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int spawned;
    };
    const Case cases[] = {
        {"the sound record", [](std::vector<uint8_t>&) {}, 1},
        {"a die type past d100", [&](std::vector<uint8_t>& p) { putInt(p, 4, 7); }, 0},
        {"a negative die type", [&](std::vector<uint8_t>& p) { putInt(p, 4, 0xFFFFFFFFu); }, 0},
        {"no lead byte", [](std::vector<uint8_t>& p) { p[0] = 0; }, 0},
        {"a renumbering the d6 does not have", [](std::vector<uint8_t>& p) { p[1] = 24; }, 0},
        {"a centre that is not a number", [&](std::vector<uint8_t>& p) { putFloat(p, 84, std::nanf("")); }, 0},
        {"an endless velocity", [&](std::vector<uint8_t>& p) { putFloat(p, 100, INFINITY); }, 0},
        {"a centre out of all reach", [&](std::vector<uint8_t>& p) { putFloat(p, 88, 1e30f); }, 0},
        {"a matrix that stretches", [&](std::vector<uint8_t>& p) { putFloat(p, 20, 2.0f); }, 0},
        {"a matrix with an infinity", [&](std::vector<uint8_t>& p) { putFloat(p, 40, INFINITY); }, 0},
        {"a record cut short", [](std::vector<uint8_t>& p) { p.resize(DieThrowRecord::kSize - 1); }, 0},
        {"a throw area that is not a number",
         [&](std::vector<uint8_t>& p) { putFloat(p, DieThrowRecord::kSize, std::nanf("")); }, 1},
    };
    for (const Case& c : cases)
    {
        auto receiver = User(5);
        std::vector<uint8_t> payload = valid;
        c.damage(payload);
        EXPECT_EQ(receiver->scene.SpawnThrownDice(payload.data(), static_cast<int>(payload.size())), c.spawned)
            << c.what;
        EXPECT_EQ(receiver->scene.Dice().Dice().size(), CDiceSet::kTrayDice + c.spawned) << c.what;
        for (int frame = 0; frame < 600; ++frame)
            receiver->Frame();
        for (const CDiceSet::Die& die : receiver->scene.Dice().Dice())
            for (int i = 0; i < die.body->GetParticleCount(); ++i)
                ASSERT_TRUE(std::isfinite(die.body->GetPosition(i).x)) << c.what;
    }

    // One message carries at most a full hand; the scene holds a bounded number of dice.
    std::vector<uint8_t> many;
    for (int i = 0; i < 40; ++i)
        many.insert(many.end(), valid.begin(), valid.begin() + DieThrowRecord::kSize);
    auto receiver = User(5);
    EXPECT_EQ(receiver->scene.SpawnThrownDice(many.data(), static_cast<int>(many.size())), CDiceSet::kMaxHeldDice);
    for (int i = 0; i < 10; ++i)
        receiver->scene.SpawnThrownDice(many.data(), static_cast<int>(many.size()));
    EXPECT_EQ(receiver->scene.Dice().Dice().size(), static_cast<size_t>(CDiceSet::kMaxLiveDice));
    // A full scene still reads the throw whole: it is passed on to the others all the same.
    EXPECT_EQ(receiver->scene.SpawnThrownDice(many.data(), static_cast<int>(many.size())),
              CDiceSet::kMaxHeldDice);
    EXPECT_EQ(receiver->scene.Dice().Dice().size(), static_cast<size_t>(CDiceSet::kMaxLiveDice));
}

TEST_F(SceneTest, ResultsThatThrowAgainDoNotDisturbTheStep)
{
    // The chat's handler of landed dice may throw again at once: a full hand, while other
    // dice are still rolling.
    auto user = User(11);
    user->sink.then = [&] {
        if (user->sink.landed.size() > 1)
            return;
        std::vector<std::string> hand(CDiceSet::kMaxHeldDice, "fudge");
        user->Throw(hand);
    };
    user->Throw({"d4"});
    user->Throw({"d20", "d12", "d10"});
    StepUntilLanded(*user, 3);
    ASSERT_EQ(user->sink.landed.size(), 3u);
    EXPECT_EQ(user->sink.landed[2].size(), static_cast<size_t>(CDiceSet::kMaxHeldDice));
    for (const DiceResult& result : user->sink.landed[2])
        EXPECT_TRUE(result.value >= -1 && result.value <= 1) << result.value;
}

TEST_F(SceneTest, DiceOutliveAReloadOfTheirShapes)
{
    auto user = User(21);
    user->Throw({"fudge", "d6"});
    for (int frame = 0; frame < 5; ++frame)
        user->Frame();
    // The ruleset goes away while the dice roll: they land without shapes to report to.
    harness.loader.UnloadRuleset();
    StepUntilLanded(*user);
    ASSERT_EQ(user->sink.landed.size(), 1u);
    EXPECT_EQ(user->sink.landed[0][0].dieName, "fudge");
    EXPECT_EQ(user->sink.landed[0][0].value, -1);
    EXPECT_EQ(user->sink.landed[0][1].value, -1);

    // A die the ruleset does not define is never taken into the hand, so nothing is thrown.
    const size_t dice = user->scene.Dice().Dice().size();
    user->Throw({"fudge", "d7"});
    EXPECT_EQ(user->sender.sent.size(), 1u);
    EXPECT_EQ(user->scene.Dice().Dice().size(), dice);
}

TEST_F(SceneTest, ALongPauseAdvancesTheDiceByAQuarterSecondAtMost)
{
    auto paused = User(31);
    auto quick = User(31);
    paused->Throw({"d8"});
    quick->Throw({"d8"});
    paused->Frame();
    quick->Frame();
    paused->clock.Advance(60000);
    paused->scene.Step();
    quick->clock.Advance(250);
    quick->scene.Step();
    ASSERT_EQ(paused->scene.Dice().Dice().size(), CDiceSet::kTrayDice + 1u) << "the pause ran the die out";
    EXPECT_TRUE(SameMatrix(DieAt(*paused, 6).GetWorldMatrix(), DieAt(*quick, 6).GetWorldMatrix()));
    // A clock that goes back moves nothing.
    const glm::mat4 now = DieAt(*paused, 6).GetWorldMatrix();
    paused->clock.Set(1000);
    paused->scene.Step();
    EXPECT_TRUE(SameMatrix(now, DieAt(*paused, 6).GetWorldMatrix()));
}

TEST_F(SceneTest, APickedUpDieShowsEveryFaceOnTopAlike)
{
    auto user = User(41);
    CScene& scene = user->scene;
    const glm::vec2 d6 = scene.Dice().ProjectDie(DieAt(*user, DieTypeD6));
    const int x = static_cast<int>(d6.x), y = static_cast<int>(d6.y);
    std::map<int, int> top;
    constexpr int kPicks = 6000;
    for (int i = 0; i < kPicks; ++i)
    {
        ASSERT_EQ(scene.HandleMouse(x, y, CScene::ActionPress, false), 1) << "pick " << i;
        ++top[DieAt(*user, DieTypeD6).ReadFaceValue()];
        scene.HandleMouse(x, y, CScene::ActionCancel, false);
    }
    double chi = 0.0;
    for (int face = 1; face <= 6; ++face)
    {
        const double d = top[face] - kPicks / 6.0;
        chi += d * d / (kPicks / 6.0);
    }
    // 20.5 is the chi-square of five degrees of freedom that a fair die exceeds once in 1000.
    EXPECT_LT(chi, 20.5) << top[1] << " " << top[2] << " " << top[3] << " " << top[4] << " " << top[5] << " "
                         << top[6];
}

TEST(StarterDice, TheHitDieCountsFivesAndSixes)
{
    qvtest::CRulesetHarness harness;
    InstallDieShapeReaders(harness.loader);
    harness.InstallStarterFolder();
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    CDieShape* hit = FindDieShape(harness.assets.DieShapes(), "hit");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->GetRollType(), DieTypeD6);
    const int expected[] = {0, 0, 0, 0, 1, 1};
    for (int face = 1; face <= 6; ++face)
        EXPECT_EQ(hit->ApplyValueHandler(face), expected[face - 1]) << face;

    // Thrown with a plain d6 from the tray's ruleset, each die reports by its own shape.
    SSceneUser user(harness.assets.DieShapes(), 77);
    user.Throw({"hit", "d6", "hit"});
    StepUntilLanded(user);
    ASSERT_EQ(user.sink.landed.size(), 1u);
    const std::vector<DiceResult>& results = user.sink.landed[0];
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].value == 0 || results[0].value == 1);
    EXPECT_TRUE(results[1].value >= 1 && results[1].value <= 6);
    EXPECT_TRUE(results[2].value == 0 || results[2].value == 1);
    EXPECT_TRUE(harness.console.With("Error").empty());
}

TEST_F(SceneTest, WhereTheDiceAreLetGoDecidesWhereTheyRollAndWhetherTheyReport)
{
    auto user = User(51);
    CScene& scene = user->scene;
    const DieArea throwArea = scene.Dice().GetThrowArea();
    const DieArea view = scene.Dice().GetViewArea();
    // A flick across the screen over the chat window: the dice stay in its area and report.
    user->Throw({"d6", "d8", "d20"});
    for (int frame = 0; frame < 3; ++frame)
    {
        scene.HandleMouse(500 + 300 * frame, 400, CScene::ActionPress, false);
        user->Frame();
    }
    StepUntilLanded(*user);
    ASSERT_EQ(user->sink.landed.size(), 1u);
    EXPECT_EQ(user->sender.sent.size(), 1u);
    for (size_t i = CDiceSet::kTrayDice; i < scene.Dice().Dice().size(); ++i)
    {
        const glm::vec3 centre = DieAt(*user, i).GetCentre();
        EXPECT_TRUE(centre.x >= throwArea.xmin && centre.x <= throwArea.xmax) << centre.x;
        EXPECT_TRUE(centre.y >= throwArea.ymin && centre.y <= throwArea.ymax) << centre.y;
    }

    // The tray's d6 flicked to the far right and let go elsewhere: it rolls in the whole view,
    // reports nothing and sends nothing, and can be picked up again while it rolls.
    const glm::vec2 d6 = scene.ProjectDie(DieAt(*user, DieTypeD6));
    ASSERT_EQ(scene.HandleMouse(static_cast<int>(d6.x), static_cast<int>(d6.y), CScene::ActionPress, false), 1);
    for (int frame = 0; frame < 8; ++frame)
    {
        scene.HandleMouse(static_cast<int>(d6.x) - 40 * frame, static_cast<int>(d6.y) - 40 * frame,
                          CScene::ActionPress, false);
        user->Frame();
    }
    scene.HandleMouse(static_cast<int>(d6.x) - 320, static_cast<int>(d6.y) - 320, CScene::ActionRelease, false);
    user->Frame();
    EXPECT_EQ(scene.FindTrayDieAt(static_cast<int>(d6.x), static_cast<int>(d6.y)), nullptr);
    const glm::vec2 rolling = scene.ProjectDie(DieAt(*user, DieTypeD6));
    EXPECT_EQ(scene.HandleMouse(static_cast<int>(rolling.x), static_cast<int>(rolling.y), CScene::ActionPress, false),
              1);
    scene.HandleMouse(static_cast<int>(rolling.x), static_cast<int>(rolling.y), CScene::ActionRelease, false);
    for (int frame = 0; frame < 1000; ++frame)
        user->Frame();
    EXPECT_EQ(user->sink.landed.size(), 1u);
    EXPECT_EQ(user->sender.sent.size(), 1u);
    const glm::vec3 centre = DieAt(*user, DieTypeD6).GetCentre();
    EXPECT_TRUE(centre.x >= view.xmin && centre.x <= view.xmax) << centre.x;
    EXPECT_TRUE(DieAt(*user, DieTypeD6).IsResting());
}

TEST_F(SceneTest, ArrangingPutsRestingTrayDiceBackAtTheirPlacesOrWhereTheLockFoundThem)
{
    auto user = User(52);
    CScene& scene = user->scene;
    const auto point = [&](int type)
    {
        const glm::vec2 at = scene.ProjectDie(DieAt(*user, static_cast<size_t>(type)));
        return std::pair<int, int>(static_cast<int>(at.x), static_cast<int>(at.y));
    };
    // Throws the tray die by the pointer to the middle of the view and lets it come to rest.
    const auto throwAway = [&](int type)
    {
        const auto [x, y] = point(type);
        ASSERT_EQ(scene.HandleMouse(x, y, CScene::ActionPress, false), 1);
        for (int frame = 1; frame <= 8; ++frame)
        {
            scene.HandleMouse(x + (500 - x) * frame / 8, y + (400 - y) * frame / 8, CScene::ActionPress, false);
            user->Frame();
        }
        scene.HandleMouse(500, 400, CScene::ActionRelease, false);
        for (int frame = 0; frame < 3000; ++frame)
            user->Frame();
    };
    const auto [homeX, homeY] = point(DieTypeD6);
    throwAway(DieTypeD6);
    ASSERT_EQ(scene.FindTrayDieAt(homeX, homeY), nullptr);
    scene.PlaceTrayDice(true);
    for (int frame = 0; frame < 200; ++frame)
        user->Frame();
    EXPECT_NE(scene.FindTrayDieAt(homeX, homeY), nullptr);

    // Locked where a thrown die lies, arranging brings it back there instead.
    throwAway(DieTypeD6);
    const auto [lockX, lockY] = point(DieTypeD6);
    scene.FollowTrayDice(true);
    throwAway(DieTypeD6);
    scene.PlaceTrayDice(true);
    for (int frame = 0; frame < 200; ++frame)
        user->Frame();
    EXPECT_NE(scene.FindTrayDieAt(lockX, lockY), nullptr);
    scene.FollowTrayDice(false);
    scene.PlaceTrayDice(true);
    for (int frame = 0; frame < 200; ++frame)
        user->Frame();
    EXPECT_NE(scene.FindTrayDieAt(homeX, homeY), nullptr);
}

TEST_F(SceneTest, TheDiceColourSettingColoursTheTrayDice)
{
    struct SCase
    {
        uint32_t setting;
        uint32_t colour; // 0xAARRGGBB
        bool whiteNumbers;
    };
    const SCase cases[] = {
        {CScene::kDefaultDiceColorSetting, CScene::kDefaultDiceColour, true},
        {0x00FF8040, 0xFF4080FF, false},
        {0xFF000000, 0xFF000000, true},
        {0x7F123456, 0xFF563412, false}, // only 0xFF makes the numbers white
    };
    for (const SCase& c : cases)
    {
        auto user = User(53);
        CScene& scene = user->scene;
        scene.ApplyDiceColorSetting(c.setting);
        EXPECT_EQ(scene.GetDiceColour(), c.colour) << std::hex << c.setting;
        EXPECT_EQ((scene.GetColourFlags() & 1u) != 0, c.whiteNumbers) << std::hex << c.setting;
        for (size_t i = 0; i < CDiceSet::kTrayDice; ++i)
            EXPECT_EQ(DieAt(*user, i).GetColour(), c.colour);
    }
}

TEST_F(SceneTest, OnlyTheMovingDiceAskForTheirRectanglesToBeRedrawn)
{
    auto user = User(54);
    CScene& scene = user->scene;
    for (int frame = 0; frame < 500; ++frame)
        user->Frame();
    EXPECT_TRUE(scene.MovingDiceRects().empty()); // the tray at rest asks for nothing

    // A die in the hand: one rectangle, 35 pixels up-left and 80 down-right of its centre.
    user->scene.AddDie(500, 400, "d8");
    scene.HandleMouse(500, 400, CScene::ActionPress, false);
    std::vector<qv::gfx::Rect> rects = scene.MovingDiceRects();
    ASSERT_EQ(rects.size(), 1u);
    const glm::vec2 centre = scene.ProjectDie(*scene.Dice().GetGrabbedDie());
    EXPECT_NEAR(rects[0].left, centre.x - 35, 1);
    EXPECT_NEAR(rects[0].top, centre.y - 35, 1);
    EXPECT_NEAR(rects[0].right, centre.x + 80, 1);
    EXPECT_NEAR(rects[0].bottom, centre.y + 80, 1);

    // Thrown, it asks until it has sunk away; the tray still asks for nothing.
    scene.HandleMouse(500, 400, CScene::ActionReleaseWithResults, false);
    int frames = 0;
    while (!scene.MovingDiceRects().empty() && frames < 20000)
    {
        user->Frame();
        ++frames;
    }
    EXPECT_LT(frames, 20000);
    EXPECT_EQ(scene.Dice().Dice().size(), static_cast<size_t>(CDiceSet::kTrayDice));
}
