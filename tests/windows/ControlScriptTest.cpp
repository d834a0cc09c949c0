// A control's script table: its methods, its events from the mouse, and its release with the
// control (handlers on it and handlers it set elsewhere go too).
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "desktop/RadialMenu.h"
#include "platform/Clock.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "script/ScriptEvents.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/windows/WindowsFixtures.h"

#include <lua.hpp>

using namespace qvtest;

namespace
{
// The window declares an event that control scripts set handlers on.
class CEventWindow : public CTestWindow
{
public:
    using CTestWindow::CTestWindow;

protected:
    // Controls in these tests set a handler on this declared event (see the hook test), and
    // FireScriptEvent counts whether one answered.
    void DeclareEvents(lua_State* L) override { DeclareEvent(L, "onPing"); }
};

// Builds one window from the given control XML and opens it at 100,50 to 400,250, which is 300 by
// 200. Tests convert screen points to control points by subtracting this origin and the control's
// own bounds.
struct SScriptedWindow
{
    explicit SScriptedWindow(const std::string& controls)
        : xml("<windowclass name='w'><sheetdata>" + controls + "</sheetdata></windowclass>"),
          window(&xml.windowClass)
    {
        window.Open(RECT{100, 50, 400, 250});
    }
    // Runs text in an environment that sees the window as `w`.
    int Run(const std::string& text)
    {
        // The window's script table is pushed again on every call. A script can therefore reach it
        // as `w` even after an earlier chunk reassigned that global.
        lua_State* L = state.L();
        window.PushWindowScript();
        lua_setglobal(L, "w");
        // luaL_dostring returns 0 on success. On failure it leaves the error message on top of the
        // stack, which callers read with lua_tostring(L, -1) and must pop themselves.
        return luaL_dostring(L, text.c_str());
    }
    std::string Global(const char* name)
    {
        lua_State* L = state.L();
        lua_getglobal(L, name);
        // nil and booleans are spelled out because lua_tostring gives no text for them. Numbers
        // come back in Lua's own formatting, as in "10,20" built by the script.
        std::string value = lua_isnil(L, -1)       ? "nil"
                            : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                   : lua_tostring(L, -1);
        // Pops the value so repeated reads leave the stack as they found it.
        lua_pop(L, 1);
        return value;
    }
    // Members are built in declaration order, so `xml` must come before `window`, whose
    // constructor takes `&xml.windowClass`. They are destroyed in reverse, so the window goes
    // before its class and the script state.
    ScriptFixtureState state;
    CClassFromXml xml;
    CEventWindow window;
};

intptr_t Point(int x, int y)
{
    // Packs a point as a mouse message's lParam: x in the low 16 bits, y in the high 16. For
    // example, Point(115, 73) is (73 << 16) | 115. Going through uint16_t makes negative
    // coordinates wrap within their half.
    return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}
} // namespace

TEST(ControlScript, MethodsChangeTheControlAndLayoutFollows)
{
    SScriptedWindow s(
        "<c name='c'><bounds>10,20,30,40</bounds></c>"
        "<d name='d'><anchored><to>c</to><position>below</position><size><height>5</height></size>"
        "</anchored></d>");
    ASSERT_EQ(s.Run("local c = w.c\n"
                    "name = c.getName()\n"
                    "local x, y = c.getPosition(); pos = x .. ',' .. y\n"
                    "local cw, ch = c.getSize(); size = cw .. ',' .. ch\n"
                    "c.setStaticBounds(-50, 5, 40.9, 10)\n"
                    "w.d.setAnchor('top', 'c', 'TOP', 'absolute', 3)\n"
                    "w.d.setVisible(false)\n"
                    "visible = tostring(w.d.isVisible())\n"
                    "c.setEnabled()\n"
                    "enabled = tostring(c.isEnabled())\n"
                    "c.setEnabled(true) c.setEnabled()\n" // no argument, whatever came before
                    "stillDisabled = tostring(c.isEnabled())\n"
                    "node = tostring(c.getDatabaseNode())\n"),
              0)
        << lua_tostring(s.state.L(), -1);
    // These values come from the XML bounds, read before any of the script's changes.
    EXPECT_EQ(s.Global("name"), "c");
    EXPECT_EQ(s.Global("pos"), "10,20");
    EXPECT_EQ(s.Global("size"), "30,40");
    EXPECT_EQ(s.Global("visible"), "false");
    EXPECT_EQ(s.Global("enabled"), "false");
    EXPECT_EQ(s.Global("stillDisabled"), "false");
    EXPECT_EQ(s.Global("node"), "nil");
    // Script setters only mark the layout as pending; nothing moves until LayoutIfPending runs.
    EXPECT_TRUE(s.window.LayoutPending());
    s.window.LayoutIfPending();
    // The window is 300 wide, so the x of -50 lands at 250, and the width of 40.9 ends up as 40
    // (250 to 290).
    EXPECT_EQ(Rect(s.window.FindControl("c")->rect), "250,5,290,15");
    // Invisible: collapsed to its top-left corner; its top is c's top plus 3.
    EXPECT_EQ(Rect(s.window.FindControl("d")->rect), "250,8,250,8");
}

