// The mouse on the program's scene through the routing: a press on a tray die takes it into
// the hand, a release over the chat throws it and its result comes back; the right button and
// Escape put it back; a release elsewhere rolls it without a result.
#include "chat/DiceResultSink.h"
#include "chat/DieBody.h"
#include "chat/DieType.h"
#include "chat/DiceTray.h"
#include "chat/ModCollector.h"
#include "chat/SceneMouse.h"
#include "desktop/DragDropToken.h"
#include "desktop/InputRouting.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "net/NetSender.h"
#include "render/Bitmap.h"
#include "ruleset/AssetManager.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "tests/chat/PlainDieShapes.h"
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
        ModCollector().Reset();
        // Drag data names only dice of the program's registry.
        RegisterPlainDieShapes(TheAssetManager().DieShapes());
        // Only slots with an icon can be chosen.
        for (const char* icon : {"num2", "num3", "num4", "num5", "num10", "num15", "num20", "percent", "customdice", "fudgeicon"})
        {
            auto bitmap = std::make_unique<CBitmap>();
            bitmap->Create(32, 32, false, false);
            TheAssetManager().Icons().PutObject(icon, std::move(bitmap));
        }
    }
    void TearDown() override
    {
        MouseTargets().DeleteMenu();
        MouseCursor().ClearDragData();
        TheAssetManager().Icons().Clear();
        TheAssetManager().DieShapes().Clear();
        ModCollector().Reset();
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
    // The pointer's place over a tray die.
    std::pair<int, int> TrayDie(int type) const
    {
        const glm::vec2 at = user->scene.ProjectDie(*user->scene.Dice().Dice()[static_cast<size_t>(type)].body);
        return {static_cast<int>(at.x), static_cast<int>(at.y)};
    }
    std::pair<int, int> TrayD6() const { return TrayDie(DieTypeD6); }
    // A right click on a tray die and a left click on a slot of the menu that opens.
    void ChooseFromTrayMenu(int type, int slot)
    {
        const auto [x, y] = TrayDie(type);
        Mouse(kWmRButtonDown, x, y, kVkRButton, true);
        Mouse(kWmRButtonUp, x, y, kVkRButton, false);
        CMouseTargetList& targets = MouseTargets();
        ASSERT_NE(targets.Menu(), nullptr);
        ASSERT_TRUE(targets.DiceTrayMenu());
        const POINT origin = targets.MenuOrigin();
        const POINT offset = targets.Menu()->SlotOffset(slot);
        Mouse(kWmLButtonDown, origin.x + offset.x, origin.y + offset.y, kVkLButton, true);
        Mouse(kWmLButtonUp, origin.x + offset.x, origin.y + offset.y, kVkLButton, false);
        EXPECT_EQ(targets.Menu(), nullptr);
    }
    // Carries the held dice over the chat and lets go there; the names of the results.
    std::vector<std::string> ThrowHeldOverChat()
    {
        for (int step = 1; step <= 8; ++step)
        {
            Mouse(kWmMouseMove, 700 + 10 * step, 400, 0);
            user->Frame();
        }
        Mouse(kWmLButtonDown, 780, 400, kVkLButton, true);
        Mouse(kWmLButtonUp, 780, 400, kVkLButton, false);
        StepFrames(10000);
        std::vector<std::string> names;
        if (user->sink.landed.size() == 1)
            for (const DiceResult& result : user->sink.landed[0])
                names.push_back(result.dieName);
        return names;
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

// Host or player, with nobody else at the table.
class CRole : public INetSender
{
public:
    explicit CRole(bool host) : m_host(host) {}
    bool IsHost() const override { return m_host; }
    int Send(const CNetMessage&, CNetUser*) override { return 0; }
    int SendToHost(const CNetMessage&) override { return 0; }
    int SendToAll(const CNetMessage&) override { return 0; }
    std::vector<CNetUser*> LoggedInUsers() const override { return {}; }
    CNetUser* FindUser(const char*) const override { return nullptr; }

private:
    bool m_host;
};

// The host keeps its rolls secret unless Ctrl is down when the dice leave the hand; a player's
// Ctrl reveals nothing (its rolls are never secret).
TEST_F(SceneMouseTest, TheHostsCtrlAtTheReleaseRevealsItsRoll)
{
    struct SCase
    {
        bool host;
        bool ctrl;
        bool revealed;
    };
    const SCase cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    bool first = true;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.host) + std::to_string(c.ctrl));
        if (!first)
        {
            TearDown();
            SetUp();
        }
        first = false;
        CRole sender(c.host);
        SetNetSender(&sender);
        PickAndCarry(800, 400);
        qv::InputState().SetDown(qv::kVkControl, c.ctrl);
        Mouse(kWmLButtonUp, 800, 400, kVkLButton, false);
        qv::InputState().SetDown(qv::kVkControl, false);
        StepFrames(10000);
        SetNetSender(nullptr);
        ASSERT_EQ(user->sink.carried.size(), 1u);
        ASSERT_NE(user->sink.carried[0], nullptr);
        EXPECT_EQ(user->sink.carried[0]->RevealsDice(), c.revealed);
    }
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

