// The desktop's panels: rectangles relative to the desktop, anchors to its edges and to other
// panels, the static size, the modes, the layout's reports and hit testing through the panels.
#include "desktop/RelativeRect.h"
#include "render/DXCore.h"
#include "tests/render/RenderFixtures.h"
#include "tests/ruleset/RulesetHarness.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/DesktopArea.h"
#include "windows/DesktopPanel.h"

using namespace qvtest;

namespace
{
// Two classes serve the panels. "box" is 10 by 10 with a minimum size of 1 by 1, and every
// anchored panel uses it. "pad" is 100 by 100 and holds the control "spot" at 10,10,40,40, which
// is what the hit test below is meant to reach.
const char* const kClasses = R"(
    <windowclass name="box"><placement><size width="10" height="10"/></placement>
      <sizelimits><minimum width="1" height="1"/></sizelimits><sheetdata/></windowclass>
    <windowclass name="pad"><placement><size width="100" height="100"/></placement>
      <sheetdata><genericcontrol name="spot"><bounds>10,10,40,40</bounds></genericcontrol></sheetdata>
    </windowclass>)";

// Every test starts with these classes and a 1024 by 768 desktop. Teardown destroys the panels
// first, then deletes the closed windows, and only then tears down the recording core.
class DesktopPanels : public RecordingCoreTest
{
protected:
    void SetUp() override
    {
        RecordingCoreTest::SetUp();
        f.AddClasses(kClasses);
        // Every expected rectangle below is worked from this size. For example, a right anchor
        // with offset -5 ends at 1024 - 5 = 1019.
        DesktopArea().rect = RECT{0, 0, 1024, 768};
    }
    void TearDown() override
    {
        DestroyDesktopPanels();
        WindowStack().DeleteClosedWindows();
        RecordingCoreTest::TearDown();
    }
    // Reads panel elements and builds the desktop of the mode.
    void Build(const std::string& xml, int mode = ModeHost)
    {
        // The fragments are wrapped in one root so that several sibling panel elements parse as a
        // single document. The parsed tree stays in m_document until the fixture ends.
        m_document.reset(ParseXmlText(("<root>" + xml + "</root>").c_str(), "panels.xml", nullptr));
        ASSERT_NE(m_document, nullptr);
        // Only children named "panel" are read as definitions. BuildForMode then creates and lays
        // out the panels for the given mode, which is ModeHost unless a test passes another.
        for (CDataNode* child : m_document->Children())
            if (std::string(child->GetName()) == "panel")
                CDesktopPanel::ReadDefinition(*child);
        DesktopArea().BuildForMode(mode);
    }
    // A linear search by name that returns nullptr when no panel has that name.
    static CDesktopPanel* Panel(const std::string& name)
    {
        for (const auto& panel : ::DesktopPanels())
            if (panel->name == name)
                return panel.get();
        return nullptr;
    }
    static RECT WindowRect(const std::string& name)
    {
        CDesktopPanel* panel = Panel(name);
        // A missing panel or window yields -1 on every side, so an expectation fails visibly
        // instead of dereferencing null.
        return panel && panel->window ? panel->window->rect : RECT{-1, -1, -1, -1};
    }

    CWindowStackFixture f;
    CRecordingConsole console;

private:
    std::unique_ptr<CDataNode> m_document;
};

// Builds a "box" panel whose anchored element holds the given inner XML.
std::string Anchored(const char* name, const char* inner)
{
    return std::string("<panel name=\"") + name + "\"><class>box</class><anchored>" + inner + "</anchored></panel>";
}
} // namespace

