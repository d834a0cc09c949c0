// Widgets on a control: placement, order, frames, and widgets let go by their scripts.
#include "desktop/BitmapWidget.h"
#include "desktop/TextWidget.h"
#include "desktop/WidgetContainer.h"
#include "tests/desktop/DesktopFixtures.h"
#include "tests/script/ScriptTestSupport.h"

#include <lua.hpp>

using namespace qv;

namespace
{
// A control-like host: a script object with the container's methods.
class CHost : public CWidgetContainer, public CScriptBase
{
public:
    CHost() : CScriptBase("testcontrol") {}
    // Counting calls lets a test check that a script change asked the host to repaint.
    void Invalidate() override { ++invalidations; }
    int invalidations = 0;

protected:
    // Only the container's script methods are registered, so scripts see control as a widget
    // container and nothing else.
    void RegisterMethods(lua_State* L) override { RegisterMethodList(L, CWidgetContainer::ScriptMethods()); }
};

class Widgets : public DesktopTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before the icon and font are stored, and the host exists
        // before env binds it as the script global control.
        DesktopTest::SetUp();
        PutIcon("icon16", 16, 16);
        PutFont("font");
        host = std::make_unique<CHost>();
        env = std::make_unique<qvtest::ScriptEnv>(state.L());
        env->Bind("control", *host);
    }
    void TearDown() override
    {
        // The script environment goes first because it holds the binding to host; the base fixture
        // is torn down last.
        env.reset();
        host.reset();
        DesktopTest::TearDown();
    }
    std::string Eval(const std::string& script)
    {
        // A nonzero run status fails the test but does not stop it, and the global r is returned
        // as a string either way.
        EXPECT_EQ(env->Run(script), 0) << script;
        return env->Get("r");
    }
    qvtest::ScriptFixtureState state;
    std::unique_ptr<CHost> host;
    std::unique_ptr<qvtest::ScriptEnv> env;
};
} // namespace

TEST_F(Widgets, PlacementTable)
{
    struct Case
    {
        const char* script; // places the widget w
        RECT expected;      // on a 100 x 40 control at (0, 0)
    };
    // The icon is 16 x 16 and is centred on its anchor point. The centre gives ((100-16)/2,
    // (40-16)/2) = (42, 12), and topright gives (100-8, -8). Offsets move right and down, so
    // bottomleft with (3, -2) gives (-8+3, 32-2). In the radial cases 0 is above and 25 is a
    // quarter turn clockwise.
    const Case cases[] = {
        {"w.setPosition('center', 0, 0)", {42, 12, 58, 28}},
        {"w.setPosition('topright', 0, 0)", {92, -8, 108, 8}},
        {"w.setPosition('bottomleft', 3, -2)", {-5, 30, 11, 46}},
        {"w.setPosition('left and right', 0, 0)", {92, 12, 108, 28}}, // right wins
        {"w.setPosition('top', 1.9, -1.9)", {43, -9, 59, 7}},         // truncated
        {"w.setRadialPosition(50, 25)", {92, 12, 108, 28}},           // 50 right of the centre
        {"w.setRadialPosition(50, 0)", {42, -38, 58, -22}},           // 50 above
        {"w.setRadialPosition(50, 50)", {42, 62, 58, 78}},            // 50 below
        {"w.setPosition('top', 0/0, math.huge)", {}},
    };
    ASSERT_EQ(Eval("w = control.addBitmapWidget('icon16'); r = w.getSize()"), "16");
    // The cast holds only because the widget at the front of the list is the bitmap widget added
    // on the line above.
    auto* widget = static_cast<CBitmapWidget*>(host->Widgets().front());
    for (const Case& c : cases)
    {
        Eval(c.script);
        RECT r = widget->ContentRect(RECT{0, 0, 100, 40});
        // The not-a-number case produces no rectangle worth comparing, so only its x offset is
        // checked.
        if (std::string(c.script).find("0/0") != std::string::npos)
        {
            EXPECT_EQ(widget->GetOffset().x, 0); // a number that is none counts as 0
            continue;
        }
        EXPECT_EQ(r, c.expected) << c.script;
    }
    EXPECT_EQ(CWidgetBase::PlacementOf("bottomleft"), CWidgetBase::kBottom | CWidgetBase::kLeft);
}

