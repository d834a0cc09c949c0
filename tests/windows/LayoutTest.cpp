// Placing controls: static bounds (negative ones count from the far edge), every position
// keyword and anchor side, relations, anchored sizes, invisible controls, the first layout of
// a window, and controls that cannot be placed.
#include "tests/script/ScriptTestSupport.h"
#include "tests/windows/WindowsFixtures.h"

using namespace qvtest;

namespace
{
// A window of 200 x 100 (placement size) whose first control "p" sits at 50,30 - 150,70.
struct SLayoutWindow
{
    // Builds the window XML with `extra` between the placement and the sheetdata, and with p
    // listed before `controls`. Any control may therefore anchor to p. The bounds 50,30,100,40
    // give x, y, width and height, which makes p 50,30 - 150,70.
    explicit SLayoutWindow(const std::string& controls, const std::string& extra = "")
        : xml("<windowclass name='w'><placement><size width='200' height='100'/></placement>" + extra +
              "<sheetdata><p name='p'><bounds>50,30,100,40</bounds></p>" + controls +
              "</sheetdata></windowclass>"),
          window(&xml.windowClass)
    {
        // Opens at exactly the placement size, 200 x 100. Every expected rectangle below is
        // measured against that size.
        window.Open(RECT{0, 0, 200, 100});
    }
    // Gives the control's rectangle as "left,top,right,bottom" text, so it can be compared with
    // the strings in the tables.
    std::string At(const std::string& name) { return Rect(window.FindControl(name)->rect); }
    CClassFromXml xml;
    CTestWindow window;
};

// One row of the placement table: `what` names the test, `control` is the XML for c, and
// `expected` is c's rectangle after the layout.
struct SPlacementCase
{
    const char* what;
    const char* control; // the sheetdata entry of control "c"
    const char* expected;
};

class PlacementTable : public ::testing::TestWithParam<SPlacementCase>
{
};

// Keywords with offset 5,3 around the parent p (50,30 - 150,70); an anchored size of 20 x 10
// fills the open sides.
#define KEYWORD(word, expected)                                                                              \
    SPlacementCase                                                                                           \
    {                                                                                                        \
        word,                                                                                                \
            "<c name='c'><anchored><to>p</to><position>" word                                                \
            "</position><offset>5,3</offset><size><width>20</width><height>10</height></size></anchored></"  \
            "c>",                                                                                            \
            expected                                                                                         \
    }

// The keyword rows follow from p at 50,30 - 150,70 with offset 5,3. For "aboveleft", left is 50 +
// 5 = 55 and right is 55 + 20 = 75; bottom is 30 - 3 = 27 and top is 27 - 10 = 17. For "above",
// the offset widens both sides, giving 45 to 155. In the bounds rows, -10,5,-5,20 gives left 200 -
// 10 = 190, right 200 - 5 = 195 and bottom 5 + 20 = 25. In 150,80,-100,-90, right 100 and bottom
// 10 fall short of the near edges, so both are raised to 150 and 80.
const SPlacementCase kPlacements[] = {
    KEYWORD("above", "45,17,155,27"),
    KEYWORD("aboveleft", "55,17,75,27"),
    KEYWORD("aboveright", "125,17,145,27"),
    KEYWORD("below", "45,73,155,83"),
    KEYWORD("belowleft", "55,73,75,83"),
    KEYWORD("belowright", "125,73,145,83"),
    KEYWORD("left", "25,27,45,73"),
    KEYWORD("lefthigh", "25,33,45,43"),
    KEYWORD("leftlow", "25,57,45,67"),
    KEYWORD("right", "155,27,175,73"),
    KEYWORD("righthigh", "155,33,175,43"),
    KEYWORD("rightlow", "155,57,175,67"),
    KEYWORD("insidetop", "45,33,155,43"),
    KEYWORD("insidetopleft", "55,33,75,43"),
    KEYWORD("insidetopright", "125,33,145,43"),
    KEYWORD("insidebottom", "45,57,155,67"),
    KEYWORD("insidebottomleft", "55,57,75,67"),
    KEYWORD("insidebottomright", "125,57,145,67"),
    KEYWORD("insideleft", "55,27,75,73"),
    KEYWORD("insideright", "125,27,145,73"),
    KEYWORD("over", "45,27,155,73"),
    KEYWORD("topleftcorner", "25,17,45,27"),
    KEYWORD("toprightcorner", "155,17,175,27"),
    KEYWORD("bottomleftcorner", "25,73,45,83"),
    KEYWORD("bottomrightcorner", "155,73,175,83"),
    {"a keyword in capitals",
     "<c name='c'><anchored><to>p</to><position>InsideTopLeft</position>"
     "<SIZE><width>20</width><height>10</height></SIZE></anchored></c>",
     "50,30,70,40"},
    {"a side element overrides the shorthand",
     "<c "
     "name='c'><anchored><to>p</to><position>over</position><top><anchor>bottom</anchor><offset>-10</"
     "offset></top>"
     "</anchored></c>",
     "50,60,150,70"},
    {"a side element in capitals is ignored",
     "<c "
     "name='c'><anchored><to>p</to><position>over</position><Top><offset>-10</offset></Top></anchored></c>",
     "50,30,150,70"},
    {"an unknown keyword sets nothing",
     "<c name='c'><anchored><to>p</to><position>middle</position><top/><left/><size><width>5</width>"
     "<height>5</height></size></anchored></c>",
     "70,70,75,75"},
    {"a side without edge takes the parent's bottom, left and right too",
     "<c name='c'><anchored><top><parent>p</parent></top><left><parent>p</parent></left>"
     "<right><parent>p</parent><offset>10</offset></right><size><height>4</height></size></anchored></c>",
     "70,70,80,74"},
    {"every edge of the window, with offsets",
     "<c name='c'><anchored><top><anchor>top</anchor><offset>2</offset></top>"
     "<bottom><anchor>bottom</anchor><offset>-2</offset></bottom><left><anchor>left</anchor><offset>3</"
     "offset></left>"
     "<right><anchor>right</anchor><offset>-3</offset></right></anchored></c>",
     "3,2,197,98"},
    {"edges of a parent by name, relation and anchor in any case",
     "<c name='c'><anchored><top><parent>p</parent><anchor>TOP</anchor><relation>Current</relation></top>"
     "<bottom><parent>p</parent><anchor>Bottom</anchor></bottom><left><parent>p</parent><anchor>Right</"
     "anchor></left>"
     "<right><parent>p</parent><anchor>right</anchor><offset>30</offset></right></anchored></c>",
     "150,30,180,70"},
    {"only bottom and right with anchored size",
     "<c name='c'><anchored><bottom/><right><anchor>right</anchor></right>"
     "<size><width>30</width><height>20</height></size></anchored></c>",
     "170,80,200,100"},
    {"bounds", "<c name='c'><bounds>10,20,30,40</bounds></c>", "10,20,40,60"},
    {"negative bounds count from the far edges", "<c name='c'><bounds>-10,5,-5,20</bounds></c>",
     "190,5,195,25"},
    {"negative width and height", "<c name='c'><bounds>10,10,-20,-30</bounds></c>", "10,10,180,70"},
    {"bounds in the rect attribute", "<c name='c'><bounds rect='-50,-40,20,10'/></c>", "150,60,170,70"},
    {"a far edge left of the near one is raised to it", "<c name='c'><bounds>150,80,-100,-90</bounds></c>",
     "150,80,150,80"},
    {"bounds win over anchors",
     "<c name='c'><bounds>1,2,3,4</bounds><anchored><to>p</to><position>over</position>"
     "</anchored></c>",
     "1,2,4,6"},
};
#undef KEYWORD

// Test names may hold only letters, digits and underscores, so each other character of `what`
// becomes '_'. For example, "a keyword in capitals" becomes a_keyword_in_capitals. The cast to
// unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Layout, PlacementTable, ::testing::ValuesIn(kPlacements),
                         [](const auto& info)
                         {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });
} // namespace