TEST(ControlScript, ArgumentErrorsRaiseTheFixedTexts)
{
    SScriptedWindow s("<c name='c'><bounds>0,0,10,10</bounds></c>");
    struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"w.c.setVisible()", "Missing argument in call to setVisible"},
        {"w.c.setStaticBounds(1, 2, 3)", "Invalid argument(s) to setStaticBounds"},
        {"w.c.setStaticBounds(1, 2, 3, 'x')", "Invalid argument(s) to setStaticBounds"},
        {"w.c.setAnchor('top', 5, 'bottom')", "Invalid argument(s) to setAnchor"},
        {"w.c.setAnchor('Top', nil, 'bottom')", "Invalid anchor point 'Top' specified for setAnchor"},
        {"w.c.resetAnchor(1)", "Invalid argument(s) to resetAnchor"},
        {"w.c.setAnchoredWidth()", "Invalid argument(s) to setAnchoredWidth"},
        {"w.c.setAnchoredHeight('x')", "Invalid argument(s) to setAnchoredHeight"},
        {"w.c.setStateFrame('Hover', 'x')", "Invalid state parameter to setStateFrame"},
        {"w.c.registerMenuItem('a', 'b')", "invalid slot position argument(s) to registerMenuItem"},
        {"w.c.registerMenuItem('a', 'b', 1, 'x')", "invalid slot position argument(s) to registerMenuItem"},
    };
    for (const auto& c : cases)
    {
        // Every case must fail. ASSERT stops at the first call that unexpectedly succeeds, before
        // reading a stack top that would hold no error.
        ASSERT_NE(s.Run(c.call), 0) << c.call;
        std::string error = lua_tostring(s.state.L(), -1);
        // Popping each error keeps the stack from growing across the cases.
        lua_pop(s.state.L(), 1);
        // The check is a substring match, because Lua prefixes the message with the chunk and line
        // it came from.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
    }
    // The control is unchanged by the failed calls.
    EXPECT_TRUE(s.window.FindControl("c")->placement.hasStaticBounds);
    // setFrame is given three offsets, and its growth stays 0,0,0,0. setStateFrame is given four,
    // and they land in the hover frame's growth.
    ASSERT_EQ(s.Run("w.c.setHoverCursor('Hand'); w.c.setFrame('f', 1, 2, 3); w.c.setStateFrame('hover', 'g', "
                    "1, 2, 3, 4)"),
              0);
    CWindowControl* control = s.window.FindControl("c");
    EXPECT_EQ(control->hoverCursor, 155);
    EXPECT_EQ(control->baseFrame.name, "f");
    EXPECT_EQ(Rect(control->baseFrame.growth), "0,0,0,0");
    EXPECT_EQ(Rect(control->hoverFrame.growth), "1,2,3,4");
}

