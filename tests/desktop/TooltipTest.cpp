// Tooltips: the look read from the ruleset, the box's place, and the hover delay.
#include "database/DataNode.h"
#include "tests/desktop/DesktopFixtures.h"

using namespace qv;

namespace
{
// The parsed text and the named element below its root element.
struct Parsed
{
    // The third argument to ParseXmlText is passed as null, and a failed parse leaves document
    // empty, which Find then reports as nullptr.
    explicit Parsed(const char* text) : document(ParseXmlText(text, "test", nullptr)) {}
    CDataNode* Find(const char* name)
    {
        if (!document)
            return nullptr;
        // Children are looked up under the root element if there is one; otherwise the document
        // node itself is searched.
        CDataNode* root = document->FindChild("root");
        return (root ? root : document.get())->FindChild(name);
    }
    std::unique_ptr<CDataNode> document;
};
} // namespace

TEST_F(DesktopTest, TheTooltipBoxIsPlacedByAnchorAndAlignmentAndKeptInside)
{
    Parsed parsed(
        "<root><tooltip><frame name='tip' margins='4,3,4,3' /><font>tipfont</font></tooltip></root>");
    ASSERT_TRUE(parsed.Find("tooltip"));
    Tooltip().ReadTooltipDefinition(*parsed.Find("tooltip"));
    struct Case
    {
        int anchor, ox, oy;
        unsigned align;
        RECT expected;
    };
    // Text 50 x 12 gives a box of 58 x 18; the pointer at (100, 100), the target at (20, 30),
    // the client area 320 x 240.
    const Case cases[] = {
        {kTooltipAtPointer, 10, 20, 0, {110, 120, 168, 138}},
        {kTooltipAtTarget, 0, 0, 0, {20, 30, 78, 48}},
        {kTooltipAtPointer, 0, 0, kTooltipHalfLeft | kTooltipFullUp, {71, 82, 129, 100}},
        {kTooltipAtPointer, 0, 0, kTooltipFullLeft | kTooltipHalfUp, {42, 91, 100, 109}},
        {kTooltipOnDesktop, -10, 20, 0, {262, 20, 320, 38}}, // right - 10, pushed back inside
        {kTooltipOnDesktop, 5, -30, 0, {5, 210, 63, 228}},
        {kTooltipAtPointer, -200, -200, 0, {0, 0, 58, 18}}, // pushed right and down
        {kTooltipAtPointer, 300, 200, 0, {262, 222, 320, 240}},
    };
    for (const Case& c : cases)
    {
        TooltipContent content;
        content.anchor = c.anchor;
        content.offset = POINT{c.ox, c.oy};
        content.alignment = c.align;
        // Each case starts from a fresh TooltipContent, so no anchor, offset or alignment carries
        // over from the case before.
        RECT box = Tooltip().Layout(content, SIZE{50, 12}, POINT{100, 100}, POINT{20, 30}, kWidth, kHeight);
        EXPECT_EQ(box, c.expected) << c.anchor << " " << c.ox << "," << c.oy << " align " << c.align;
    }
}

TEST_F(DesktopTest, TheLaterDefinitionDecidesAndMissingChildrenKeepTheirValue)
{
    // The first frame gives its name and margins as child elements and its font as an attribute,
    // while the second uses the other forms, so both ways of writing a value get read.
    Parsed root("<root>"
                "<tooltip><frame><name>tip</name><margins>1,2,3,4</margins><wrapwidth>200</wrapwidth>"
                "</frame><font name='small' /></tooltip>"
                "<numbercontrolsettings><frame name='numberframe' /><font>big</font>"
                "</numbercontrolsettings></root>");
    ASSERT_TRUE(root.Find("tooltip"));
    Tooltip().ReadTooltipDefinition(*root.Find("tooltip"));
    EXPECT_EQ(Tooltip().FrameName(), "tip");
    EXPECT_EQ(Tooltip().FontName(), "small");
    EXPECT_EQ(Tooltip().WrapWidth(), 200);
    // The second definition sets only a frame name and a font, so those replace the first values
    // and the margins and wrap width remain.
    Tooltip().ReadTooltipDefinition(*root.Find("numbercontrolsettings"));
    EXPECT_EQ(Tooltip().FrameName(), "numberframe");
    EXPECT_EQ(Tooltip().FontName(), "big");
    // These margins come from the tooltip definition, because numberframe declares none.
    EXPECT_EQ(Tooltip().Margins(), (RECT{1, 2, 3, 4}));
    EXPECT_EQ(Tooltip().WrapWidth(), 200);
    MouseTargets().ResetMouseTargets(); // forgets the look
    EXPECT_EQ(Tooltip().FrameName(), "");
}

TEST_F(DesktopTest, AHoveredTargetShowsItsTooltipAfterItsDelay)
{
    struct SlowTarget : CTestTarget
    {
        using CTestTarget::CTestTarget;
        unsigned GetTooltipDelay() const override { return 1000; } // as window controls
    } slow("slow", RECT{100, 0, 200, 100});
    CTestTarget plain("plain", RECT{0, 0, 100, 100});
    // Both targets are registered, so the pointer position alone decides which one becomes the
    // tooltip target.
    MouseTargets().AddMouseTarget(&plain);
    MouseTargets().AddMouseTarget(&slow);
    Send(kWmMouseMove, 50, 50);
    EXPECT_EQ(MouseTargets().TooltipTarget(), &plain);
    // The plain target uses the default delay, which arms the tooltip timer with 500.
    EXPECT_EQ(timers[CInputRouting::kTooltipTimer], 500u);
    EXPECT_FALSE(MouseTargets().TooltipShown());
    // Calling the timer handler directly stands in for the timer firing once the delay has passed.
    InputRouting().OnTooltipTimer();
    EXPECT_TRUE(MouseTargets().TooltipShown());
    // Moving onto another target hides the shown tooltip and rearms the timer with that target's
    // own delay.
    Send(kWmMouseMove, 150, 50);
    EXPECT_EQ(MouseTargets().TooltipTarget(), &slow);
    EXPECT_FALSE(MouseTargets().TooltipShown());
    EXPECT_EQ(timers[CInputRouting::kTooltipTimer], 1000u);
    Send(kWmMouseMove, 250, 50); // nothing under the pointer
    EXPECT_EQ(MouseTargets().TooltipTarget(), nullptr);
    EXPECT_EQ(MouseTargets().Hover(), nullptr);
}
