// Die shapes from a ruleset: plain dice and their tray positions, custom dice and what their
// onValue handler makes of a landed value; the modifier box's settings and limit.
#include "chat/DieShape.h"
#include "chat/DieShapeReaders.h"
#include "chat/DieType.h"
#include "chat/ModCollector.h"
#include "database/DataNode.h"
#include "tests/ruleset/RulesetHarness.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace
{
// Each test loads one ruleset file through the harness; shapes are then looked up by name among
// the assets that load registered.
class DieShapes : public ::testing::Test
{
protected:
    // An ASSERT here returns only from Load, not from the test, so the tests' own ASSERT_NE checks
    // on shapes are what stop them after a failed load.
    void Load(const std::string& body)
    {
        // The readers go in before loading, or the die and customdie elements would not be read.
        InstallDieShapeReaders(harness.loader);
        harness.RulesetFile("base.xml", "<root>" + body + "</root>");
        ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    }
    // Gives null when no shape of that name was registered, so callers check before using it.
    CDieShape* Shape(const std::string& name) { return FindDieShape(harness.assets.DieShapes(), name); }
    qvtest::CRulesetHarness harness;
};

// Builds one customdie element by plain concatenation, so the name, model and script must hold no
// quotes or markup; for example ("c0", "d6", "x = 1") gives a c0 die on the d6 model with script x
// = 1.
std::string CustomDie(const std::string& name, const std::string& model, const std::string& script)
{
    return "<customdie name='" + name + "'><model>" + model + "</model><menuicon>m</menuicon><script>" + script +
           "</script></customdie>";
}
} // namespace

TEST_F(DieShapes, PlainDiceTakeTheirTypeAndPositionFromTheRuleset)
{
    // A position may come as element text or as a point attribute; the last die has no name.
    Load("<die name='d6'><icon>d6icon</icon><position>-80,-60</position></die>"
         "<die name='d12'><position point='100,40'/></die>"
         "<die name='D20'/><die><icon>x</icon></die>");
    CDieShape* d6 = Shape("d6");
    ASSERT_NE(d6, nullptr);
    EXPECT_FALSE(d6->IsCustom());
    EXPECT_EQ(d6->GetRollType(), DieTypeD6);
    EXPECT_EQ(d6->GetIconName(), "d6icon");
    // Negative positions count from the right and bottom edges, and follow a resize.
    d6->UpdateScreenPosition(1024, 768);
    EXPECT_EQ(d6->GetScreenX(), 944);
    EXPECT_EQ(d6->GetScreenY(), 708);
    d6->UpdateScreenPosition(800, 600);
    EXPECT_EQ(d6->GetScreenX(), 720);
    EXPECT_EQ(d6->GetScreenY(), 540);
    CDieShape* d12 = Shape("d12");
    ASSERT_NE(d12, nullptr);
    // Positive positions are used as they stand, at any client size.
    d12->UpdateScreenPosition(800, 600);
    EXPECT_EQ(d12->GetScreenX(), 100);
    EXPECT_EQ(d12->GetScreenY(), 40);
    // A name outside the table rolls as a d20; an element without a name is not registered.
    ASSERT_NE(Shape("D20"), nullptr);
    EXPECT_EQ(Shape("D20")->GetRollType(), DieTypeD20);
    // Only d6, d12 and D20 count; the nameless die is the one left out.
    EXPECT_EQ(harness.assets.DieShapes().Size(), 3u);
}

TEST_F(DieShapes, OnValueMapsTheLandedValue)
{
    struct Case
    {
        const char* what;
        const char* script;
        int landed;
        int expected;
    };
    // A usable result is cut toward zero; a non-number, no result, an error or an out-of-range
    // number keeps the landed value.
    const Case cases[] = {
        {"a table maps faces", "local map = {-1, -1, 0, 0, 1, 1} function onValue(v) return map[v] end", 6, 1},
        {"the same table, another face", "local map = {-1, -1, 0, 0, 1, 1} function onValue(v) return map[v] end", 2,
         -1},
        {"a fraction is cut toward zero", "function onValue(v) return 2.7 end", 5, 2},
        {"a negative fraction too", "function onValue(v) return -2.7 end", 5, -2},
        {"no number leaves the value", "function onValue(v) return 'six' end", 5, 5},
        {"nothing returned leaves the value", "function onValue(v) end", 4, 4},
        {"an error leaves the value", "function onValue(v) error('broken') end", 3, 3},
        {"a huge number leaves the value", "function onValue(v) return 1e300 end", 3, 3},
        {"without a handler the value stays", "x = 1", 3, 3},
    };
    // The d6 model comes first so every custom die after it can find its model.
    std::string body = "<die name='d6'/>";
    // Each case gets its own name, c0, c1 and so on, so a single load covers all of them.
    for (size_t i = 0; i < std::size(cases); ++i)
        body += CustomDie("c" + std::to_string(i), "d6", cases[i].script);
    Load(body);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        CDieShape* shape = Shape("c" + std::to_string(i));
        ASSERT_NE(shape, nullptr) << cases[i].what;
        EXPECT_TRUE(shape->IsCustom());
        EXPECT_EQ(shape->GetRollType(), DieTypeD6) << cases[i].what;
        EXPECT_EQ(shape->ApplyValueHandler(cases[i].landed), cases[i].expected) << cases[i].what;
    }
    // Only the erroring handler writes "broken" to the console, and only once.
    EXPECT_EQ(harness.console.With("broken").size(), 1u);
}