TEST_P(PlacementTable, PlacesTheControl)
{
    // Any "Ruleset Error" logged while the window is built and laid out fails the row. The first
    // captured line is streamed only when that check fails.
    LogCapture log;
    SLayoutWindow w(GetParam().control);
    EXPECT_EQ(w.At("c"), GetParam().expected);
    EXPECT_EQ(log.Count("Ruleset Error"), 0u) << log.lines[0];
}

// Control a sits under p: its top is p's bottom, 70, and its height is 5, so it spans 70 - 75.
// With a relative top, b stacks behind a at 75 - 80. With an absolute top, b ignores a and lands
// on 70 - 75 too.
TEST(Layout, RelativeAnchorsStackBehindEachOtherAndAbsoluteOnesDoNot)
{
    const std::string stack =
        "<a name='a'><anchored><top><parent>p</parent><relation>relative</relation></top>"
        "<left><parent>p</parent><anchor>left</anchor></left><size><width>10</width>"
        "<height>5</height></size></anchored></a>"
        "<b name='b'><anchored><top><parent>p</parent><relation>%s</relation></top>"
        "<left><parent>p</parent><anchor>left</anchor></left><size><width>10</width>"
        "<height>5</height></size></anchored></b>";
    // Fills b's relation into the `%s` and puts `firstExtra` inside a, just before its closing
    // tag.
    auto with = [&](const std::string& relation, const std::string& firstExtra)
    {
        std::string xml = stack;
        // 2 is the length of "%s", so only the placeholder is replaced.
        xml.replace(xml.find("%s"), 2, relation);
        xml.insert(xml.find("</a>"), firstExtra);
        return xml;
    };
    {
        SLayoutWindow w(with("relative", ""));
        EXPECT_EQ(w.At("a"), "50,70,60,75");
        EXPECT_EQ(w.At("b"), "50,75,60,80");
    }
    {
        SLayoutWindow w(with("absolute", ""));
        EXPECT_EQ(w.At("b"), "50,70,60,75");
    }
    {
        // An invisible first control collapses and does not push the second.
        SLayoutWindow w(with("relative", "<invisible/>"));
        EXPECT_EQ(w.At("a"), "50,70,50,70");
        EXPECT_EQ(w.At("b"), "50,70,60,75");
    }
}