TEST_F(SceneMouseTest, EscapePutsTheDieBack)
{
    const auto [dx, dy] = TrayD6();
    PickAndCarry(800, 400);
    routing.CancelDrag(); // what the main window does with Escape while a drag runs
    EXPECT_FALSE(routing.DiceHeld());
    EXPECT_FALSE(user->scene.IsGrabbing());
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    // The left release that follows throws nothing.
    Mouse(kWmLButtonUp, 800, 400, kVkLButton, false);
    StepFrames(3000);
    EXPECT_TRUE(user->sink.landed.empty());
    EXPECT_TRUE(user->sender.sent.empty());
    EXPECT_NE(user->scene.FindTrayDieAt(dx, dy), nullptr);
}

TEST_F(SceneMouseTest, TheRightButtonAddsADieLikeTheHeldOneToTheHandAndItsDragData)
{
    PickAndCarry(800, 400);
    ASSERT_NE(MouseCursor().GetDragData(), nullptr);
    EXPECT_EQ(MouseCursor().GetDragData()->GetType(), "dice");
    for (int press = 0; press < 2; ++press)
    {
        Mouse(kWmRButtonDown, 800, 400, kVkRButton, true);
        Mouse(kWmRButtonUp, 800, 400, kVkRButton, false);
    }
    EXPECT_TRUE(routing.DiceHeld());
    EXPECT_EQ(MouseTargets().Menu(), nullptr); // the right release opens no menu while dice are held
    EXPECT_EQ(user->scene.Dice().GetSelectedCount(), 3);
    EXPECT_EQ(MouseCursor().GetDragData()->GetDieList(), (std::vector<std::string>{"d6", "d6", "d6"}));
    Mouse(kWmLButtonUp, 800, 400, kVkLButton, false);
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    StepFrames(10000);
    ASSERT_EQ(user->sink.landed.size(), 1u);
    EXPECT_EQ(user->sink.landed[0].size(), 3u);
}

TEST_F(SceneMouseTest, TheTrayMenuOffersRollsThePercentileRollAndTheCustomDiceOfItsDie)
{
    CScene& scene = user->scene;
    // Custom dice count their place among all die shapes in name order: coin, d10, d100, d12,
    // d20, d4, d6, d8, fudge.
    struct SCase
    {
        int type;
        int slot7Command;
        const char* slot7Label;
        const char* customDie;
        int customCommand;
    };
    const SCase cases[] = {
        {DieTypeD10, DiceTrayPercentile, "Roll d100", nullptr, 0},
        {DieTypeD6, 0, "Custom dice", "fudge", DiceTrayCustomBase + 8},
        {DieTypeD4, 0, "Custom dice", "coin", DiceTrayCustomBase + 0},
        {DieTypeD20, 0, "", nullptr, 0},
    };
    const int rolls[] = {2, 3, 4, 5, 10, 15, 20};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(GetDieTypeName(c.type));
        const auto [x, y] = TrayDie(c.type);
        std::unique_ptr<CRadialMenu> menu = BuildDiceTrayRadialMenu(scene, x, y);
        ASSERT_NE(menu, nullptr);
        for (int slot = 0; slot < 7; ++slot)
        {
            EXPECT_EQ(menu->Command(slot), rolls[slot]);
            EXPECT_EQ(menu->Label(slot), "Roll " + std::to_string(rolls[slot]));
        }
        EXPECT_EQ(menu->Command(7), c.slot7Command);
        EXPECT_EQ(menu->Label(7), c.slot7Label);
        CRadialMenu* custom = menu->SubMenu(7);
        ASSERT_EQ(custom != nullptr, c.customDie != nullptr);
        if (custom)
        {
            EXPECT_EQ(custom->Label(0), c.customDie);
            EXPECT_EQ(custom->Command(0), c.customCommand);
            EXPECT_EQ(custom->Command(1), 0);
            EXPECT_EQ(custom->BackSlot(), 3);
        }
    }
    EXPECT_EQ(BuildDiceTrayRadialMenu(scene, 5, 5), nullptr); // no tray die there
}

