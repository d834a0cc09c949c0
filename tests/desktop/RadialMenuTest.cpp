// Radial menu geometry, navigation between levels, script items and the carrying out of a
// choice by the routing.
#include "desktop/RadialMenu.h"
#include "tests/desktop/DesktopFixtures.h"

using namespace qv;

namespace
{
constexpr POINT kOrigin{160, 120};

POINT At(int dx, int dy)
{
    return POINT{kOrigin.x + dx, kOrigin.y + dy};
}

std::unique_ptr<CRadialMenu> MenuWithItems(std::initializer_list<int> slots, IMouseTarget* owner = nullptr)
{
    auto menu = std::make_unique<CRadialMenu>();
    for (int slot : slots)
        menu->AddItem(slot, "icon", 10 + slot, ("item " + std::to_string(slot)).c_str(), owner);
    return menu;
}

// A focus holder that counts the keys it hears.
class CTestFocus : public IKeyboardFocusTarget
{
public:
    int OnKeyMessage(uint32_t, uint32_t, uint32_t) override { return ++keys, 1; }
    int keys = 0;
};
} // namespace

TEST_F(DesktopTest, SlotsLieOnTheCircleClockwiseFromTheTop)
{
    CRadialMenu menu;
    const POINT expected[] = {{0, -80}, {56, -56}, {80, 0},  {56, 56},
                              {0, 80},  {-56, 56}, {-80, 0}, {-56, -56}};
    for (int slot = 0; slot < CRadialMenu::kSlots; ++slot)
    {
        EXPECT_EQ(menu.SlotOffset(slot).x, expected[slot].x) << slot;
        EXPECT_EQ(menu.SlotOffset(slot).y, expected[slot].y) << slot;
    }
}

TEST_F(DesktopTest, ASlotIsHitWithinItsRadiusAndOnlyWithAnIcon)
{
    PutIcon("icon");
    auto menu = MenuWithItems({0, 2});
    menu->AddItem(4, "no such icon", 99, "ghost", nullptr);
    struct Case
    {
        int dx, dy, slot;
    };
    const Case cases[] = {
        {80, 29, 2}, {80, 30, -1}, {80 + 21, 20, 2}, // 29 pixels away (truncated) still hits
        {0, -80, 0}, {0, 0, -1},   {0, 80, -1},      // slot 4 has no icon: never hit
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu->HitSlot(c.dx, c.dy), c.slot) << c.dx << "," << c.dy;
}

TEST_F(DesktopTest, ItemsFillOnlyFreeSlotsAndLabelsKeep49Characters)
{
    PutIcon("icon");
    CRadialMenu menu;
    menu.AddItem(1, "icon", 5, std::string(60, 'x').c_str(), nullptr);
    menu.AddItem(1, "icon", 6, "taken", nullptr);
    menu.AddItem(8, "icon", 7, "no slot", nullptr);
    EXPECT_EQ(menu.Command(1), 5);
    EXPECT_EQ(menu.Label(1), std::string(49, 'x'));
    menu.AddSubMenu(1, "icon", std::make_unique<CRadialMenu>(), "sub"); // taken: dropped
    EXPECT_EQ(menu.SubMenu(1), nullptr);
    menu.AddSubMenu(2, "", std::make_unique<CRadialMenu>(), "sub"); // no icon name: dropped
    EXPECT_EQ(menu.SubMenu(2), nullptr);
}

TEST_F(DesktopTest, SubMenusOpenOverTheirSlotAndTheBackSlotCloses)
{
    PutIcon("icon");
    PutIcon("menuback");
    auto sub = MenuWithItems({1});
    sub->SetBackSlot(7);
    CRadialMenu menu;
    menu.AddSubMenu(3, "icon", std::move(sub), "Branch");
    InputState().SetDown(kVkRButton, true);

    // Passing over slot 3 with the right button down opens its level centred on the slot.
    menu.OnMouseMove(kOrigin, At(56, 56));
    ASSERT_EQ(&menu.ShownLevel(), menu.SubMenu(3));
    EXPECT_EQ(menu.SubMenu(3)->LevelOffset().x, 56);
    EXPECT_EQ(menu.SubMenu(3)->Title(), "Branch");
    // Its slot 1 lies at the slot's centre plus (56, -56); the release chooses it with the path.
    std::vector<int> path;
    IMouseTarget* owner = nullptr;
    EXPECT_EQ(menu.OnButtonUp(kOrigin, At(56 + 56, 56 - 56), path, owner), 11);
    EXPECT_EQ(path, (std::vector<int>{3, 1}));
    // The back slot of the level closes it.
    menu.OnMouseMove(kOrigin, At(56 - 56, 56 - 56));
    EXPECT_EQ(&menu.ShownLevel(), &menu);
    // Outside every slot the release gives 0.
    path.clear();
    EXPECT_EQ(menu.OnButtonUp(kOrigin, At(300, 300), path, owner), 0);
    EXPECT_TRUE(path.empty());
}

