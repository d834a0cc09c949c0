// The die control on a sheet: its script methods, the middle-click and menu clear, dice dropped
// on it, the value shared by every control bound to the node, and its dice dragged into the 3D
// hand and thrown through the mouse routing.
#include "chat/DieControl.h"
#include "chat/Scene.h"
#include "chat/SceneMouse.h"
#include "database/DiceValue.h"
#include "desktop/DragDropToken.h"
#include "desktop/InputRouting.h"
#include "desktop/MouseCursor.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "tests/chat/PlainDieShapes.h"
#include "tests/chat/SceneFixture.h"
#include "tests/windows/WindowStackFixtures.h"

using namespace qvtest;

namespace
{
// Registers the plain die shapes and publishes their names, so only those names are accepted as
// dice. It then opens "sheet" on record "pc". "pool" and "copy" share pool's node through the
// source element. "spare" has its own node. "roller" fills its drag data with d20 and d4 from a
// script.
struct CDieFixture : CWindowStackFixture
{
    CDieFixture()
    {
        RegisterPlainDieShapes(TheAssetManager().DieShapes());
        TheAssetManager().PublishDieShapeNames();
        RegisterDieControlMakers();
        AddClasses(R"(<windowclass name="sheet"><placement><size width="300" height="100"/></placement>
            <sheetdata>
              <diefield name="pool"><bounds>10,10,100,32</bounds></diefield>
              <diefield name="copy"><bounds>150,10,100,32</bounds><source>pool</source></diefield>
              <diefield name="spare"><bounds>10,50,100,32</bounds></diefield>
              <genericcontrol name="roller"><bounds>150,50,100,32</bounds><script>
                function onDrag(button, x, y, draginfo)
                  draginfo.setType("dice") draginfo.addDie("d20") draginfo.addDie("d4") return true
                end</script></genericcontrol>
            </sheetdata></windowclass>)");
        // The record must exist before the window opens so the controls bind to its children.
        record = CampaignRoot().CreateChild("pc", 0);
        window = WindowStack().OpenWindow("sheet", "pc", nullptr, false);
        // pool and copy stay null if the window fails to open, and every test asserts on them
        // before use.
        if (window)
        {
            pool = dynamic_cast<CDieControl*>(window->FindControl("pool"));
            copy = dynamic_cast<CDieControl*>(window->FindControl("copy"));
        }
    }
    // Reads the dice straight from the node that "pool" and "copy" are bound to, bypassing both
    // controls.
    std::vector<std::string> NodeDice() const
    {
        return record->GetChild("pool")->GetValueAs<CDiceValue>()->Dice();
    }

    CDataBaseNode* record = nullptr;
    CWindowInstance* window = nullptr;
    CDieControl* pool = nullptr;
    CDieControl* copy = nullptr;
};

// The program's dice scene under the mouse routing; a release anywhere counts as over the chat.
struct SHand
{
    // The seed makes the throws repeatable. The user's scene is installed as the program's scene,
    // and the hook's predicate returns true for every point, so a release anywhere counts as over
    // the chat.
    explicit SHand(uint32_t seed) : user(TheAssetManager().DieShapes(), seed)
    {
        SetTheScene(&user.scene);
        InputRoutingHooks hooks;
        ConnectSceneToMouse(hooks, [](int, int) { return true; });
        routing.SetHooks(hooks);
    }
    // Clears the global scene before the member user, which owns that scene, is destroyed.
    ~SHand() { SetTheScene(nullptr); }
    void Mouse(uint32_t message, int x, int y)
    {
        // The pointer position is set before the message is routed, so the cursor and the message
        // agree about where the mouse is.
        MouseCursor().SetPointerPosition(x, y);
        // The left button flag is sent with every message except the button-up.
        routing.OnMouseMessage(message, message == qv::kWmLButtonUp ? 0 : qv::kMkLButton,
                               qv::PackPoint(x, y));
    }
    SSceneUser user;
    CInputRouting routing;
};

using Dice = std::vector<std::string>;
} // namespace