TEST(ControlScript, MouseEventsReachTheScriptWithControlPoints)
{
    qv::CFakeClock clock;
    // A fake clock makes the gaps between presses exact, so double clicks are decided by the
    // Advance calls alone. It is uninstalled at the end.
    clock.Set(10000);
    qv::SetClock(&clock);
    SScriptedWindow s(
        "<c name='c'><bounds>10,20,100,50</bounds><script>\n"
        "function onClickDown(b, x, y) log = (log or '') .. 'down' .. b .. ':' .. x .. ',' .. y .. ' ' end\n"
        "function onClickRelease(b, x, y) log = (log or '') .. 'up' .. b .. ' '; return true end\n"
        "function onDoubleClick(x, y) log = (log or '') .. 'double '; return answer end\n"
        "function setAnswer(a) answer = a end\n"
        "</script></c>");
    CWindowControl* c = s.window.FindControl("c");
    // The window is at 100,50, the control at 10,20 inside it.
    EXPECT_EQ(c->OnMouseButton(qv::kWmLButtonDown, 0, Point(115, 73)), 3); // onClickDown returns nil
    EXPECT_EQ(c->OnMouseButton(qv::kWmRButtonDown, 0, Point(115, 73)), 3);
    EXPECT_EQ(c->OnMouseButton(qv::kWmLButtonUp, 0, Point(115, 73)), 1);
    EXPECT_EQ(c->OnMouseButton(qv::kWmRButtonUp, 0, Point(115, 73)), 1);
    clock.Advance(100);
    // A second press soon after: onDoubleClick, whose nil lets onClickDown run too.
    EXPECT_EQ(c->OnMouseButton(qv::kWmLButtonDown, 0, Point(116, 74)), 3);
    clock.Advance(100);
    // From here onDoubleClick returns false, which swallows the press: it answers 0 and logs
    // "double" without "down".
    ASSERT_EQ(s.Run("w.c.setAnswer(false)"), 0);
    EXPECT_EQ(c->OnMouseButton(qv::kWmLButtonDown, 0, Point(116, 74)), 0); // answered false: no onClickDown
    clock.Advance(100);
    EXPECT_EQ(c->OnMouseButton(qv::kWmLButtonDown, 0, Point(117, 75)), 3); // an answered double starts afresh
    // `log` lives in the control's script environment, so it is copied into a global before
    // reading.
    ASSERT_EQ(s.Run("log = w.c.log"), 0);
    EXPECT_EQ(s.Global("log"), "down1:5,3 up1 up3 double down1:6,4 double down1:7,5 ");
    qv::SetClock(nullptr);
}