// "over" fixes all four sides, so neither the static height nor the static width has a side left
// to size. The rectangle stays p's, and one warning is logged for each dimension.
TEST(Layout, AnchoredSizeIsIgnoredWithAWarningWhenBothSidesAreSet)
{
    LogCapture log;
    SLayoutWindow w("<c name='c'><anchored><to>p</to><position>over</position><size><height>5</height>"
                    "<width>5</width></size></anchored></c>");
    EXPECT_EQ(w.At("c"), "50,30,150,70");
    EXPECT_TRUE(log.Contains("Ruleset Warning: Anchored control static height ignored"));
    EXPECT_TRUE(log.Contains("Ruleset Warning: Anchored control static width ignored"));
}

// Top, left and right are set and bottom is open. The height comes from the preferred 33, giving
// 10 to 43. The width runs from 0 to 200 - 20 = 180, and the preferred width of 7 plays no part.
TEST(Layout, AnOpenSideTakesThePreferredSize)
{
    SLayoutWindow w(
        "<c name='c'><anchored><top><offset>10</offset><anchor>top</anchor></top>"
        "<left><anchor>left</anchor></left><right><anchor>right</anchor><offset>-20</offset></right>"
        "</anchored></c>");
    auto* c = w.window.Control("c");
    // The window was already laid out by Open, so the preferred size only counts once Layout runs
    // again.
    c->preferred = SIZE{7, 33};
    w.window.Layout(false, false);
    EXPECT_EQ(Rect(c->rect), "0,10,180,43");
    EXPECT_EQ(c->lastAvailableWidth, 180); // the control's own width, as only the height was open
}

// A control that cannot be placed gets an empty rectangle, logged, and the pass goes on; a
// control anchored to it cannot be placed either, so a cycle ends without looping.
TEST(Layout, UnplaceableControlsGetAnEmptyRectangle)
{
    // Each case holds the XML for c, which cannot be placed, and the text that should follow
    // "Ruleset Error: " in the log.
    struct SCase
    {
        const char* controls;
        const char* message;
    } cases[] = {
        {"<c name='c'><anchored><left/><right/></anchored></c>", "No vertical anchor defined"},
        {"<c name='c'><anchored></anchored></c>", "No vertical anchor defined"},
        {"<c name='c'><anchored><top/></anchored></c>", "No horizontal anchor defined"},
        {"<c name='c'><anchored><to>missing</to><position>over</position></anchored></c>",
         "Control 'c' anchoring to an undefined control 'missing'"},
        {"<c name='c'><anchored><to>d</to><position>over</position></anchored></c>"
         "<d name='d'><anchored><to>c</to><position>over</position></anchored></d>",
         "Control 'c' anchoring to uncalculated control 'd'"},
        {"<c name='c'><anchored><to>c</to><position>below</position></anchored></c>",
         "Control 'c' anchoring to uncalculated control 'c'"},
    };
    // The "after" control follows c with bounds 1,1,2,2, so it should end at 1,1,3,3. Its
    // rectangle shows that the pass went on past the failure.
    for (const SCase& c : cases)
    {
        LogCapture log;
        SLayoutWindow w(std::string(c.controls) + "<after name='after'><bounds>1,1,2,2</bounds></after>");
        // A rectangle that is not empty is set first. It proves the layout writes 0,0,0,0 rather
        // than leaving c's old rectangle in place.
        w.window.Control("c")->rect = RECT{5, 5, 9, 9};
        w.window.Layout(false, false);
        EXPECT_EQ(w.At("c"), "0,0,0,0") << c.controls;
        EXPECT_FALSE(w.window.FindControl("c")->placement.calculated) << c.controls;
        EXPECT_TRUE(log.Contains(std::string("Ruleset Error: ") + c.message)) << c.controls;
        EXPECT_EQ(w.At("after"), "1,1,3,3") << c.controls;
    }
}