TEST_F(SceneMouseTest, ATrayMenuRollHoldsSeveralDiceThatAreThrownTogether)
{
    struct SCase
    {
        int type;
        int slot;
        std::vector<std::string> thrown;
    };
    const SCase cases[] = {
        {DieTypeD6, 2, {"d6", "d6", "d6", "d6"}},
        {DieTypeD10, 7, {"d10", "d100"}},
        {DieTypeD8, 0, {"d8", "d8"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(GetDieTypeName(c.type));
        user = User(11);
        SetTheScene(&user->scene);
        ChooseFromTrayMenu(c.type, c.slot);
        ASSERT_TRUE(routing.DiceHeld());
        EXPECT_EQ(user->scene.Dice().GetSelectedCount(), static_cast<int>(c.thrown.size()));
        std::vector<std::string> names = ThrowHeldOverChat();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.thrown);
        EXPECT_FALSE(routing.DiceHeld());
    }
}

TEST_F(SceneMouseTest, ACustomDieFromTheTrayMenuIsThrownByItself)
{
    const auto [x, y] = TrayDie(DieTypeD6);
    Mouse(kWmRButtonDown, x, y, kVkRButton, true);
    Mouse(kWmRButtonUp, x, y, kVkRButton, false);
    CMouseTargetList& targets = MouseTargets();
    ASSERT_NE(targets.Menu(), nullptr);
    // Slot 7 opens the custom dice in place; their slot 0 is the fudge die.
    const POINT origin = targets.MenuOrigin();
    const POINT open = targets.Menu()->SlotOffset(7);
    Mouse(kWmLButtonDown, origin.x + open.x, origin.y + open.y, kVkLButton, true);
    Mouse(kWmLButtonUp, origin.x + open.x, origin.y + open.y, kVkLButton, false);
    ASSERT_NE(targets.Menu(), nullptr);
    const POINT fudge = targets.Menu()->SubMenu(7)->SlotOffset(0);
    const int fx = origin.x + open.x + fudge.x, fy = origin.y + open.y + fudge.y;
    Mouse(kWmLButtonDown, fx, fy, kVkLButton, true);
    Mouse(kWmLButtonUp, fx, fy, kVkLButton, false);
    ASSERT_TRUE(routing.DiceHeld());
    EXPECT_EQ(ThrowHeldOverChat(), std::vector<std::string>{"fudge"});
    // The tray d6 stayed where it was.
    EXPECT_NE(user->scene.FindTrayDieAt(x, y), nullptr);
}

TEST_F(SceneMouseTest, ACommandAfterTheTrayMenuWasUsedDoesNothing)
{
    const auto [x, y] = TrayD6();
    ASSERT_NE(BuildDiceTrayRadialMenu(user->scene, x, y), nullptr);
    OnDiceTrayMenuCommand(user->scene, 0, 500, 400); // outside every slot: the menu die is forgotten
    OnDiceTrayMenuCommand(user->scene, 3, 500, 400);
    EXPECT_EQ(user->scene.Dice().GetSelectedCount(), 0);
    EXPECT_EQ(user->scene.Dice().GetGrabbedDie(), nullptr);
}

TEST_F(SceneMouseTest, ANumberDroppedOnATrayDieBecomesAModifier)
{
    const auto [x, y] = TrayD6();
    CDragDropToken number;
    number.SetType("number");
    number.SetNumberData(3);
    number.SetDescription("Strength");
    CDragDropToken dice;
    dice.SetType("dice");
    dice.AddDie("d6");
    // The routing's hook, as a drop at the end of a drag calls it.
    InputRoutingHooks hooks;
    ConnectSceneToMouse(hooks, nullptr);
    const auto drop = [&](int px, int py, CDragDropToken* data)
    { return hooks.dropOnDiceTray(kWmLButtonUp, 0, PackPoint(px, py), data); };

    EXPECT_TRUE(drop(x, y, &number));
    ASSERT_EQ(ModCollector().GetEntries().size(), 1u);
    EXPECT_EQ(ModCollector().GetEntries()[0].label, "Strength");
    EXPECT_EQ(ModCollector().GetEntries()[0].value, 3);
    EXPECT_TRUE(drop(x + 5, y - 5, &dice)); // taken by the tray, no modifier
    EXPECT_FALSE(drop(x + 40, y - 40, &number)); // beside the tray
    EXPECT_FALSE(drop(x, y, nullptr));
    EXPECT_EQ(ModCollector().GetTotal(), 3);
    for (int i = 0; i < 8; ++i)
        drop(x, y, &number);
    EXPECT_EQ(ModCollector().GetEntries().size(), static_cast<size_t>(CModCollector::kDefaultLimit));
    EXPECT_EQ(ModCollector().GetTotal(), 3 * CModCollector::kDefaultLimit);

    // The next throw over the chat carries the modifiers in its drag data and empties the box.
    ModCollector().Clear();
    EXPECT_TRUE(drop(x, y, &number));
    number.SetNumberData(-1);
    number.SetDescription("Luck");
    EXPECT_TRUE(drop(x, y, &number));
    PickAndCarry(800, 400);
    Mouse(kWmLButtonUp, 800, 400, kVkLButton, false);
    StepFrames(10000);
    ASSERT_EQ(user->sink.carried.size(), 1u);
    CDragDropToken* carried = user->sink.carried[0].get();
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->GetNumberData(true), 2.0f);
    EXPECT_EQ(carried->GetDescription(), "Strength +3, Luck -1");
    EXPECT_EQ(carried->GetDieList(), std::vector<std::string>{"d6"});
    EXPECT_TRUE(ModCollector().GetEntries().empty());
}