TEST_F(DesktopTest, ScriptItemsBecomeLevelsAndReportTheirPath)
{
    PutIcon("icon");
    PutIcon("menuback");
    PutIcon("menuhub");
    std::vector<std::string> log;
    CTestTarget target("t", RECT{0, 0, 320, 240}, &log);
    const int branch[] = {3}, leaf[] = {3, 1}, lonely[] = {5, 2}, outside[] = {9};
    target.RegisterMenuItem("Branch", "icon", branch, 1);
    target.RegisterMenuItem("Leaf", "icon", leaf, 2);
    target.RegisterMenuItem("Lonely", "icon", lonely, 2); // its branch was never registered
    target.RegisterMenuItem("Nowhere", "icon", outside, 1);
    auto menu = target.BuildRadialMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->SubMenu(3));
    EXPECT_EQ(menu->SubMenu(3)->BackSlot(), 7);
    EXPECT_EQ(menu->SubMenu(3)->Command(1), IMouseTarget::kScriptMenuItemCommand);
    EXPECT_EQ(menu->SubMenu(3)->Owner(1), &target);
    EXPECT_EQ(menu->Command(5), 0);
    EXPECT_EQ(menu->SubMenu(5), nullptr);

    // Through the routing: a right press and a move open the target's menu; the releases
    // walk into the branch and choose its child, which the target hears with the path.
    MouseTargets().AddMouseTarget(&target);
    Press(kWmRButtonDown, kVkRButton, 160, 120);
    Send(kWmMouseMove, 164, 120, kMkRButton);
    ASSERT_TRUE(MouseTargets().Menu());
    EXPECT_EQ(MouseTargets().Capture(), &target);
    POINT origin = MouseTargets().MenuOrigin();
    Release(kWmRButtonUp, kVkRButton, origin.x + 56, origin.y + 56); // opens the branch
    ASSERT_TRUE(MouseTargets().Menu());
    Release(kWmRButtonUp, kVkRButton, origin.x + 112, origin.y);
    EXPECT_EQ(MouseTargets().Menu(), nullptr);
    EXPECT_EQ(log.back(), "t path 3 1");
    target.ResetMenuItems();
    EXPECT_FALSE(target.BuildRadialMenu());
}

TEST_F(DesktopTest, AReleaseOutsideEverySlotCarriesOutNothing)
{
    PutIcon("icon");
    std::vector<std::string> log;
    CTestTarget target("t", RECT{0, 0, 100, 100}, &log);
    MouseTargets().AddMouseTarget(&target);
    InputRoutingHooks hooks;
    hooks.buildDesktopMenu = [] { return MenuWithItems({0, 2}); };
    hooks.desktopMenuCommand = [this](int command) { desktopCommands.push_back(command); };
    hooks.setTimer = [this](unsigned id, unsigned ms) { timers[id] = ms; };
    hooks.killTimer = [this](unsigned id) { timers.erase(id); };
    InputRouting().SetHooks(hooks);

    // A right click on the empty desktop opens the desktop menu at the release point.
    Press(kWmRButtonDown, kVkRButton, 200, 150);
    EXPECT_EQ(timers.count(CInputRouting::kRadialMenuTimer), 1u);
    Release(kWmRButtonUp, kVkRButton, 200, 150);
    ASSERT_TRUE(MouseTargets().Menu());
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
    // The next click, on the hub, closes it and does nothing.
    Press(kWmRButtonDown, kVkRButton, 200, 150);
    Release(kWmRButtonUp, kVkRButton, 200, 150);
    EXPECT_EQ(MouseTargets().Menu(), nullptr);
    EXPECT_TRUE(desktopCommands.empty());
    // Opened again, a release on slot 2 is carried out.
    Press(kWmRButtonDown, kVkRButton, 200, 150);
    Release(kWmRButtonUp, kVkRButton, 200, 150);
    Press(kWmRButtonDown, kVkRButton, 280, 150);
    Release(kWmRButtonUp, kVkRButton, 280, 150);
    EXPECT_EQ(desktopCommands, (std::vector<int>{12}));
    EXPECT_TRUE(log.empty());
}