// 99999999999 is beyond a 32-bit int, and d's offset sits at the int limits. The test checks only
// that each rectangle keeps its edges in order and that d still counts as placed.
TEST(Layout, ExtremeBoundsAndOffsetsStayInRange)
{
    SLayoutWindow w(
        "<c name='c'><bounds>99999999999,-99999999999,2147483647,-2147483648</bounds></c>"
        "<d name='d'><anchored><to>c</to><position>over</position><offset>2147483647,-2147483648</offset>"
        "</anchored></d>");
    const RECT& c = w.window.FindControl("c")->rect;
    EXPECT_LE(c.left, c.right);
    EXPECT_LE(c.top, c.bottom);
    EXPECT_TRUE(w.window.FindControl("d")->placement.calculated);
}

TEST(Layout, TheFirstLayoutSizesAWindowToItsControlsAndCentresIt)
{
    CClassFromXml xml(
        "<windowclass name='w'><sizelimits><maximum width='500' height='500'/></sizelimits><sheetdata>"
        "<a name='a'><anchored><top><anchor>top</anchor><offset>10</offset></top><left>"
        "<anchor>left</anchor><offset>20</offset></left><size><width>300</width><height>150</height>"
        "</size></anchored></a><b name='b'><anchored><top><anchor>top</anchor></top><left>"
        "<anchor>left</anchor></left><size><width>600</width><height>10</height></size></anchored>"
        "<invisible/></b></sheetdata></windowclass>");
    CTestWindow window(&xml.windowClass);
    window.client = RECT{0, 0, 1024, 768};
    // The window is centred in the client: (1024 - 320) / 2 = 352 and (768 - 160) / 2 = 304. The
    // invisible control b is 600 wide but does not count.
    window.Open(RECT{0, 0, 0, 0}, true);
    // 320 x 160 from the visible control, clamped to the limits, centred.
    EXPECT_EQ(Rect(window.rect), "352,304,672,464");
}

TEST(Layout, FirstLayoutWithStaticBoundsGrowsToThePreferredSize)
{
    CClassFromXml xml("<windowclass name='w'><placement><position x='7' y='9'/></placement><sheetdata>"
                      "<a name='a'><bounds>10,20,-30,-40</bounds></a></sheetdata></windowclass>");
    CTestWindow window(&xml.windowClass);
    // Controls are built without a layout, so that the preferred size can be set before the first
    // layout runs.
    window.BuildControls();
    window.Control("a")->preferred = SIZE{200, 110};
    window.Layout(true, false);
    EXPECT_EQ(window.Control("a")->lastAvailableWidth, 100 - 10 - 30); // the minimum width 100 first
    // 10 + 200 + 30 by 20 + 110 + 40, then moved to the placement position.
    EXPECT_EQ(Rect(window.rect), "7,9,247,179");
    // The width is 10 + 200 + 30 = 240, so the right edge is 240 - 30 = 210. The height is 20 +
    // 110 + 40 = 170, so the bottom is 170 - 40 = 130.
    EXPECT_EQ(Rect(window.Control("a")->rect), "10,20,210,130");
}

TEST(Layout, ATemplateChainFeedsTheControlsParameters)
{
    // Control c uses template middle, which is built on base. The frame name and offset come from
    // c itself, the tooltip from base, and the drop types and anchors from middle.
    CClassFromXml xml(
        "<template name='base'><control><frame name='plain'/><bounds>1,2,3,4</bounds>"
        "<tooltip text='from the base'/></control></template>"
        "<template name='middle'><base><anchored><to>p</to><position>below</position>"
        "<offset>4,6</offset></anchored><droptypes><type>shortcut</type></droptypes></base></template>"
        "<windowclass name='w'><sheetdata><p name='p'><bounds>10,10,50,20</bounds></p>"
        "<middle name='c'><frame><name>fancy</name><offset>1,2,3,4</offset></frame></middle>"
        "</sheetdata></windowclass>");
    CTestWindow window(&xml.windowClass);
    window.Open(RECT{0, 0, 300, 200});
    CTestControl* c = window.Control("c");
    // The assertion stops the test before the null pointer could be dereferenced below.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->baseFrame.name, "fancy");
    EXPECT_EQ(Rect(c->baseFrame.growth), "1,2,3,4");
    EXPECT_EQ(c->tooltipText, "from the base");
    ASSERT_EQ(c->dropTypes.size(), 1u);
    EXPECT_EQ(c->dropTypes[0], "shortcut");
    // The base's bounds win over the middle template's anchors.
    EXPECT_EQ(Rect(c->rect), "1,2,4,6");
}