// The user's adjustment on the modifier box travels with the next throw and leaves with it.
TEST_F(SceneMouseTest, TheThrowTakesTheModifierBoxsAdjustedTotal)
{
    ModCollector().AddModifier(2, "Luck");
    ModCollector().SetAdjustment(-5);
    PickAndCarry(800, 400);
    Mouse(kWmLButtonUp, 800, 400, kVkLButton, false);
    StepFrames(10000);
    ASSERT_EQ(user->sink.carried.size(), 1u);
    ASSERT_NE(user->sink.carried[0], nullptr);
    EXPECT_EQ(user->sink.carried[0]->GetNumberData(true), -3.0f);
    EXPECT_EQ(user->sink.carried[0]->GetDescription(), "Luck");
    EXPECT_TRUE(ModCollector().IsEmpty());
}

// Numbers a script's drag data hands over are checked before they count: none that is not a
// number or lies beyond what a die may show, and no total beyond it either.
TEST_F(SceneMouseTest, ANumberDroppedOnTheTrayIsCheckedBeforeItCounts)
{
    const std::pair<int, int> tray = TrayD6();
    InputRoutingHooks hooks;
    ConnectSceneToMouse(hooks, nullptr);
    const auto drop = [&](float value)
    {
        CDragDropToken number;
        number.SetType("number");
        number.SetNumberData(value);
        return hooks.dropOnDiceTray(kWmLButtonUp, 0, PackPoint(tray.first, tray.second), &number);
    };
    for (float refused : {std::nanf(""), INFINITY, -INFINITY, 2e9f, -3e9f, 1e6f + 64})
    {
        EXPECT_TRUE(drop(refused)); // the tray takes the drop, the box takes no modifier
        EXPECT_TRUE(ModCollector().GetEntries().empty()) << refused;
    }
    EXPECT_TRUE(drop(1e6f));
    EXPECT_TRUE(drop(1e6f)); // would make the total larger than a modifier may be
    EXPECT_TRUE(drop(-2.9f));
    ASSERT_EQ(ModCollector().GetEntries().size(), 2u);
    EXPECT_EQ(ModCollector().GetTotal(), 1000000 - 2);
}

TEST_F(SceneMouseTest, ThePointerOverATrayDieShowsItCanBeGrabbed)
{
    const auto [x, y] = TrayD6();
    Mouse(kWmMouseMove, x + 5, y + 5);
    EXPECT_EQ(MouseCursor().CurrentCursor(), kCursorGrab);
    Mouse(kWmMouseMove, x + 200, y - 300);
    EXPECT_EQ(MouseCursor().CurrentCursor(), kCursorArrow);
}