TEST_F(DieShapes, ACustomDieWithoutAKnownModelKeepsNoScript)
{
    // The model must be defined before the custom die.
    Load(CustomDie("early", "d8", "function onValue(v) return 99 end") + "<die name='d8'/>" +
         CustomDie("late", "d8", "function onValue(v) return 99 end"));
    ASSERT_NE(Shape("early"), nullptr);
    // A custom die read before its model exists is still registered, but keeps no model name and
    // no handler.
    EXPECT_EQ(Shape("early")->GetBaseModelName(), "");
    EXPECT_EQ(Shape("early")->ApplyValueHandler(5), 5);
    EXPECT_EQ(Shape("late")->ApplyValueHandler(5), 99);
    EXPECT_EQ(Shape("late")->GetRollType(), DieTypeD8);
}

TEST_F(DieShapes, AReplacedCustomDieRunsOnlyItsOwnHandler)
{
    // Both definitions share the name "c", so the second replaces the first.
    Load("<die name='d4'/>" + CustomDie("c", "d4", "function onValue(v) return 1 end") +
         CustomDie("c", "d4", "function onValue(v) return 2 end"));
    EXPECT_EQ(Shape("c")->ApplyValueHandler(4), 2);
}

TEST(ModCollector, ReadsItsSettingsAndKeepsToItsLimit)
{
    TiXmlDocument document;
    // Here the base name, position and modifier font come as attributes rather than child
    // elements.
    document.Parse("<modcollector><base name='modbase' position='30,40'><focus>f</focus></base>"
                   "<counters><icon>counter</icon><offset>5,6</offset><spacing>12</spacing></counters>"
                   "<modifier font='modfont' offset='3'/></modcollector>");
    CDataNode node(document.RootElement());
    node.BuildChildren();
    CModCollector box;
    box.ReadDefinition(node);
    EXPECT_EQ(box.GetBaseName(), "modbase");
    EXPECT_EQ(box.GetFocus(), "f");
    EXPECT_EQ(box.GetX(), 30);
    EXPECT_EQ(box.GetY(), 40);
    EXPECT_EQ(box.GetCounterIcon(), "counter");
    EXPECT_EQ(box.GetCounterOffsetY(), 6);
    EXPECT_EQ(box.GetSpacing(), 12);
    EXPECT_EQ(box.GetModifierFont(), "modfont");
    EXPECT_EQ(box.GetModifierOffset(), 3);
    // No limit element is given, so the default limit applies.
    EXPECT_EQ(box.GetLimit(), CModCollector::kDefaultLimit);

    // Six entries of alternating sign, +1, -2, +3, -4, +5, -6, are all taken.
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(box.AddModifier(i % 2 ? i : -i, ("m" + std::to_string(i)).c_str()));
    // The seventh is refused, leaving the total at -3.
    EXPECT_FALSE(box.AddModifier(100, "seventh"));
    EXPECT_EQ(box.GetTotal(), 1 - 2 + 3 - 4 + 5 - 6);
    EXPECT_EQ(box.Describe(), "m1 +1, m2 -2, m3 +3, m4 -4, m5 +5, m6 -6");
    box.Clear();
    box.AddModifier(2, "Flank");
    // A lone entry is described by its label alone, without its value.
    EXPECT_EQ(box.Describe(), "Flank");
    // Reset also drops the settings read from the definition, while Clear only empties the
    // entries.
    box.Reset();
    EXPECT_EQ(box.GetBaseName(), "");
    EXPECT_EQ(box.GetTotal(), 0);
    EXPECT_TRUE(box.GetEntries().empty());
}