TEST_F(Widgets, OrderFramesAndVisibility)
{
    Eval("a = control.addTextWidget('font', 'A'); b = control.addBitmapWidget('icon16'); "
         "c = control.addTextWidget()");
    auto& list = host->Widgets();
    ASSERT_EQ(list.size(), 3u);
    CWidgetBase *a = list[0], *b = list[1], *c = list[2];
    // The end of the list is the front, so bringToFront moves a to the back of the vector and
    // sendToBack moves c to index 0.
    Eval("a.bringToFront()");
    EXPECT_EQ(list, (std::vector<CWidgetBase*>{b, c, a}));
    Eval("c.sendToBack()");
    EXPECT_EQ(list, (std::vector<CWidgetBase*>{c, b, a}));
    // The second call passes a frame name and only two numbers, which is too few for margins, so
    // the first four remain.
    Eval("a.setFrame('tip', 1, 2, 3, 4); a.setFrame('tip', 9, 9)");
    EXPECT_EQ(a->FrameMargins(), (RECT{1, 2, 3, 4})); // two numbers keep the margins
    const int before = host->invalidations;
    EXPECT_EQ(Eval("a.setVisible(false); r = tostring(a.isVisible())"), "false");
    // Hiding a widget must ask its host to repaint, which shows up as a higher invalidation count.
    EXPECT_GT(host->invalidations, before);
    // pcall catches the error raised when setVisible is called with no argument, and select(2,
    // ...) takes out its message.
    EXPECT_EQ(Eval("r = select(2, pcall(a.setVisible))"), "Missing argument in call to setVisible");
    EXPECT_EQ(Eval("r = c.getSize()"), "0"); // a text widget without a font has no size
}

TEST_F(Widgets, ATextWiderThanItsMaximumIsCut)
{
    Eval("t = control.addTextWidget('font', 'A rather long line of text'); t.setMaxWidth(40)");
    auto* widget = static_cast<CTextWidget*>(host->Widgets().front());
    // The maximum width caps the measured width at 40, and a maximum of 0 removes the cap.
    EXPECT_EQ(widget->GetSize().cx, 40);
    Eval("t.setMaxWidth(0)");
    EXPECT_GT(widget->GetSize().cx, 40);
    Eval("t.getText('changed')"); // getText sets the text as setText does
    EXPECT_EQ(widget->GetText(), "changed");
}

TEST_F(Widgets, ADestroyedWidgetAnswersItsScriptWithNothing)
{
    // A destroyed widget returns zero values to its script and is also removed from the host's
    // list.
    Eval("w = control.addBitmapWidget('icon16'); w.destroy(); r = select('#', w.getSize())");
    EXPECT_EQ(env->Get("r"), "0");
    EXPECT_TRUE(host->Widgets().empty());
    // Widgets that go with their control let go of their scripts first.
    Eval("v = control.addTextWidget('font', 'x')");
    // Destroying the host takes its widgets with it, so both the widget v and control itself then
    // return nothing.
    host.reset();
    EXPECT_EQ(Eval("r = select('#', v.getSize())"), "0");
    EXPECT_EQ(Eval("r = select('#', control.addTextWidget())"), "0");
}

TEST_F(Widgets, TintAndBitmaps)
{
    Eval("w = control.addBitmapWidget(); r = tostring(w.getBitmap())");
    EXPECT_EQ(env->Get("r"), "nil");
    // setBitmap looks the bitmap up by its stored name, and getBitmap returns an object whose
    // width can be read.
    EXPECT_EQ(Eval("w.setBitmap('icon16'); r = w.getBitmap().getWidth()"), "16");
    // The brackets make it visible that the name returned here is empty text.
    EXPECT_EQ(Eval("r = '[' .. w.getBitmapName() .. ']'"), "[]");
    // Clearing the bitmap gives the widget a size of 0.
    EXPECT_EQ(Eval("w.setBitmap(nil); r = w.getSize()"), "0");
}