// Each script runs in order on the same node, and the node, pool and copy are all checked after
// each one. An unknown shape such as 'd7' is skipped without an error. A wrong argument raises an
// error and leaves the dice unchanged. setDice(nil) clears them.
TEST(DieControl, ScriptMethodsChangeTheNodeAndEveryControlBoundToIt)
{
    CDieFixture f;
    ASSERT_NE(f.pool, nullptr);
    ASSERT_NE(f.copy, nullptr);
    f.SetGlobal("pool", f.pool);
    struct SCase
    {
        const char* script;
        const char* error; // nullptr: runs
        Dice after;
    };
    const SCase cases[] = {
        {"pool.setDice({'d6', 'd8'})", nullptr, {"d6", "d8"}},
        {"pool.addDie('d20')", nullptr, {"d6", "d8", "d20"}},
        {"pool.addDie('d7')", nullptr, {"d6", "d8", "d20"}}, // no such die shape
        {"pool.addDie({})", "Invalid parameter to addDie", {"d6", "d8", "d20"}},
        {"result = pool.reset()", nullptr, {"d6", "d8", "d20"}},
        {"pool.setDice(5)", "Invalid parameter to setDice", {"d6", "d8", "d20"}},
        {"pool.setDice()", "Invalid parameter to setDice", {"d6", "d8", "d20"}},
        {"pool.setDice(nil)", nullptr, {}},
        {"pool.setDice({'d4', 'd4', 'd100'}) result = #pool.getDice()", nullptr, {"d4", "d4", "d100"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        f.error.clear();
        // Run returns nonzero exactly when the script raised an error, and this must match whether
        // the case expects one.
        EXPECT_EQ(f.Run(c.script) != 0, c.error != nullptr);
        if (c.error)
        {
            EXPECT_NE(f.error.find(c.error), std::string::npos) << f.error;
        }
        EXPECT_EQ(f.NodeDice(), c.after);
        EXPECT_EQ(f.pool->ShownDice(), c.after);
        EXPECT_EQ(f.copy->ShownDice(), c.after);
    }
    // result was last set by the final case: the count of d4, d4 and d100, which is 3.
    EXPECT_EQ(f.Global("result"), "3");
    ASSERT_EQ(f.Run("local d = pool.getDice() joined = d[1] .. ',' .. d[3]"), 0) << f.error;
    EXPECT_EQ(f.Global("joined"), "d4,d100");
}

// A middle press alone changes nothing. The release clears the dice. The hover cursor shows a grab
// while there are dice and an arrow once there are none.
TEST(DieControl, AMiddleClickAndTheMenuClearTheDice)
{
    CDieFixture f;
    ASSERT_NE(f.pool, nullptr);
    f.SetGlobal("pool", f.pool);
    ASSERT_EQ(f.Run("pool.setDice({'d6', 'd8'})"), 0) << f.error;
    EXPECT_EQ(f.pool->hoverCursor, kCursorGrab);
    EXPECT_EQ(f.pool->OnMouseButton(qv::kWmMButtonDown, 0, 0), kMouseHandled);
    EXPECT_EQ(f.NodeDice(), (Dice{"d6", "d8"}));
    // The clear happens on the button-up, not the button-down.
    EXPECT_EQ(f.pool->OnMouseButton(qv::kWmMButtonUp, 0, 0), kMouseHandled);
    EXPECT_EQ(f.NodeDice(), Dice{});
    EXPECT_EQ(f.pool->hoverCursor, kCursorArrow);

    ASSERT_EQ(f.Run("pool.setDice({'d6'})"), 0) << f.error;
    std::unique_ptr<CRadialMenu> menu = f.pool->BuildRadialMenu();
    ASSERT_NE(menu, nullptr);
    // Slot 3 of the radial menu holds the clear command. Running it clears the node, and therefore
    // the bound copy as well.
    EXPECT_EQ(menu->Command(3), CDieControl::kClearCommand);
    EXPECT_EQ(menu->Label(3), "Clear dice");
    f.pool->OnMenuCommand(CDieControl::kClearCommand);
    EXPECT_EQ(f.NodeDice(), Dice{});
    EXPECT_EQ(f.copy->ShownDice(), Dice{});
}

// Only the first slot of a "dice" token is taken, and its dice are appended after those already
// present: d20 followed by d6, d6, d8. A token of another type is not handled and leaves the dice
// as they were.
TEST(DieControl, DiceDroppedOnItAreAppendedAndOtherDropsAreNotTaken)
{
    CDieFixture f;
    ASSERT_NE(f.pool, nullptr);
    f.SetGlobal("pool", f.pool);
    ASSERT_EQ(f.Run("pool.setDice({'d20'})"), 0) << f.error;
    CDragDropToken dice;
    dice.SetType("dice");
    for (const char* die : {"d6", "d6", "d8"})
        dice.AddDie(die);
    // Switching to slot 1 puts d4 into a second slot, which the drop must ignore.
    dice.SetSlot(1);
    dice.AddDie("d4"); // a second slot is not taken
    EXPECT_EQ(f.pool->OnDrop(qv::kWmLButtonUp, 0, 0, &dice), kMouseHandled);
    EXPECT_EQ(f.NodeDice(), (Dice{"d20", "d6", "d6", "d8"}));
    CDragDropToken number;
    number.SetType("number");
    number.SetNumberData(4);
    // A "number" token is refused, and the dice stay as they were.
    EXPECT_FALSE(IsMouseHandled(f.pool->OnDrop(qv::kWmLButtonUp, 0, 0, &number)));
    EXPECT_EQ(f.NodeDice(), (Dice{"d20", "d6", "d6", "d8"}));
}

// Dragging out of the pool puts its three dice into the 3D hand. Letting go over another die field
// hands the names to that field without a throw. Letting go elsewhere throws the dice and leaves
// the pool's own list unchanged.
TEST(DieControl, ItsDiceDraggedOutGoIntoTheHandAndAreThrownOrDroppedOnAnotherField)
{
    CDieFixture f;
    ASSERT_NE(f.pool, nullptr);
    f.SetGlobal("pool", f.pool);
    ASSERT_EQ(f.Run("pool.setDice({'d6', 'd8', 'd6'})"), 0) << f.error;
    SHand hand(5);
    SSceneUser& user = hand.user;
    CInputRouting& routing = hand.routing;
    const auto mouse = [&](uint32_t message, int x, int y) { hand.Mouse(message, x, y); };
    // Away from the tray dice, which stand at the top-left corner without places of their own.
    f.window->Move(300, 300);
    // Control rectangles are relative to the window, so the window position is added to find a
    // control's centre on screen.
    const POINT at = f.window->Position();
    const auto centre = [&](const CDieControl& control)
    {
        return POINT{at.x + (control.rect.left + control.rect.right) / 2,
                     at.y + (control.rect.top + control.rect.bottom) / 2};
    };
    const POINT from = centre(*f.pool);
    // Drags the pool's dice to a point in steps and lets go there.
    const auto dragTo = [&](POINT to)
    {
        qv::InputState().SetDown(qv::kVkLButton, true);
        // The press alone does not pick up the dice. The first move of 10 pixels starts the drag,
        // fills the hand with all three dice and creates the drag data.
        mouse(qv::kWmLButtonDown, from.x, from.y);
        EXPECT_FALSE(routing.DiceHeld());
        mouse(qv::kWmMouseMove, from.x + 10, from.y + 10);
        EXPECT_TRUE(routing.DiceHeld());
        EXPECT_EQ(user.scene.Dice().GetSelectedCount(), 3);
        ASSERT_NE(MouseCursor().GetDragData(), nullptr);
        EXPECT_EQ(MouseCursor().GetDragData()->GetDieList(), (Dice{"d6", "d8", "d6"}));
        // Five moves cover the way in fifths by integer division, with a frame after each move.
        // The selected count staying at 3 shows that the moves do not add the dice again.
        for (int step = 1; step <= 5; ++step)
        {
            mouse(qv::kWmMouseMove, from.x + (to.x - from.x) * step / 5, from.y + (to.y - from.y) * step / 5);
            user.Frame();
        }
        EXPECT_EQ(user.scene.Dice().GetSelectedCount(), 3); // one drag, the dice once
        // The button state is cleared before the button-up is routed, to match the message.
        qv::InputState().SetDown(qv::kVkLButton, false);
        mouse(qv::kWmLButtonUp, to.x, to.y);
        EXPECT_FALSE(routing.DiceHeld());
        EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
        // The release must clear the hand, the drag data and the mouse capture, or the next drag
        // could not start.
        EXPECT_EQ(MouseTargets().Capture(), nullptr); // the next press reaches the targets again
    };

    // Let go on another die field: it takes the names, the dice leave the hand unthrown.
    auto* spare = dynamic_cast<CDieControl*>(f.window->FindControl("spare"));
    // A release on "spare" gives it the three names. The scene is left with only its tray dice,
    // nothing is thrown, and nothing is sent.
    ASSERT_NE(spare, nullptr);
    dragTo(centre(*spare));
    EXPECT_EQ(spare->ShownDice(), (Dice{"d6", "d8", "d6"}));
    EXPECT_EQ(user.scene.Dice().GetSelectedCount(), 0);
    EXPECT_EQ(user.scene.Dice().Dice().size(), static_cast<size_t>(CDiceSet::kTrayDice));
    EXPECT_TRUE(user.sender.sent.empty());

    // Let go away from the window (over the chat, as the test's hook says): thrown with results.
    dragTo(POINT{from.x + 500, from.y});
    // Frames run until the throw lands, up to 10000, so a throw that never settles fails the test
    // instead of looping forever.
    for (int i = 0; i < 10000 && user.sink.landed.empty(); ++i)
        user.Frame();
    ASSERT_EQ(user.sink.landed.size(), 1u);
    Dice thrown;
    // The landed results keep the pool's order: d6, d8, d6.
    for (const DiceResult& result : user.sink.landed[0])
        thrown.push_back(result.dieName);
    EXPECT_EQ(thrown, (Dice{"d6", "d8", "d6"}));
    EXPECT_EQ(f.NodeDice(), (Dice{"d6", "d8", "d6"})); // the control keeps its dice
}

// A plain control whose onDrag script sets the type "dice" and adds d20 and d4 also fills the
// hand. A release 500 pixels away throws both dice.
TEST(DieControl, DiceAScriptPutsIntoItsDragDataGoIntoTheHand)
{
    CDieFixture f;
    ASSERT_NE(f.window, nullptr);
    CWindowControl* roller = f.window->FindControl("roller");
    ASSERT_NE(roller, nullptr);
    SHand hand(6);
    SSceneUser& user = hand.user;
    CInputRouting& routing = hand.routing;
    f.window->Move(300, 300);
    const POINT at = f.window->Position();
    const int x = at.x + (roller->rect.left + roller->rect.right) / 2,
              y = at.y + (roller->rect.top + roller->rect.bottom) / 2;
    const auto mouse = [&](uint32_t message, int px, int py) { hand.Mouse(message, px, py); };
    qv::InputState().SetDown(qv::kVkLButton, true);
    mouse(qv::kWmLButtonDown, x, y);
    // One move of 10 pixels runs the script's onDrag, and the dice it added are held in that
    // order.
    mouse(qv::kWmMouseMove, x + 10, y);
    EXPECT_TRUE(routing.DiceHeld());
    EXPECT_EQ(user.scene.Dice().SelectedNames(), (Dice{"d20", "d4"}));
    qv::InputState().SetDown(qv::kVkLButton, false);
    mouse(qv::kWmLButtonUp, x + 500, y);
    for (int i = 0; i < 10000 && user.sink.landed.empty(); ++i)
        user.Frame();
    ASSERT_EQ(user.sink.landed.size(), 1u);
    // One throw lands with two results, one for each die the script added.
    EXPECT_EQ(user.sink.landed[0].size(), 2u);
}