TEST(Layout, ALayoutRequestWaitsForTheOutermostWindow)
{
    // Outer holds the control "host", which the inner window is hosted in.
    SLayoutWindow outer("<host name='host'><bounds>0,0,50,50</bounds></host>");
    CClassFromXml innerXml("<windowclass name='inner'><sheetdata><c name='c'><bounds>1,1,-1,-1</bounds></c>"
                           "</sheetdata></windowclass>");
    CTestWindow inner(&innerXml.windowClass);
    inner.SetHostingControl(outer.window.FindControl("host"));
    inner.BuildControls();
    // A request from the hosted window marks the outermost window as pending and leaves the inner
    // one unmarked.
    inner.RequestLayout();
    EXPECT_FALSE(inner.LayoutPending());
    EXPECT_TRUE(outer.window.LayoutPending());
    outer.window.LayoutIfPending();
    EXPECT_FALSE(outer.window.LayoutPending());
    // A hosted window's own layout lays out the outermost window instead; with the grow flag
    // it places its own controls.
    outer.window.FindControl("host")->rect = RECT{};
    inner.Layout(false, false);
    EXPECT_EQ(outer.At("host"), "0,0,50,50");
    EXPECT_FALSE(inner.FindControl("c")->placement.calculated);
    inner.Layout(false, true);
    EXPECT_TRUE(inner.FindControl("c")->placement.calculated);
}

// Nothing in a layout divides by a size or waits for one to grow: a window held at zero size
// is laid out like any other.
TEST(Layout, AWindowOfZeroSizeGivesEmptyRectangles)
{
    LogCapture log;
    // Minimum and maximum limits of 0 hold the window at zero size, whatever rectangle Open asks
    // for.
    CClassFromXml xml("<windowclass name='w'><sizelimits><maximum width='0' height='0'/><minimum width='0' "
                      "height='0'/></sizelimits><sheetdata><a name='a'><bounds>0,0,-0,-0</bounds></a>"
                      "<b name='b'><bounds>-10,-10,-1,-1</bounds></b><c name='c'><anchored><to>a</to>"
                      "<position>over</position></anchored></c></sheetdata></windowclass>");
    CTestWindow window(&xml.windowClass);
    window.Open(RECT{0, 0, 640, 480}, true);
    EXPECT_EQ(window.rect.Width(), 0);
    EXPECT_EQ(window.rect.Height(), 0);
    for (CWindowControl* control : window.Controls())
        EXPECT_TRUE(control->placement.calculated) << control->name;
    EXPECT_EQ(Rect(window.FindControl("a")->rect), "0,0,0,0");
    EXPECT_EQ(Rect(window.FindControl("c")->rect), "0,0,0,0");
    // Counted from the far edges of nothing, it lies outside.
    EXPECT_EQ(Rect(window.FindControl("b")->rect), "-10,-10,-1,-1");
    EXPECT_EQ(log.Count("Ruleset"), 0u);
}

TEST(Layout, PointsReachControlsInWindowCoordinates)
{
    SLayoutWindow w("<c name='c'><bounds>10,10,20,20</bounds></c>");
    // Hit points are in window coordinates and the window starts at 100,200. So 115,215 is 15,15
    // inside the window, which falls in c (10,10 - 20,30). The point 155,235 is 55,35, which falls
    // in p.
    w.window.rect = RECT{100, 200, 300, 300};
    EXPECT_EQ(w.window.HitTest(115, 215), w.window.FindControl("c"));
    EXPECT_EQ(w.window.HitTest(155, 235), w.window.FindControl("p"));
    // The point 105,205 is 5,5, which no control covers, so the window itself is hit.
    EXPECT_EQ(w.window.HitTest(105, 205), &w.window);
    w.window.FindControl("c")->visible = 0;
    // An invisible control is skipped, so the window underneath is hit.
    EXPECT_EQ(w.window.HitTest(115, 215), &w.window);
    // The point 99,215 lies one pixel left of the window, so nothing is hit.
    EXPECT_EQ(w.window.HitTest(99, 215), nullptr);
}