TEST_F(DesktopTest, HoldingTheRightButtonOpensTheMenuAndAChordClosesIt)
{
    PutIcon("icon");
    InputRoutingHooks hooks;
    hooks.buildDesktopMenu = [] { return MenuWithItems({0}); };
    hooks.setTimer = [this](unsigned id, unsigned ms) { timers[id] = ms; };
    hooks.killTimer = [this](unsigned id) { timers.erase(id); };
    InputRouting().SetHooks(hooks);
    Press(kWmRButtonDown, kVkRButton, 100, 100);
    EXPECT_EQ(timers[CInputRouting::kRadialMenuTimer], 1000u);
    MouseCursor().SetPointerPosition(101, 100);
    RouteInputMessage([] { InputRouting().OnRadialMenuTimer(); });
    ASSERT_TRUE(MouseTargets().Menu());
    EXPECT_EQ(MouseTargets().MenuOrigin().x, 101);
    // The left button while the right is down closes it, and the right release opens none.
    Press(kWmLButtonDown, kVkLButton, 101, 100);
    EXPECT_EQ(MouseTargets().Menu(), nullptr);
    Release(kWmRButtonUp, kVkRButton, 101, 100);
    EXPECT_EQ(MouseTargets().Menu(), nullptr);
    Release(kWmLButtonUp, kVkLButton, 101, 100);
}

TEST_F(DesktopTest, AMenuStickingOutIsMovedInsideWithThePointer)
{
    PutIcon("icon");
    InputRoutingHooks hooks;
    hooks.buildDesktopMenu = [] { return MenuWithItems({2, 4}); };
    hooks.movePointer = [this](int dx, int dy) { pointerMoves.push_back({dx, dy}); };
    InputRouting().SetHooks(hooks);
    RouteInputMessage([] { InputRouting().OpenRadialMenuAt(300, 220); });
    ASSERT_TRUE(MouseTargets().Menu());
    // Bounds reach x 380 and y 300, plus 15 of margin, in a client area of 320 x 240.
    EXPECT_EQ(MouseTargets().MenuOrigin().x, 300 - 75);
    EXPECT_EQ(MouseTargets().MenuOrigin().y, 220 - 75);
    EXPECT_EQ(pointerMoves, (std::vector<std::pair<int, int>>{{-75, -75}}));
}

TEST_F(DesktopTest, AMenuOwnerThatGoesAwayIsForgottenAndTheCaptureClosesTheMenu)
{
    PutIcon("icon");
    std::vector<std::string> log;
    auto target = std::make_unique<CTestTarget>("t", RECT{0, 0, 320, 240}, &log);
    const int slot[] = {2};
    target->RegisterMenuItem("Item", "icon", slot, 1);
    MouseTargets().AddMouseTarget(target.get());
    RouteInputMessage([] { InputRouting().OpenRadialMenuAt(100, 100); });
    ASSERT_TRUE(MouseTargets().Menu());
    target.reset();
    EXPECT_EQ(MouseTargets().Menu(), nullptr);
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
}

// Escape closes an open menu: the key goes no further, nothing is carried out, and the next
// click reaches what lies under it instead of closing the menu.
TEST_F(DesktopTest, EscapeClosesTheMenuAndTheNextClickIsTheTargets)
{
    PutIcon("icon");
    std::vector<std::string> log;
    CTestTarget target("t", RECT{0, 0, 320, 240}, &log);
    target.pressResult = kMouseHandled;
    const int slot[] = {2};
    target.RegisterMenuItem("Item", "icon", slot, 1);
    MouseTargets().AddMouseTarget(&target);
    CTestFocus focus;
    KeyboardFocus().SetKeyboardFocus(&focus);
    Press(kWmRButtonDown, kVkRButton, 100, 100);
    Release(kWmRButtonUp, kVkRButton, 100, 100);
    ASSERT_TRUE(MouseTargets().Menu());
    int taken = 0;
    RouteInputMessage([&] { taken = InputRouting().SendToFocus(kWmKeyDown, kVkEscape, 1); });
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(focus.keys, 0);
    EXPECT_EQ(MouseTargets().Menu(), nullptr);
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
    Press(kWmLButtonDown, kVkLButton, 180, 100); // where the menu's slot 2 was
    Release(kWmLButtonUp, kVkLButton, 180, 100);
    EXPECT_EQ(log, (std::vector<std::string>{"t press", "t button"}));
    // Without a menu Escape goes to the focus holder as before.
    RouteInputMessage([&] { InputRouting().SendToFocus(kWmKeyDown, kVkEscape, 1); });
    EXPECT_EQ(focus.keys, 1);
    KeyboardFocus().SetKeyboardFocus(nullptr);
}
