// The mouse on the program's scene through the routing: a press on a tray die takes it into
// the hand, a release over the chat throws it and its result comes back; the right button and
// Escape put it back; a release elsewhere rolls it without a result.
#include "chat/DiceResultSink.h"
#include "chat/DieBody.h"
#include "chat/DieType.h"
#include "chat/SceneMouse.h"
#include "desktop/InputRouting.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "tests/chat/SceneFixture.h"

using namespace qv;
using namespace qvtest;

namespace
{
// The chat window of the test: the right half of the viewport.
constexpr int kChatLeft = 600;

class SceneMouseTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        user = User(7);
        SetTheScene(&user->scene);
        InputRoutingHooks hooks;
        hooks.setTimer = [](unsigned, unsigned) {};
        hooks.killTimer = [](unsigned) {};
        ConnectSceneToMouse(hooks, [](int x, int) { return x >= kChatLeft; });
        routing.SetHooks(hooks);
    }
    void TearDown() override
    {
        SetTheScene(nullptr);
        for (uint32_t key : {kVkLButton, kVkRButton})
            InputState().SetDown(key, false);
    }
    void Mouse(uint32_t message, int x, int y, uint32_t button = 0, bool down = false)
    {
        if (button)
            InputState().SetDown(button, down);
        routing.OnMouseMessage(message, 0, PackPoint(x, y));
    }
    // The pointer's place over the tray d6.
    std::pair<int, int> TrayD6() const
    {
        const glm::vec2 at = user->scene.ProjectDie(*user->scene.Dice().Dice()[DieTypeD6].body);
        return {static_cast<int>(at.x), static_cast<int>(at.y)};
    }
    // Picks the tray d6 up and carries it towards (x, y) over a few frames.
    void PickAndCarry(int x, int y)
    {
        const auto [dx, dy] = TrayD6();
        ASSERT_NE(user->scene.FindTrayDieAt(dx, dy), nullptr);
        Mouse(kWmLButtonDown, dx, dy, kVkLButton, true);
        ASSERT_TRUE(routing.DiceHeld());
        ASSERT_TRUE(user->scene.IsGrabbing());
        for (int step = 1; step <= 8; ++step)
        {
            Mouse(kWmMouseMove, dx + (x - dx) * step / 8, dy + (y - dy) * step / 8, 0);
            user->Frame();
        }
    }
    void StepFrames(int frames)
    {
        for (int i = 0; i < frames && user->sink.landed.empty(); ++i)
            user->Frame();
    }

    std::unique_ptr<SSceneUser> user;
    CInputRouting routing;
};
} // namespace

TEST_F(SceneMouseTest, APressOnATrayDieAndAReleaseOverTheChatThrowItAndReportItsResult)
{
    PickAndCarry(800, 400);
    Mouse(kWmLButtonUp, 800, 400, kVkLButton, false);
    EXPECT_FALSE(routing.DiceHeld());
    EXPECT_FALSE(user->scene.IsGrabbing());
    EXPECT_EQ(user->sender.sent.size(), 1u); // the throw goes to the others
    StepFrames(10000);
    ASSERT_EQ(user->sink.landed.size(), 1u);
    ASSERT_EQ(user->sink.landed[0].size(), 1u);
    const DiceResult& result = user->sink.landed[0][0];
    EXPECT_EQ(result.dieName, "d6");
    EXPECT_GE(result.value, 1);
    EXPECT_LE(result.value, 6);
}

TEST_F(SceneMouseTest, AReleaseOutsideTheChatRollsWithoutAResult)
{
    PickAndCarry(300, 300);
    Mouse(kWmLButtonUp, 300, 300, kVkLButton, false);
    EXPECT_FALSE(routing.DiceHeld());
    StepFrames(3000);
    EXPECT_TRUE(user->sink.landed.empty());
    EXPECT_TRUE(user->sender.sent.empty());
}

TEST_F(SceneMouseTest, TheRightButtonAndEscapePutTheDieBack)
{
    for (bool escape : {false, true})
    {
        SCOPED_TRACE(escape ? "Escape" : "right button");
        const auto [dx, dy] = TrayD6();
        PickAndCarry(800, 400);
        if (escape)
            routing.CancelDrag(); // what the main window does with Escape while a drag runs
        else
            Mouse(kWmRButtonDown, 800, 400, kVkRButton, true);
        EXPECT_FALSE(routing.DiceHeld());
        EXPECT_FALSE(user->scene.IsGrabbing());
        if (!escape)
            Mouse(kWmRButtonUp, 800, 400, kVkRButton, false);
        // The left release that follows throws nothing.
        Mouse(kWmLButtonUp, 800, 400, kVkLButton, false);
        StepFrames(3000);
        EXPECT_TRUE(user->sink.landed.empty());
        EXPECT_TRUE(user->sender.sent.empty());
        EXPECT_NE(user->scene.FindTrayDieAt(dx, dy), nullptr);
    }
}
