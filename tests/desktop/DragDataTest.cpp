// The drag payload as scripts use it: slots, layers, negation, dice, the script errors, and
// cutting a chain of layers under the current one.
#include "desktop/DragDropToken.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/WindowClassSources.h"
#include "tests/desktop/DesktopFixtures.h"
#include "tests/script/ScriptTestSupport.h"

#include <lua.hpp>

using namespace qv;

namespace
{
class DragData : public DesktopTest
{
protected:
    // The base fixture's SetUp runs first; only then is the script environment built on the
    // fixture's script state and the token bound under the global name "data", so scripts and C++
    // assertions act on the same token.
    void SetUp() override
    {
        DesktopTest::SetUp();
        env = std::make_unique<qvtest::ScriptEnv>(state.L());
        env->Bind("data", token);
    }
    void TearDown() override
    {
        // The environment, which holds the binding to token, is destroyed before the base fixture
        // tears down its own state.
        env.reset();
        DesktopTest::TearDown();
    }
    // Runs a script and answers its global "r".
    std::string Eval(const std::string& script)
    {
        // A script that fails to run is recorded as a test failure that names the script, but the
        // value of r is still returned, so the case's own comparison is reported as well.
        EXPECT_EQ(env->Run(script), 0) << script;
        return env->Get("r");
    }
    // The error a script raises ("" when it runs).
    std::string ErrorOf(const std::string& script)
    {
        // The script runs inside pcall, so an error it raises does not make Run fail. pcall's
        // first result goes to ok and its second to r, which on failure is the error message. The
        // wrapped function returns nothing, so r carries nothing useful on success.
        std::string text = "ok, r = pcall(function() " + script + " end)";
        EXPECT_EQ(env->Run(text), 0);
        std::string message = env->Get("r");
        // For example, "data.setType(5)" leaves ok false and r holding the message ending in
        // "Invalid argument to setType". A script that runs answers "", whatever r holds.
        return env->Get("ok") == "true" ? "" : message;
    }

    qvtest::ScriptFixtureState state;
    // The token scripts reach as "data". Tests also read and change it directly through its C++
    // methods.
    CDragDropToken token;
    std::unique_ptr<qvtest::ScriptEnv> env;
};

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test comes first so that text.size() - end.size() cannot wrap around when end is
    // longer than text. Only the ending is compared, so anything placed in front of the error text
    // does not matter.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
} // namespace

TEST_F(DragData, SlotsTable)
{
    struct Case
    {
        const char* script;
        const char* result;
    };
    // All cases run in order on the one fixture token, so each starts from what the cases before
    // it left behind. For example, setSlot(3) makes the slot count 3. nextSlot from slot 3 of 3
    // then answers false, and a refused setSlot(0) leaves the slot at 3. Later, setSlot(1)
    // followed by nextSlot moves to slot 2.
    const Case cases[] = {
        {"r = data.getType() .. ' ' .. data.getSlot() .. ' ' .. data.getSlotCount() .. ' ' .. "
         "data.getNumberData()",
         "none 1 1 0"},
        {"data.setSlot(3); data.setNumberData(7); r = data.getSlotCount()", "3"},
        {"r = tostring(data.nextSlot())", "false"},
        {"r = tostring(data.setSlot(0)) .. ' ' .. data.getSlot()", "false 3"},
        {"data.setSlot(1); r = tostring(data.nextSlot()) .. ' ' .. data.getSlot()", "true 2"},
        {"data.setSlot(2); data.setStringData('abc'); r = data.getStringData()", "abc"},
        {"data.setSlot(1); r = tostring(data.getStringData())", "nil"},
        {"data.setStringData(nil); r = '[' .. data.getStringData() .. ']'", "[]"},
        // Indexes no slot can have, and numbers that are no numbers, are refused.
        {"r = tostring(data.setSlot(0/0)) .. tostring(data.setSlot(math.huge)) .. "
         "tostring(data.setSlot(1e12)) "
         ".. data.getSlot()",
         "falsefalsefalse1"},
        {"data.setShortcutData('charsheet', 'charsheet.id-00001'); local c, p = data.getShortcutData(); r = "
         "c .. "
         "'|' .. p",
         "charsheet|charsheet.id-00001"},
        {"data.setCustomData({ x = 5 }); r = data.getCustomData().x", "5"},
        {"data.setDescription('A sword'); r = data.getDescription()", "A sword"},
        {"data.setDatabaseNode('charsheet.id-00001'); data.reset(); r = data.getType() .. ' ' .. "
         "tostring(data.getStringData()) .. ' ' .. data.getDescription()",
         "none nil "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.script), c.result) << c.script;
    // The last case set the node and then called reset; the path is still there afterwards.
    EXPECT_EQ(token.GetDatabaseNodePath(), "charsheet.id-00001"); // reset keeps the node
}

