// Hit testing, the walk up the parents, the capture, the keyboard focus and its fallback, and
// targets that go away while a message is routed to them.
#include "tests/desktop/DesktopFixtures.h"

using namespace qv;

namespace
{
struct HitCase
{
    int x, y;
    bool pinned;
    // An empty string here means the hit test is expected to return null.
    const char* expected; // the hit target's name, or "" for none
};

// Records focus changes and keys under its own name, so each test can compare the order of events
// as plain strings.
class CFocusRecorder : public IKeyboardFocusTarget
{
public:
    CFocusRecorder(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void OnLoseFocus() override { m_log.push_back(m_name + " lose"); }
    void OnGainFocus() override { m_log.push_back(m_name + " gain"); }
    // Always reports the key as handled (1), which SendToFocus passes back. Only kWmChar is logged
    // as "char", so a system character logged that way shows the routing rewrote its message
    // number.
    int OnKeyMessage(uint32_t message, uint32_t key, uint32_t) override
    {
        m_log.push_back(m_name + (message == kWmChar ? " char " : " key ") + std::to_string(key));
        return 1;
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};
} // namespace

// Checks each point against the targets in front-to-back order. Right and bottom edges are outside
// the rectangle. Children are tried before their parent but only inside the parent. Disabled
// targets, with everything under them, and hidden targets are skipped.
TEST_F(DesktopTest, HitTestingAsksFrontToBackAndSkipsWhatCannotBeHit)
{
    CTestTarget front("front", RECT{0, 0, 100, 100});
    CTestTarget child("child", RECT{10, 10, 50, 50});
    CTestTarget outside("outside", RECT{150, 150, 200, 200}); // a child outside its parent
    CTestTarget back("back", RECT{50, 50, 300, 200});
    CTestTarget disabledParent("disabled", RECT{200, 0, 320, 40});
    CTestTarget underDisabled("underdisabled", RECT{210, 0, 250, 40});
    CTestTarget hidden("hidden", RECT{0, 200, 100, 240});
    front.AddChild(&child);
    front.AddChild(&outside);
    disabledParent.AddChild(&underDisabled);
    disabledParent.disabled = 1;
    hidden.visible = 0;
    CMouseTargetList& targets = MouseTargets();
    targets.AddMouseTarget(&hidden);
    targets.AddMouseTarget(&disabledParent);
    targets.AddMouseTarget(&back);
    // Adding puts a target at the front. The list is therefore front, back, disabled, hidden, and
    // front wins where it overlaps back, as at 60,60.
    targets.AddMouseTarget(&front); // front of the list
    bool pinned = false;
    // The hook is read at every hit test, so each case can pin or unpin the modal just by setting
    // the flag.
    targets.SetModalPinned([&] { return pinned; });

    const HitCase cases[] = {
        {20, 20, false, "child"},  {5, 5, false, "front"}, {60, 60, false, "front"}, {150, 60, false, "back"},
        {160, 160, false, "back"}, // the child outside its parent is never hit
        {220, 10, false, ""},      {10, 220, false, ""},   {100, 50, false, "back"}, // right edge is outside
        {150, 60, true, ""}, // behind a pinned modal window nothing is hit
        {20, 20, true, "child"},
    };
    for (const HitCase& c : cases)
    {
        // When pinned, the point 150,60 over back finds nothing while front's child is still hit.
        // Only the front-most target is reachable behind a pinned modal.
        pinned = c.pinned;
        IMouseTarget* hit = targets.HitTestMouseTargets(POINT{c.x, c.y});
        std::string name = hit ? static_cast<CTestTarget*>(hit)->name : "";
        EXPECT_EQ(name, c.expected) << c.x << "," << c.y << (c.pinned ? " pinned" : "");
    }
}

TEST_F(DesktopTest, AppendingPutsATargetBehindAndAddingInFront)
{
    CTestTarget a("a", RECT{0, 0, 100, 100}), b("b", RECT{0, 0, 100, 100}), c("c", RECT{0, 0, 100, 100});
    CMouseTargetList& targets = MouseTargets();
    targets.AddMouseTarget(&a);
    targets.AppendMouseTarget(&b); // the hot key bar, floating tokens
    targets.AddMouseTarget(&c);
    // Append puts b behind a although a was added first, and the later Add puts c in front of
    // both.
    EXPECT_EQ(targets.Targets(), (std::vector<IMouseTarget*>{&c, &a, &b}));
    targets.RemoveMouseTarget(&c);
    // With c gone, a is the front-most of the two overlapping targets and takes the point.
    EXPECT_EQ(targets.HitTestMouseTargets(POINT{1, 1}), &a);
}

TEST_F(DesktopTest, APressWalksUpUntilATargetTakesIt)
{
    struct Case
    {
        MouseResult child, parent;
        const char* capture; // who holds the capture after the press
        std::vector<std::string> reached;
    };
    // A result of 1 makes the answering target hold the capture: the child in the last case, the
    // parent in the second.
    const Case cases[] = {
        {2, 1, "", {"child press"}},                       // taken without capture, parent not asked
        {3, 1, "parent", {"child press", "parent press"}}, // no handler: the parent takes it
        {0, 0, "", {"child press", "parent press"}},       // nobody
        {1, 1, "child", {"child press"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> log;
        CTestTarget parent("parent", RECT{0, 0, 200, 200}, &log), child("child", RECT{10, 10, 50, 50}, &log);
        parent.AddChild(&child);
        parent.pressResult = c.parent;
        child.pressResult = c.child;
        MouseTargets().AddMouseTarget(&parent);
        Press(kWmLButtonDown, kVkLButton, 20, 20);
        IMouseTarget* capture = MouseTargets().Capture();
        std::string name = capture ? static_cast<CTestTarget*>(capture)->name : "";
        EXPECT_EQ(name, c.capture);
        EXPECT_EQ(log, c.reached);
        Release(kWmLButtonUp, kVkLButton, 20, 20);
        // The release of a captured press is expected at the capture holder, logged as "<name>
        // button".
        if (capture)
            EXPECT_EQ(log.back(), name + " button"); // the release goes to the capture target
        // The targets of this case go out of scope at the end of the loop, so routing state is
        // reset before the next case.
        ResetInputState();
    }
}

TEST_F(DesktopTest, AClickIsNoDragAndThreePixelsStartOne)
{
    std::vector<std::string> log;
    CTestTarget target("t", RECT{0, 0, 200, 200}, &log);
    target.pressResult = kMouseHandled;
    target.dragResult = kMouseHandled;
    MouseTargets().AddMouseTarget(&target);
    Press(kWmLButtonDown, kVkLButton, 50, 50);
    // Two pixels along each axis keeps the press a click.
    Send(kWmMouseMove, 52, 52, kMkLButton);
    EXPECT_FALSE(InputRouting().DragInProgress());
    // Three pixels along x starts the drag, and the target hears it once. Later moves do not send
    // a second drag.
    Send(kWmMouseMove, 53, 50, kMkLButton);
    EXPECT_TRUE(InputRouting().DragInProgress());
    EXPECT_EQ(std::count(log.begin(), log.end(), "t drag"), 1);
    Release(kWmLButtonUp, kVkLButton, 53, 50);
    EXPECT_FALSE(InputRouting().DragInProgress());
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
}

// Shows that the program's routing still hears of lost captures after other routings come and go.
// Destroying the target mid-drag must end the drag and clear the capture.
TEST_F(DesktopTest, ADragWhoseTargetGoesEndsThoughOtherRoutingsCameAndWent)
{
    // A routing of a tool's own hears of a lost capture while it lives; the program's hears
    // again once it is gone, whatever order the others go in.
    InputRouting();
    {
        CInputRouting tool;
    }
    {
        auto first = std::make_unique<CInputRouting>();
        auto second = std::make_unique<CInputRouting>();
        // The two routings are destroyed in creation order, not the reverse.
        first.reset();
        second.reset();
    }
    auto target = std::make_unique<CTestTarget>("t", RECT{0, 0, 200, 200});
    target->pressResult = kMouseHandled;
    target->dragResult = kMouseHandled;
    MouseTargets().AddMouseTarget(target.get());
    Press(kWmLButtonDown, kVkLButton, 50, 50);
    Send(kWmMouseMove, 60, 60, kMkLButton);
    ASSERT_TRUE(InputRouting().DragInProgress());
    // Deleting the dragged target is expected to end the drag with no message arriving.
    target.reset();
    EXPECT_FALSE(InputRouting().DragInProgress());
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
    // The release now finds no drag and no capture to deliver to.
    Release(kWmLButtonUp, kVkLButton, 60, 60);
}

TEST_F(DesktopTest, FocusMovesAndFallsBack)
{
    std::vector<std::string> log;
    CFocusRecorder fallback("chat", log);
    CKeyboardFocus& focus = KeyboardFocus();

    struct Step
    {
        const char* what;
        std::vector<std::string> expected;
    };
    auto a = std::make_unique<CFocusRecorder>("a", log);
    auto b = std::make_unique<CFocusRecorder>("b", log);

    focus.SetKeyboardFocus(a.get());
    EXPECT_EQ(log, (std::vector<std::string>{"a gain"}));
    log.clear();
    // Setting the holder that already has the focus is not skipped: it hears a lose and then a
    // gain.
    focus.SetKeyboardFocus(a.get()); // the same holder hears both
    EXPECT_EQ(log, (std::vector<std::string>{"a lose", "a gain"}));
    log.clear();
    // SetKeyboardFocus returns the holder it replaced.
    EXPECT_EQ(focus.SetKeyboardFocus(b.get()), a.get());
    EXPECT_EQ(log, (std::vector<std::string>{"a lose", "b gain"}));

    // Without a fallback the focus of a dying holder becomes none.
    log.clear();
    // A holder being destroyed gives up the focus silently. It does not log a lose.
    b.reset();
    EXPECT_EQ(focus.Holder(), nullptr);
    EXPECT_TRUE(log.empty());

    // With one, keys find the fallback first and a dying holder hands the focus to it.
    focus.SetFallback(&fallback);
    // With no holder, a key first moves the focus to the fallback and then reaches it, so the log
    // shows the gain before the key.
    EXPECT_EQ(InputRouting().SendToFocus(kWmKeyDown, 65, 30), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"chat gain", "chat key 65"}));
    log.clear();
    focus.SetKeyboardFocus(a.get());
    a.reset();
    EXPECT_EQ(focus.Holder(), &fallback);
    // a takes the focus from chat, and a's destruction returns it to chat, which hears a gain
    // again.
    EXPECT_EQ(log, (std::vector<std::string>{"chat lose", "a gain", "chat gain"}));

    // System characters reach the holder with the plain message number.
    log.clear();
    // 'x' is 120, logged as a char, so kWmSysChar reaches the holder as kWmChar.
    InputRouting().SendToFocus(kWmSysChar, 'x', 45);
    EXPECT_EQ(log, (std::vector<std::string>{"chat char 120"}));
}

TEST_F(DesktopTest, AFallbackThatIsTheDyingHolderLeavesNoFocus)
{
    std::vector<std::string> log;
    auto chat = std::make_unique<CFocusRecorder>("chat", log);
    KeyboardFocus().SetFallback(chat.get());
    KeyboardFocus().SetKeyboardFocus(chat.get());
    // The dying object is both holder and fallback, so both are cleared rather than handing the
    // focus back to itself.
    chat.reset();
    EXPECT_EQ(KeyboardFocus().Holder(), nullptr);
    EXPECT_EQ(KeyboardFocus().Fallback(), nullptr);
    EXPECT_EQ(InputRouting().SendToFocus(kWmKeyDown, 65, 30), 0); // dropped, nothing dangles
}

TEST_F(DesktopTest, ATargetClosedInItsOwnPressIsDeletedAfterTheMessageAndForgotten)
{
    std::vector<std::string> log;
    CTestTarget parent("parent", RECT{0, 0, 200, 200}, &log);
    parent.pressResult = kMouseHandled;
    auto owned = std::make_unique<CTestTarget>("child", RECT{10, 10, 50, 50}, &log);
    CTestTarget* child = owned.get();
    parent.AddChild(child);
    MouseTargets().AddMouseTarget(&parent);
    // The move makes the child the hover and tooltip target. This is the "child enter" entry in
    // the log.
    Send(kWmMouseMove, 20, 20);
    ASSERT_EQ(MouseTargets().Hover(), child);
    ASSERT_EQ(MouseTargets().TooltipTarget(), child);
    bool aliveInHandler = false;
    child->onPress = [&]
    {
        // CloseTarget takes ownership and defers the delete until the message ends, so the child's
        // fields are still readable inside its own handler.
        MouseTargets().CloseTarget(std::move(owned));
        aliveInHandler = !child->name.empty(); // still a whole object until the message ends
        return kMouseNotHandled;
    };
    Press(kWmLButtonDown, kVkLButton, 20, 20);
    EXPECT_TRUE(aliveInHandler);
    // The routing stopped with the closed target: the parent was not offered the press.
    EXPECT_EQ(log, (std::vector<std::string>{"child enter", "child press"}));
    // After the message, every pointer the list held to the closed target is cleared, and the
    // child is gone from its parent.
    EXPECT_EQ(MouseTargets().Hover(), nullptr);
    EXPECT_EQ(MouseTargets().TooltipTarget(), nullptr);
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
    EXPECT_EQ(MouseTargets().Dispatch(), nullptr);
    EXPECT_TRUE(parent.children.empty());
    // The next move makes the parent the hover target.
    Release(kWmLButtonUp, kVkLButton, 20, 20);
    // A fresh hit test at the next move finds only the parent.
    Send(kWmMouseMove, 21, 21);
    EXPECT_EQ(MouseTargets().Hover(), &parent);
}

// Shows that a target deleted outright during its own press stops the walk: the parent is not
// asked. Its removal from the parent is still seen, and no capture is left behind.
TEST_F(DesktopTest, ATargetDeletedOutrightInItsPressEndsTheWalkWithoutAThrowFromItsDestructor)
{
    std::vector<std::string> log;
    CTestTarget parent("parent", RECT{0, 0, 200, 200}, &log);
    parent.pressResult = kMouseHandled;
    auto* child = new CTestTarget("child", RECT{10, 10, 50, 50}, &log);
    parent.AddChild(child);
    MouseTargets().AddMouseTarget(&parent);
    child->onPress = [child]
    {
        delete child;
        return kMouseNotHandled;
    };
    Press(kWmLButtonDown, kVkLButton, 20, 20);
    EXPECT_EQ(log, (std::vector<std::string>{"child press"}));
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
    EXPECT_TRUE(parent.children.empty());
}

TEST_F(DesktopTest, ResetForgetsTheTargetsWithoutDeletingThem)
{
    CTestTarget target("t", RECT{0, 0, 100, 100});
    target.pressResult = kMouseHandled;
    MouseTargets().AddMouseTarget(&target);
    Press(kWmLButtonDown, kVkLButton, 5, 5);
    ASSERT_EQ(MouseTargets().Capture(), &target);
    // Reset only drops the list's pointers. The target, owned by this test, stays a whole object,
    // as its name shows.
    MouseTargets().ResetMouseTargets();
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
    EXPECT_EQ(MouseTargets().Hover(), nullptr);
    EXPECT_TRUE(MouseTargets().Targets().empty());
    EXPECT_EQ(target.name, "t");
}

TEST_F(DesktopTest, TheWheelCountsWholeNotches)
{
    struct WheelTarget : CTestTarget
    {
        using CTestTarget::CTestTarget;
        MouseResult OnMouseWheel(int notches, intptr_t) override
        {
            seen.push_back(notches);
            return kMouseHandled;
        }
        std::vector<int> seen;
    } target("w", RECT{0, 0, 100, 100});
    MouseTargets().AddMouseTarget(&target);
    // Each message is divided into notches of 120 on its own, rounding toward zero with no carry
    // between messages. 119 and 60 give 0, -120 gives -1, -240 gives -2 and 240 gives 2.
    for (int delta : {119, -120, 60, -240, 240})
        RouteInputMessage(
            [&]
            {
                // The delta travels in the high 16 bits of the first parameter as an unsigned
                // 16-bit value. A negative delta is expected back as negative after routing.
                InputRouting().OnMouseMessage(kWmMouseWheel,
                                              static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16,
                                              PackPoint(10, 10));
            });
    EXPECT_EQ(target.seen, (std::vector<int>{0, -1, 0, -2, 2}));
}