// A negative value counts back from the far edge, and a positive right or bottom is a width or
// height. In the first case, left -210 gives 1024 - 210 = 814, right 200 gives 814 + 200 = 1014,
// and bottom -40 gives 768 - 40 = 728. In the last case, -600 resolves to 424, which is less than
// the start of 500, so it is raised to 500.
TEST(RelativeRect, NegativeValuesCountFromTheFarEdges)
{
    struct Case
    {
        RECT placement, expected;
    };
    const RECT desktop{0, 0, 1024, 768};
    const Case cases[] = {
        {{-210, 0, 200, -40}, {814, 0, 1014, 728}},
        {{10, 20, 0, 5}, {10, 20, 10, 25}},  // a right value of 0 is a width of 0
        {{0, 0, -1, -1}, {0, 0, 1023, 767}}, // all but the last column and row
        {{500, 500, -600, -600}, {500, 500, 500, 500}}, // ends before the start are raised
    };
    // The placement is streamed on failure so the failing case can be told apart from the others.
    for (const Case& c : cases)
    {
        const RECT r = ResolveRelativeRect(desktop, c.placement);
        EXPECT_EQ((std::array<int, 4>{r.left, r.top, r.right, r.bottom}),
                  (std::array<int, 4>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.placement.left << "," << c.placement.top << "," << c.placement.right << ","
            << c.placement.bottom;
    }
}

// Panel a is at left 20, top 10, and is 200 by 100, giving 20,10,220,110. Panel b ends at 1024 - 5
// = 1019 and 768 - 5 = 763, so its 50 by 40 size puts its start at 969,723. Panel c uses the first
// relative case above.
TEST_F(DesktopPanels, AnchorsToTheDesktopWithAStaticSize)
{
    Build(Anchored("a", "<top><anchor>top</anchor><offset>10</offset></top>"
                        "<left><anchor>left</anchor><offset>20</offset></left>"
                        "<size><width>200</width><height>100</height></size>") +
          Anchored("b", "<bottom><anchor>bottom</anchor><offset>-5</offset></bottom>"
                        "<right><anchor>right</anchor><offset>-5</offset></right>"
                        "<size><width>50</width><height>40</height></size>") +
          R"(<panel name="c"><class>box</class><bounds rect="-210,0,200,-40"/></panel>)");
    const RECT a = WindowRect("a"), b = WindowRect("b"), c = WindowRect("c");
    EXPECT_EQ((std::array<int, 4>{a.left, a.top, a.right, a.bottom}), (std::array<int, 4>{20, 10, 220, 110}));
    EXPECT_EQ((std::array<int, 4>{b.left, b.top, b.right, b.bottom}), (std::array<int, 4>{969, 723, 1019, 763}));
    EXPECT_EQ((std::array<int, 4>{c.left, c.top, c.right, c.bottom}), (std::array<int, 4>{814, 0, 1014, 728}));
    EXPECT_TRUE(console.With("Error").empty()) << console.lines[0];

    // The desktop grows: the panels follow its edges.
    DesktopArea().rect = RECT{0, 0, 1280, 1024};
    // LayoutPanels must be called again after the desktop changes. For b, the right edge becomes
    // 1280 - 5 = 1275. For c, the left edge becomes 1280 - 210 = 1070.
    DesktopArea().LayoutPanels();
    EXPECT_EQ(WindowRect("b").right, 1275);
    EXPECT_EQ(WindowRect("c").left, 1070);
}

// Panels are laid out in the order they are defined, so "under" is placed before "chat". On the
// first layout its top is chat's bottom from before, plus 4, which the test expects to be 4. On
// the second layout it is 100 + 200 + 4 = 304, and its left follows chat's left of 50.
TEST_F(DesktopPanels, AnchorsToAPanelDefinedLaterSettleOnTheNextLayout)
{
    Build(Anchored("under", "<top><anchor>bottom</anchor><parent>chat</parent><offset>4</offset></top>"
                            "<left><anchor>left</anchor><parent>chat</parent></left>"
                            "<size><width>30</width><height>30</height></size>") +
          Anchored("chat", "<top><anchor>top</anchor><offset>100</offset></top>"
                           "<left><anchor>left</anchor><offset>50</offset></left>"
                           "<size><width>300</width><height>200</height></size>"));
    EXPECT_EQ(WindowRect("under").top, 4) << "the first layout sees chat's rectangle from before";
    DesktopArea().LayoutPanels();
    EXPECT_EQ(WindowRect("under").top, 304);
    EXPECT_EQ(WindowRect("under").left, 50);
}

// Four faulty panels each trigger one report: nosize has no static size, novertical has no
// vertical anchor, both has a top and a bottom anchor plus a static height, and missing anchors to
// a panel that does not exist.
TEST_F(DesktopPanels, LayoutReportsWhatItCannotPlace)
{
    Build(Anchored("nosize", "<top><anchor>top</anchor></top><left><anchor>left</anchor></left>") +
          Anchored("novertical", "<left><anchor>left</anchor></left>") +
          Anchored("both", "<top><anchor>top</anchor></top><bottom><anchor>top</anchor><offset>30</offset></bottom>"
                           "<left><anchor>left</anchor></left><size><width>10</width><height>99</height></size>") +
          Anchored("missing", "<top><anchor>top</anchor><parent>nowhere</parent></top>"
                              "<left><anchor>left</anchor></left><size><width>10</width><height>10</height></size>"));
    // All console lines are joined into one text, so each message is found wherever it was logged
    // and whatever the order.
    const std::string all = [&]
    {
        std::string text;
        for (const auto& line : console.lines)
            text += line + "\n";
        return text;
    }();
    for (const char* expected : {"Dynamic panel sizes not allowed", "No vertical anchor defined for panel",
                                 "Anchored panel static height ignored",
                                 "Panel anchoring to uninitialized target panel"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << " in\n" << all;
    // When both vertical anchors are present they set the height: a top at 0 and a bottom at top
    // plus 30 give 30, and the static 99 is ignored.
    EXPECT_EQ(WindowRect("both").bottom - WindowRect("both").top, 30);
}

// In client mode the host-only panel gets no window, and neither does a panel whose class does not
// exist. Their areas must then hit nothing.
TEST_F(DesktopPanels, ModesChooseThePanelsAndHitsReachTheirWindows)
{
    Build(R"(<panel name="hostonly" modes="host"><class>box</class><bounds rect="0,0,100,100"/></panel>
             <panel name="everyone"><class>pad</class><bounds rect="200,0,100,100"/></panel>
             <panel name="noclass"><class>nothing</class><bounds rect="400,0,100,100"/></panel>)",
          ModeClient);
    // Each panel still exists as a definition even without a window, so Panel() is not null here.
    EXPECT_EQ(Panel("hostonly")->window, nullptr);
    ASSERT_NE(Panel("everyone")->window, nullptr);
    EXPECT_EQ(Panel("noclass")->window, nullptr);
    EXPECT_EQ(DesktopArea().HitTest(50, 50), nullptr);
    // A control of a panel's window is hit; the window itself, the panel and the desktop are not.
    IMouseTarget* spot = DesktopArea().HitTest(220, 20);
    // The point 220,20 lies 20,20 into the "everyone" window at 200,0, which is inside "spot". The
    // hit returns that control, whose parent is the panel's window.
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->parent, Panel("everyone")->window);
    // The point 290,90 lies inside the pad window but outside "spot". The window itself is not a
    // hit target, so the result is nullptr.
    EXPECT_EQ(DesktopArea().HitTest(290, 90), nullptr);
    EXPECT_EQ(DesktopArea().HitTest(450, 50), nullptr);

    // A panel's window that closes leaves its panel and the desktop.
    Panel("everyone")->window->Close(false, true, true);
    EXPECT_EQ(Panel("everyone")->window, nullptr);
    EXPECT_EQ(DesktopArea().HitTest(220, 20), nullptr);
}