TEST_F(DragData, ControlNegatesNumbersExceptFromTheHotKeyBar)
{
    token.SetNumberData(7);
    // With Control held, the script's getNumberData answers the stored 7 negated.
    InputState().SetDown(kVkControl, true);
    EXPECT_EQ(Eval("r = data.getNumberData()"), "-7");
    // Called with true, GetNumberData gives back the stored value unchanged, even while Control is
    // down.
    EXPECT_EQ(token.GetNumberData(true), 7);
    CDragDropToken copy;
    copy.CopyFrom(token);
    // A payload marked as coming from the hot key bar is not negated, so GetNumberData(false)
    // still reads 7 with Control held.
    copy.SetFromHotKey(true);
    EXPECT_EQ(copy.GetNumberData(false), 7);
    // Control is released so that the script read below sees the positive value again.
    InputState().SetDown(kVkControl, false);
    EXPECT_EQ(Eval("r = data.getNumberData()"), "7");
}

TEST_F(DragData, BaseLayersOfferOtherTypes)
{
    // createBaseData adds a layer under the shortcut root. isType('number') finds that layer and
    // makes it current, so the next setNumberData writes 12 into the layer while the root keeps
    // its 1.
    EXPECT_EQ(
        Eval("data.setType('shortcut'); data.setNumberData(1)\n"
             "data.createBaseData('number'); data.isType('number'); data.setNumberData(12)\n"
             "r = tostring(data.isType('number')) .. ' ' .. data.getType() .. ' ' .. data.getNumberData()"),
        "true number 12");
    EXPECT_TRUE(token.HasType("number"));
    // resetType makes the root current again, which brings back type shortcut and number 1.
    EXPECT_EQ(Eval("data.resetType(); r = data.getType() .. ' ' .. data.getNumberData()"), "shortcut 1");
    // No layer of type dice exists, so isType answers false and the current layer stays the root.
    EXPECT_EQ(Eval("r = tostring(data.isType('dice'))"), "false");
    // A copy keeps the chain.
    CDragDropToken copy;
    copy.CopyFrom(token);
    // SelectType on the copy reaches the number layer copied from token, along with the 12 it
    // holds.
    EXPECT_TRUE(copy.SelectType("number"));
    EXPECT_EQ(copy.GetNumberData(true), 12);
}

TEST_F(DragData, CuttingTheChainUnderTheCurrentLayerGoesBackToTheRoot)
{
    // root -> first -> second, the second current; resetting the first cuts the second away.
    EXPECT_EQ(Eval("first = data.createBaseData('first')\n"
                   "data.isType('first')\n"
                   "second = data.createBaseData('second'); second.setNumberData(2)\n"
                   "data.isType('second')\n"
                   "first.reset()\n"
                   "r = data.getType() .. ' ' .. data.getNumberData()"),
              "none 0");
    // The cut layer's script object answers nothing.
    EXPECT_EQ(Eval("r = tostring((second.getType()))"), "nil");
}

// Dice are accepted only for shapes registered with the asset manager. Adding past the limit,
// adding an unknown shape, and list entries that are not known shape names are all dropped without
// an error.
TEST_F(DragData, DiceArePerSlotAndAtMostThirty)
{
    TheAssetManager().DieShapes().Put("d6", std::make_unique<CAsset>());
    // An empty slot's getDieList returns no values at all (select('#') is 0), not an empty table.
    EXPECT_EQ(Eval("r = select('#', data.getDieList())"), "0");
    // Thirty-one adds of a registered d6 stop at 30, and the unregistered d7 adds nothing.
    EXPECT_EQ(Eval("for i = 1, 31 do data.addDie('d6') end; data.addDie('d7'); r = #data.getDieList()"),
              "30");
    // setDieList keeps only 'd6' twice: 'nothing' is no registered shape and 5 is no string. A die
    // not yet thrown has a nil result.
    EXPECT_EQ(
        Eval(
            "data.setDieList({ 'd6', 'nothing', 5, 'd6' }); local l = data.getDieList(); r = #l .. l[1].type "
            ".. tostring(l[1].result)"),
        "2d6nil");
}