// A double click is judged by the presses' own times, not by when the program took them in: two
// 100 ms apart taken either side of a slow frame are one, two 600 ms apart taken at once are not.
TEST(ControlScript, ADoubleClickIsJudgedByThePressesOwnTimes)
{
    qv::CFakeClock clock;
    clock.Set(10'000);
    qv::SetClock(&clock);
    SScriptedWindow s("<c name='c'><bounds>10,20,100,50</bounds><script>\n"
                      "function onDoubleClick() doubles = (doubles or 0) + 1; return true end\n"
                      "</script></c>");
    CWindowControl* c = s.window.FindControl("c");
    const struct
    {
        uint64_t apart, takenApart;
        bool twice;
    } cases[] = {{100, 800, true}, {600, 0, false}};
    // Message times are separate from the fake clock. The presses carry their own times through
    // SetMessageTime, while the clock only moves by takenApart.
    uint64_t made = 50'000;
    int doubles = 0;
    for (const auto& k : cases)
    {
        // Each case starts 10 seconds after the last, so its first press cannot pair with the
        // previous case's second.
        made += 10'000;
        qv::InputState().SetMessageTime(made);
        c->OnMouseButton(qv::kWmLButtonDown, 0, Point(115, 73));
        clock.Advance(k.takenApart);
        qv::InputState().SetMessageTime(made + k.apart);
        c->OnMouseButton(qv::kWmLButtonDown, 0, Point(115, 73));
        // The expected count accumulates because the script's `doubles` is never reset between
        // cases.
        doubles += k.twice;
        ASSERT_EQ(s.Run("doubles = w.c.doubles or 0"), 0);
        EXPECT_EQ(s.Global("doubles"), std::to_string(doubles)) << k.apart << " ms apart, taken " << k.takenApart;
    }
    // Clears the message-time override so later code goes back to the clock.
    qv::InputState().SetMessageTime(std::nullopt);
    qv::SetClock(nullptr);
}

// The mend: releasing the control drops the handlers on it, those its scripts set on other
// objects, its field in the window's table, and leaves kept methods harmless.
TEST(ControlScript, TheScriptTableIsReleasedWithTheControl)
{
    // A script with a base script, as a template's script below a usage's: the methods sit in
    // the innermost table of the chain.
    SScriptedWindow s("<c name='c'><bounds>0,0,10,10</bounds><script>\n"
                      "function hook() window.onPing = function() return true end end\n"
                      "<script>function base() end</script></script></c>");
    // `hook` sets a handler on the window from inside the control's script. The kept functions and
    // table outlive the control, so the test can call them after release.
    ASSERT_EQ(s.Run("w.c.hook(); keptTooltip = w.c.setTooltipText; keptName = w.c.getName; kept = w.c"), 0)
        << lua_tostring(s.state.L(), -1);
    EXPECT_EQ(s.window.FireScriptEvent("onPing"), 1);

    ASSERT_EQ(s.Run("w.c.destroy()"), 0) << lua_tostring(s.state.L(), -1);
    s.window.LayoutIfPending(); // deletes it, between messages
    EXPECT_EQ(s.window.FindControl("c"), nullptr);
    EXPECT_EQ(s.window.FireScriptEvent("onPing"), 0);
    // The parentheses around keptName() force exactly one value, nil if it returns nothing.
    // Without them, tostring would raise an error when given no argument at all.
    ASSERT_EQ(s.Run("keptTooltip('late'); late = tostring((keptName())); field = tostring(w.c)"), 0)
        << lua_tostring(s.state.L(), -1);
    EXPECT_EQ(s.Global("late"), "nil");
    EXPECT_EQ(s.Global("field"), "nil");
}

TEST(ControlScript, AControlDestroyedInsideItsOwnEventIsDeletedAfterIt)
{
    SScriptedWindow s("<c name='c'><bounds>0,0,300,200</bounds><script>\n"
                      "function onClickDown() self.destroy(); after = tostring(getName()); return true end\n"
                      "</script></c>");
    // The window is registered as a mouse target for the routed message and removed at the end.
    // The target list outlives this local window.
    MouseTargets().AddMouseTarget(&s.window);
    RouteInputMessage([&]
                      { s.window.FindControl("c")->OnMouseButton(qv::kWmLButtonDown, 0, Point(110, 60)); });
    // Inside the same handler, right after destroy, getName already answers nil, yet the control
    // object itself is only removed by the layout pass below.
    EXPECT_EQ(s.Global("after"), "nil");
    s.window.LayoutIfPending();
    EXPECT_TRUE(s.window.Controls().empty());
    MouseTargets().RemoveMouseTarget(&s.window);
}

TEST(ControlScript, WheelDragDropHoverAndTheMenuReachTheScript)
{
    SScriptedWindow s(
        "<c name='c'><bounds>10,20,100,50</bounds><tooltip><text>Tip</text><anchor>Control</anchor>"
        "<align>TopRight</align><position><x>3</x><y>-4</y></position></tooltip><script>\n"
        "function onWheel(n) log = (log or '') .. 'wheel' .. n .. ' '; return true end\n"
        "function onDrag(b, x, y, d) log = (log or '') .. 'drag' .. b .. ':' .. x .. ',' .. y .. ' ';"
        " d.setType(kind); return true end\n"
        "function setKind(k) kind = k end\n"
        "function onDragEnd(d) log = (log or '') .. 'end:' .. (d and d.getType() or 'nil') .. ' ' end\n"
        "function onDrop(x, y, d) log = (log or '') .. 'drop' .. x .. ',' .. y .. d.getType() .. ' ';"
        " return false end\n"
        "function onHover(on) log = (log or '') .. 'hover' .. tostring(on) .. ' ' end\n"
        "function onMenuSelection(...) log = (log or '') .. 'menu' .. table.concat({...}, '.') end\n"
        "</script></c><quiet name='quiet'><bounds>0,0,5,5</bounds></quiet>");
    CWindowControl* c = s.window.FindControl("c");
    // The wheel count reaches onWheel as given (-2); the point plays no part in the log.
    EXPECT_EQ(c->OnMouseWheel(-2, Point(0, 0)), 1);

    ASSERT_EQ(s.Run("w.c.setKind('none')"), 0);
    // The logged point is the second argument in control coordinates: 120 - 110 = 10 and 80 - 70 =
    // 10.
    EXPECT_EQ(c->OnDrag(qv::kWmMouseMove, qv::kMkLButton, Point(115, 73), Point(120, 80)), 1);
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr); // a drag of type "none" starts nothing
    ASSERT_EQ(s.Run("w.c.setKind('shortcut')"), 0);
    EXPECT_EQ(c->OnDrag(qv::kWmMouseMove, 0, Point(115, 73), Point(121, 80)), 1);
    ASSERT_NE(MouseCursor().GetDragData(), nullptr);
    EXPECT_EQ(c->OnDrag(qv::kWmLButtonUp, 0, Point(115, 73), Point(121, 80)), 3);
    // onDrop returns false, which answers 0. Its point is 112 - 110 = 2 and 72 - 70 = 2, hence
    // "drop2,2shortcut".
    EXPECT_EQ(c->OnDrop(qv::kWmLButtonUp, 0, Point(112, 72), MouseCursor().GetDragData()), 0);
    CDragDropToken none;
    // The log holds only one drop entry, so the script never sees this token; the call answers 3.
    EXPECT_EQ(c->OnDrop(qv::kWmLButtonUp, 0, Point(112, 72), &none), 3);
    // The cursor's drag data is global, so it is cleared before later tests.
    MouseCursor().ClearDragData();

    c->OnHover(true);
    c->OnHover(false);
    ASSERT_EQ(s.Run("w.c.registerMenuItem('Roll', 'd6', 3)"), 0);
    std::unique_ptr<CRadialMenu> menu = c->BuildRadialMenu();
    ASSERT_NE(menu, nullptr);
    // Script slot 3 shows at menu index 2, one lower.
    EXPECT_EQ(menu->Label(2), "Roll");
    // The selection goes the other way, each index plus one: {2, 5} is logged as "menu3.6".
    c->OnScriptMenuSelection({2, 5});
    ASSERT_EQ(s.Run("log = w.c.log"), 0);
    EXPECT_EQ(s.Global("log"),
              "wheel-2 drag1:10,10 drag2:11,10 end:shortcut drop2,2shortcut hovertrue hoverfalse menu3.6");

    // A control without script functions answers 3 to everything.
    CWindowControl* quiet = s.window.FindControl("quiet");
    EXPECT_EQ(quiet->OnMouseButton(qv::kWmLButtonDown, 0, Point(0, 0)), 3);
    EXPECT_EQ(quiet->OnMouseWheel(1, Point(0, 0)), 3);
    EXPECT_EQ(quiet->OnDrag(qv::kWmMouseMove, 0, Point(0, 0), Point(1, 1)), 3);

    TooltipContent tip;
    ASSERT_TRUE(c->GetTooltip(tip));
    EXPECT_EQ(tip.text, "Tip");
    EXPECT_EQ(tip.anchor, kTooltipAtTarget);
    EXPECT_EQ(tip.alignment, 4u);
    EXPECT_EQ(tip.offset.x, 3);
    EXPECT_EQ(tip.offset.y, -4);
    // The quiet control's XML has no tooltip element, so there is nothing to report.
    EXPECT_FALSE(quiet->GetTooltip(tip));
}