TEST_F(DragData, AThrowsResultsGoToTheDiceInOrder)
{
    for (const char* shape : {"d6", "d20", "fate"})
        TheAssetManager().DieShapes().Put(shape, std::make_unique<CAsset>());
    // Slot 1 ends up with d6, d20, d6 and slot 2 with fate, d6.
    Eval("data.setDieList({ 'd6', 'd20', 'd6' }); data.setSlot(2); data.setDieList({ 'fate', 'd6' })");
    // The custom die's handler maps its face; the second slot's d6 finds no result left.
    token.ApplyDiceResults({{"d20", 17}, {"d6", 3}, {"d6", 5}, {"fate", 2}},
                           [](const std::string& shape, int value)
                           { return shape == "fate" ? value + 10 : value; });
    EXPECT_EQ(
        Eval("data.setSlot(1); local l = data.getDieList(); r = l[1].result .. ' ' .. l[2].result .. ' ' .. "
             "l[3].result"),
        "3 17 5");
    EXPECT_EQ(Eval("data.setSlot(2); local l = data.getDieList(); r = l[1].result .. ' ' .. l[2].result"),
              "12 -1");
}

TEST_F(DragData, IconsAndNodes)
{
    PutIcon("sword");
    EXPECT_EQ(Eval("data.setIcon('sword'); r = 'set'"), "set");
    EXPECT_TRUE(token.GetIcon());
    EXPECT_EQ(token.GetIconName(), "sword");
    // An unknown icon name leaves the payload with no icon, but the name last set (sword) is still
    // reported.
    Eval("data.setIcon('no such icon')");
    EXPECT_FALSE(token.GetIcon());
    EXPECT_EQ(token.GetIconName(), "sword");
    Eval("data.setDatabaseNode('a.b')");
    EXPECT_EQ(token.GetDatabaseNodePath(), "a.b");
    // A nil node clears the path to an empty string rather than raising an error.
    Eval("data.setDatabaseNode(nil)");
    EXPECT_EQ(token.GetDatabaseNodePath(), "");
}

TEST_F(DragData, ScriptErrorsNameTheMethod)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    // A method called with no argument at all reports a missing argument. A wrong type, or for
    // setDatabaseNode and addDie a missing value as well, reports an invalid argument.
    const Case cases[] = {
        {"data.setType()", "Invalid argument to setType"},
        {"data.setType(5)", "Invalid argument to setType"},
        {"data.createBaseData(5)", "Invalid argument to createBaseData"},
        {"data.setNumberData()", "Argument missing for setNumberData"},
        {"data.setStringData()", "Argument missing for setStringData"},
        {"data.setShortcutData('a')", "Argument(s) missing for setShortcutData"},
        {"data.setCustomData(1, 2)", "Invalid argument to setCustomData"},
        {"data.setDescription()", "Argument missing for setDescription"},
        {"data.setDatabaseNode(5)", "Invalid argument to setDatabaseNode"},
        {"data.setDatabaseNode()", "Invalid argument to setDatabaseNode"},
        {"data.addDie()", "Invalid argument to addDie"},
        {"data.setIcon()", "Argument missing for setIcon"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(EndsWith(ErrorOf(c.script), c.error)) << c.script << ": " << ErrorOf(c.script);
}

// A shortcut finds its record through the window class's data source: the record's node
// becomes the payload's node (a path from a dot starts at the data source).
TEST_F(DragData, AShortcutNamesItsRecordsNode)
{
    // The lookup answers false for any window class other than npc and note. It gives npc the
    // source "npc" and note an empty source.
    SetWindowClassSourceLookup(
        [](std::string_view name, std::string& source)
        {
            if (name != "npc" && name != "note")
                return false;
            source = name == "npc" ? "npc" : "";
            return true;
        });
    // The campaign tree gets npc.ann and a top-level board node, so that some of the records below
    // exist and some do not.
    CDataBaseNode* npcs = CampaignRoot().CreateChild("npc", NodeTypePlain);
    ASSERT_TRUE(npcs);
    ASSERT_TRUE(npcs->CreateChild("ann", NodeTypePlain));
    CampaignRoot().CreateChild("board", NodeTypePlain);
    struct
    {
        const char* windowClass;
        const char* record;
        const char* node; // "" for none
    } cases[] = {
        {"npc", "npc.ann", "npc.ann"}, {"npc", ".ann", "npc.ann"}, {"note", "board", "board"},
        {"npc", "npc.gone", ""},      {"unknown", "npc.ann", ""}, {"npc", "", ""},
    };
    for (const auto& c : cases)
    {
        // A fresh token per case, so no case sees the node set by the one before.
        CDragDropToken data;
        data.SetShortcutData(c.windowClass, c.record);
        EXPECT_EQ(data.GetDatabaseNodePath(), c.node) << c.windowClass << " " << c.record;
    }
    // Through the script method as well.
    EXPECT_EQ(Eval("data.setShortcutData('npc', 'npc.ann'); r = data.getDatabaseNode().getNodeName()"), "npc.ann");
    // The lookup and the nodes are removed again, so that later tests run without them.
    SetWindowClassSourceLookup(nullptr);
    npcs->Delete();
    CampaignRoot().GetChild("board")->Delete();
}
