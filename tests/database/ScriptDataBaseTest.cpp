// The DB package and database nodes as scripts see them: scripts create, find, read, change
// and delete nodes and receive their events; released nodes answer nothing.
#include "DataBaseTestSupport.h"

#include "database/DataBaseNodeScript.h"
#include "database/DataBasePackage.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataNode.h"
#include "database/NumberValue.h"
#include "database/ScriptElement.h"
#include "platform/ConsoleLog.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptLoader.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptState.h"
#include "script/ScriptValueRef.h"
#include "tests/support/TestSupport.h"

#include <lua.hpp>
#include <memory>

using namespace dbtest;

namespace
{
// A script state with the DB package, and one package-like environment to run text in.
class ScriptDataBase : public CDataBaseTest
{
protected:
    // The DB package is registered before FillScriptEnvironment fills the new table, so that table
    // gets DB. env keeps a reference to the table for Run and Get to push again.
    void SetUp() override
    {
        CDataBaseTest::SetUp();
        CreateScriptState();
        CDataBasePackage::Register();
        L = ScriptState();
        lua_newtable(L);
        FillScriptEnvironment(L);
        env.Set(L);
    }
    void TearDown() override
    {
        // The reference belongs to the script state, so it is cleared before CloseScriptState.
        env.Clear();
        CloseScriptState();
        CDataBaseTest::TearDown();
    }

    // Runs text in the environment; true when it ran without error.
    bool Run(const std::string& text)
    {
        // The environment table is pushed for LoadScript and popped afterwards. Any nonzero result
        // counts as failure, and the error text goes to the console log that log collects.
        env.Push(L);
        CScriptSource source;
        source.text = text;
        int result = LoadScript(L, &source, "test");
        lua_pop(L, 1);
        return result == 0;
    }
    std::string Get(const char* name)
    {
        env.Push(L);
        lua_getfield(L, -1, name);
        // Turns a global of the environment into text: nil and booleans by name, strings and
        // numbers through lua_tostring, and anything else by its type name. For example, a table
        // value gives "table".
        std::string text = lua_isnil(L, -1)       ? "nil"
                           : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                           : lua_tostring(L, -1)  ? lua_tostring(L, -1)
                                                  : luaL_typename(L, -1);
        // Pops both the value and the environment table.
        lua_pop(L, 2);
        return text;
    }

    qvtest::ScopedDataFolder data;
    // Collects console lines for the log.Contains checks; tests that need a check per case clear
    // lines first.
    CLogLines log;
    // Borrowed from ScriptState; CloseScriptState ends it.
    lua_State* L = nullptr;
    CScriptValueRef env;
};
} // namespace

TEST_F(ScriptDataBase, ScriptsCreateFindReadChangeAndDeleteNodes)
{
    ASSERT_TRUE(Run(R"(
        local hp = DB.createNode("sheet.stats.hp", "number")
        hp.setValue(12)
        readHp = DB.findNode("sheet.stats.hp").getValue()
        hpType = hp.getType()
        local stats = DB.findNode("sheet.stats")
        local name = stats.createChild("name", "String")
        name.setValue("Aldra")
        readName = DB.findNode("sheet.stats.name").getValue()
        path = name.getNodeName()
        count = stats.getChildCount()
        local names = {}
        for k, v in pairs(stats.getChildren()) do names[#names + 1] = k .. "=" .. v.getType() end
        table.sort(names)
        children = table.concat(names, ",")
        name.delete()
        gone = DB.findNode("sheet.stats.name") == nil
        countAfter = stats.getChildCount()
        sameObject = DB.findNode("sheet.stats") == stats
        parentName = hp.getParent().getName()
    )"));
    EXPECT_EQ(Get("readHp"), "12");
    EXPECT_EQ(Get("hpType"), "number");
    EXPECT_EQ(Get("readName"), "Aldra");
    EXPECT_EQ(Get("path"), "sheet.stats.name");
    // Two children, hp and name. The "String" type given to createChild reads back lowercased as
    // "string".
    EXPECT_EQ(Get("count"), "2");
    EXPECT_EQ(Get("children"), "hp=number,name=string");
    EXPECT_EQ(Get("gone"), "true");
    EXPECT_EQ(Get("countAfter"), "1");
    EXPECT_EQ(Get("sameObject"), "true");
    EXPECT_EQ(Get("parentName"), "stats");
    CDataBaseNode* hp = Root().FindNode("sheet.stats.hp", false);
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->GetValueAs<CNumberValue>()->Get(), 12.0f);
}

TEST_F(ScriptDataBase, ScriptsReceiveNodeEvents)
{
    // Handlers are set as plain fields on the node object; each event appends one entry to events
    // in the order it fires.
    ASSERT_TRUE(Run(R"(
        events = {}
        local function note(text) events[#events + 1] = text end
        local root = DB.findNode("")
        root.onChildAdded = function(node, child) note("added " .. child.getName()) end
        root.onChildUpdate = function(node) note("childupdate root") end
        a = DB.createNode("a", "number")
        a.onUpdate = function(node) note("update " .. node.getValue()) end
        a.onDelete = function(node) note("delete " .. node.getName()) end
        a.onObserverUpdate = function(node) note("observers") end
        a.setValue(3)
        a.addHolder("player")
        a.delete()
        text = table.concat(events, ";")
    )"));
    // The database's order: a creation tells the parent chain before onChildAdded.
    EXPECT_EQ(Get("text"),
              "childupdate root;added a;childupdate root;update 3;observers;delete a;childupdate root");
}

TEST_F(ScriptDataBase, CreateNodeOnAnEmptyCampaignFiresForEachCreation)
{
    // Creating "a.b.c" also creates "a" and "a.b" with type "node". The root's onChildAdded hears
    // only "a".
    ASSERT_TRUE(Run(R"(
        events = {}
        local root = DB.findNode("")
        root.onChildAdded = function(node, child) events[#events + 1] = "added " .. child.getNodeName() end
        local c = DB.createNode("a.b.c", "number")
        types = DB.findNode("a").getType() .. DB.findNode("a.b").getType() .. c.getType()
        text = table.concat(events, ";")
    )"));
    EXPECT_EQ(Get("types"), "nodenodenumber");
    EXPECT_EQ(Get("text"), "added a"); // only the root's direct child is added under the root
    // Every creation fired its parent's onChildAdded.
    ASSERT_TRUE(Run(R"(
        events = {}
        local b = DB.findNode("a.b")
        b.onChildAdded = function(node, child) events[#events + 1] = child.getName() end
        b.onChildUpdate = function(node) events[#events + 1] = "u" end
        DB.createNode("a.b.d.e", "string")
        text = table.concat(events, ";")
    )"));
    // Under b, creating "d.e" fires b's onChildUpdate, then onChildAdded for d, then onChildUpdate
    // again when e is made under d.
    EXPECT_EQ(Get("text"), "u;d;u");
}

TEST_F(ScriptDataBase, ChildNamesStartingWithDigits)
{
    // A numeric name 5 becomes the child "id-5". getChild(5), getChild("id-5") and a second
    // createChild(5) all return that same object, so only one child exists.
    ASSERT_TRUE(Run(R"(
        local n = DB.createNode("list")
        local five = n.createChild(5)
        key = five.getName()
        same = n.getChild(5) == five and n.getChild("id-5") == five and n.createChild(5) == five
        count = n.getChildCount()
    )"));
    EXPECT_EQ(Get("key"), "id-5");
    EXPECT_EQ(Get("same"), "true");
    EXPECT_EQ(Get("count"), "1");
}

TEST_F(ScriptDataBase, GeneratedChildNames)
{
    // Names id-00001 to id-00003 are taken while the counter is set back to 1.
    CDataBaseNode* list = Root().FindOrCreateNode("list", false, NodeTypePlain);
    for (const char* name : {"id-00001", "id-00002", "id-00003"})
        list->CreateChild(name, NodeTypePlain);
    list->SetIdCounter(1);
    ASSERT_TRUE(Run("made = DB.findNode('list').createChild().getName()"));
    // createChild without a name skips the three taken names and makes id-00004. The counter is
    // left at 5, one past the number used.
    EXPECT_EQ(Get("made"), "id-00004");
    EXPECT_EQ(list->GetIdCounter(), 5);
}

TEST_F(ScriptDataBase, RelativePaths)
{
    // "." is the node itself, ".." from a top-level node is the root, and "..." is nothing. An
    // empty path names the root, whose name is nil.
    ASSERT_TRUE(Run(R"(
        local top = DB.createNode("top")
        parentIsNil = top.getParent() == nil
        upIsRoot = top.getChild("..") == DB.findNode("")
        selfIsSelf = top.getChild(".") == top
        tooFar = top.getChild("...") == nil
        emptyFind = DB.findNode("") == DB.createNode("")
        rootName = DB.findNode("").getName() == nil
    )"));
    for (const char* name : {"parentIsNil", "upIsRoot", "selfIsSelf", "tooFar", "emptyFind", "rootName"})
        EXPECT_EQ(Get(name), "true") << name;
}

TEST_F(ScriptDataBase, ExistingChildIsReturnedWhateverTheType)
{
    // Asking again for an existing name returns that node with the type it was made with; the new
    // type is ignored.
    ASSERT_TRUE(Run(R"(
        local n = DB.createNode("n", "number")
        again = DB.createNode("n", "string").getType()
        local p = DB.createNode("p")
        local c = p.createChild("c", "number")
        child = p.createChild("c", "string") == c and c.getType()
    )"));
    EXPECT_EQ(Get("again"), "number");
    EXPECT_EQ(Get("child"), "number");
}

TEST_F(ScriptDataBase, SetValueInsideItsOwnUpdateIsRefused)
{
    // The setValue inside the handler is refused with a warning, so the value stays 1.
    ASSERT_TRUE(Run(R"(
        local n = DB.createNode("n", "number")
        n.onUpdate = function(node) node.setValue(99) end
        n.setValue(1)
        value = n.getValue()
    )"));
    EXPECT_EQ(Get("value"), "1");
    EXPECT_TRUE(log.Contains("Script Warning: A recursive update invoked by setValue terminated"));
    // A change from elsewhere (a control) during the handler is applied without a second onUpdate.
    ASSERT_TRUE(Run(R"(
        local m = DB.createNode("m", "number")
        calls = 0
        m.onUpdate = function(node) calls = calls + 1 end
        m.setValue(2)
    )"));
    // A change made directly on the value, followed by NotifyChanged, fires onUpdate once more.
    // This gives 2 calls: one from setValue(2) and this one.
    CDataBaseNode* m = Root().FindNode("m", false);
    m->GetValueAs<CNumberValue>()->Set(5);
    m->GetValue()->NotifyChanged(false);
    EXPECT_EQ(Get("calls"), "2");
}

TEST_F(ScriptDataBase, ValuesByType)
{
    // Only registered shapes are kept, so "d100" is dropped from the list.
    DieShapeNames::Register("d6");
    DieShapeNames::Register("d20");
    // setValue(nil) on a string and setValue() on a number leave "" and 0. A single string given
    // to a dice node leaves the earlier two dice. A formattedtext node reads back nil, and a plain
    // node's getValue returns no values at all.
    ASSERT_TRUE(Run(R"(
        local s = DB.createNode("s", "string")
        emptyString = s.getValue() == ""
        s.setValue(nil)
        local n = DB.createNode("n", "number")
        n.setValue()
        zero = n.getValue()
        local d = DB.createNode("d", "dice")
        noDice = d.getValue() == nil
        d.setValue({"d6", "d100", "d20"})
        local dice = d.getValue()
        table.sort(dice)
        diceText = table.concat(dice, ",")
        d.setValue("d6")
        diceKept = #d.getValue()
        local t = DB.createNode("t", "token")
        t.setValue("tokens/orc.png")
        token = t.getValue()
        local f = DB.createNode("f", "formattedtext")
        f.setValue("x")
        formatted = f.getValue() == nil
        local plain = DB.createNode("plain")
        plain.setValue(5)
        plainValue = select('#', plain.getValue())
    )"));
    EXPECT_EQ(Get("emptyString"), "true");
    EXPECT_EQ(Get("zero"), "0");
    EXPECT_EQ(Get("noDice"), "true");
    EXPECT_EQ(Get("diceText"), "d20,d6");
    EXPECT_EQ(Get("diceKept"), "2");
    EXPECT_EQ(Get("token"), "tokens/orc.png");
    EXPECT_EQ(Get("formatted"), "true");
    EXPECT_EQ(Get("plainValue"), "0");
}

TEST_F(ScriptDataBase, HoldersAndOwnerByMode)
{
    // As host, addHolder without the second argument leaves the owner nil; passing true makes "bo"
    // the owner.
    ProgramMode = ModeHost;
    ASSERT_TRUE(Run(R"(
        local n = DB.createNode("n")
        n.addHolder("ana")
        ownerAfterHolder = n.getOwner()
        n.addHolder("bo", true)
        owner = n.getOwner()
        local h = n.getHolders()
        table.sort(h)
        holders = table.concat(h, ",")
        n.removeHolder("ana")
        holdersAfter = #n.getHolders()
        hostOwns = n.isOwner()
    )"));
    EXPECT_EQ(Get("ownerAfterHolder"), "nil");
    EXPECT_EQ(Get("owner"), "bo");
    EXPECT_EQ(Get("holders"), "ana,bo");
    EXPECT_EQ(Get("holdersAfter"), "1");
    EXPECT_EQ(Get("hostOwns"), "true");

    // As client, getHolders returns nothing and getOwner returns nil. isOwner is true for the
    // local user "bo", and the client's addHolder leaves the single remaining holder alone.
    ProgramMode = ModeClient;
    SetLocalUserName("bo");
    ASSERT_TRUE(Run(R"(
        local n = DB.findNode("n")
        holderCount = select('#', n.getHolders())
        clientOwner = n.getOwner()
        clientOwns = n.isOwner()
        n.addHolder("cy")
    )"));
    EXPECT_EQ(Get("holderCount"), "0");
    EXPECT_EQ(Get("clientOwner"), "nil");
    EXPECT_EQ(Get("clientOwns"), "true");
    EXPECT_EQ(Root().FindNode("n", false)->GetHolders().size(), 1u);
}

TEST_F(ScriptDataBase, DeleteTwiceFromItsOwnOnDelete)
{
    // The delete inside onDelete and the second delete both do nothing more, so onDelete runs
    // once. The script object survives as a "databasenode" whose getName answers nil.
    ASSERT_TRUE(Run(R"(
        deletes = 0
        local n = DB.createNode("n")
        n.createChild("c")
        n.onDelete = function(node) deletes = deletes + 1; node.delete() end
        n.delete()
        n.delete()
        afterName = n.getName()
        afterType = type(n)
    )"));
    EXPECT_EQ(Get("deletes"), "1");
    EXPECT_EQ(Get("afterName"), "nil");
    EXPECT_EQ(Get("afterType"), "databasenode");
    EXPECT_EQ(Root().FindNode("n", false), nullptr);
}

TEST_F(ScriptDataBase, NodeReleasedByTheProgramAnswersNothing)
{
    // getValue is fetched from the node before the program deletes "a", to show that a detached
    // method also answers nil afterwards.
    ASSERT_TRUE(Run(R"(
        kept = DB.createNode("a.b", "number")
        keptChild = kept.createChild("c")
        getValue = kept.getValue
    )"));
    Root().FindNode("a", false)->Delete();
    // Every call on the released node and its child returns nil, and setting a handler on it does
    // not raise an error.
    ASSERT_TRUE(Run(R"(
        value = kept.getValue()
        fromKept = getValue()
        childName = keptChild.getName()
        kept.setValue(3)
        made = kept.createChild("x")
        t = type(kept)
        kept.onUpdate = function() end
    )"));
    EXPECT_EQ(Get("value"), "nil");
    EXPECT_EQ(Get("fromKept"), "nil");
    EXPECT_EQ(Get("childName"), "nil");
    EXPECT_EQ(Get("made"), "nil");
    EXPECT_EQ(Get("t"), "databasenode");
}

TEST_F(ScriptDataBase, ANodeMadeWhereADeletedOneWasHasAScriptObjectOfItsOwn)
{
    // However the node goes (its own delete, its parent's, from its own onDelete, by the
    // program), the object scripts kept and the handlers set on it stay with the deleted node,
    // also when the new node takes the old one's memory.
    const struct
    {
        // Script text that deletes the old node; it is empty when the program deletes it instead.
        const char* deletion;
        bool byProgram;
    } cases[] = {
        {"old.delete()", false},
        {"DB.findNode('p').delete()", false},
        {"old.onDelete = function(n) n.getParent().delete() end; old.delete()", false},
        {"", true},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(Run(R"(
            old = DB.createNode("p.n", "number")
            old.setValue(2)
            oldChild = old.createChild("c")
            oldHeard = false
            old.onUpdate = function() oldHeard = true end
        )")) << c.deletion;
        if (c.byProgram)
            Root().FindNode("p", false)->Delete();
        else
            ASSERT_TRUE(Run(c.deletion)) << c.deletion;
        // Each way of deleting must have removed "p.n" before the new node is made.
        ASSERT_EQ(Root().FindNode("p.n", false), nullptr) << c.deletion;
        ASSERT_TRUE(Run(R"(
            new = DB.createNode("p.n", "number")
            new.setValue(5)
            same = old == new
            oldValue = old.getValue()
            oldChildName = oldChild.getName()
            newValue = new.getValue()
            newChild = new.getChild("c")
            new.delete()
        )")) << c.deletion;
        // The new node has its own object, value and no child "c". The old object still answers
        // nil, and its onUpdate never ran for the new node's setValue.
        EXPECT_EQ(Get("same"), "false") << c.deletion;
        EXPECT_EQ(Get("oldValue"), "nil") << c.deletion;
        EXPECT_EQ(Get("oldChildName"), "nil") << c.deletion;
        EXPECT_EQ(Get("newValue"), "5") << c.deletion;
        EXPECT_EQ(Get("newChild"), "nil") << c.deletion;
        EXPECT_EQ(Get("oldHeard"), "false") << c.deletion;
    }
}

TEST_F(ScriptDataBase, HandlerDeletesTheNodeItWasCalledFor)
{
    // The handler deletes the node during its own update; calls on it later in the same handler,
    // such as getParent, answer nil.
    ASSERT_TRUE(Run(R"(
        local n = DB.createNode("n", "number")
        n.onUpdate = function(node)
            node.delete()
            afterDelete = node.getValue()
            parentAfter = node.getParent()
        end
        n.setValue(4)
        gone = DB.findNode("n") == nil
    )"));
    EXPECT_EQ(Get("gone"), "true");
    EXPECT_EQ(Get("parentAfter"), "nil");
}

TEST_F(ScriptDataBase, CategoriesRoundTrip)
{
    // A category table with fields missing resets them to "" and 0, not to the earlier values.
    ASSERT_TRUE(Run(R"(
        local n = DB.createNode("n")
        n.setCategory({ name = "Monsters", mergeid = "m1", base = 3, decal = 7 })
        local c = n.getCategory()
        text = c.name .. "|" .. c.mergeid .. "|" .. c.base .. "|" .. c.decal
        n.setCategory({ base = 2 })
        local d = n.getCategory()
        partial = "[" .. d.name .. "|" .. d.mergeid .. "|" .. d.base .. "|" .. d.decal .. "]"
    )"));
    EXPECT_EQ(Get("text"), "Monsters|m1|3|7");
    EXPECT_EQ(Get("partial"), "[||2|0]");
}

TEST_F(ScriptDataBase, ArgumentErrorsHaveTheirFixedTexts)
{
    struct Case
    {
        const char* script;
        const char* text;
    };
    // createNode({}) reports its error with the createChild text.
    const Case cases[] = {
        {"DB.findNode()", "Invalid parameter to findNode"},
        {"DB.createNode()", "No database node name specified in a call to createNode"},
        {"DB.createNode({})", "Invalid argument to createChild"},
        {"DB.createNode('x', {})", "Invalid argument to createNode"},
        {"DB.createNode('x').createChild({})", "Invalid argument to createChild"},
        {"DB.createNode('x').createChild('y', {})", "Invalid argument to createChild"},
        {"DB.createNode('x').getChild()", "Invalid argument to getChild"},
        {"DB.createNode('x').getChild(DB)", "Invalid argument to getChild"},
        {"DB.createNode('x').setCategory('c')", "Invalid argument to setCategory"},
    };
    for (const Case& c : cases)
    {
        // Clearing first makes each match come from this case's run alone.
        log.lines.clear();
        EXPECT_FALSE(Run(c.script)) << c.script;
        EXPECT_TRUE(log.Contains(c.text)) << c.script;
    }
    // Not errors: a findNode argument that is not text, and the last argument counts.
    ASSERT_TRUE(Run("DB.createNode('x'); a = DB.findNode({}) == nil; b = DB.findNode(DB, 'x').getName()"));
    EXPECT_EQ(Get("a"), "true");
    EXPECT_EQ(Get("b"), "x");
}

TEST_F(ScriptDataBase, NodeArgumentsAreCheckedByIdentity)
{
    CDataBaseNode* x = Root().FindOrCreateNode("x", false, NodeTypePlain);
    // NodeArgument returns the node only for an object that the binding pushed. The package object
    // and a bare 64-byte userdata both give nullptr.
    CDataBaseScriptBinding::Instance().PushNode(L, x);
    EXPECT_EQ(CDataBaseNodeScript::NodeArgument(L, -1), x);
    lua_pop(L, 1);
    CDataBasePackage::Instance().PushScriptObject();
    EXPECT_EQ(CDataBaseNodeScript::NodeArgument(L, -1), nullptr);
    lua_pop(L, 1);
    lua_newuserdata(L, 64);
    EXPECT_EQ(CDataBaseNodeScript::NodeArgument(L, -1), nullptr);
    lua_pop(L, 1);
}

TEST_F(ScriptDataBase, PackageNamedDBIsIgnored)
{
    CDataNode* element = ParseXmlText("<script name=\"DB\">findNode = 1</script>", "base.xml", nullptr);
    ASSERT_TRUE(element);
    std::unique_ptr<CDataNode> owner(element);
    // Uses the parsed element itself when it has no script child.
    LoadScriptPackageElement(element->FindChild("script") ? element->FindChild("script") : element);
    // DB is already registered, so the XML package is refused and DB.findNode stays a function.
    EXPECT_TRUE(log.Contains("Script Warning: Duplicate script package 'DB' ignored"));
    ASSERT_TRUE(Run("f = type(DB.findNode)"));
    EXPECT_EQ(Get("f"), "function");
}

TEST_F(ScriptDataBase, PackagesFromXmlUseTheDatabase)
{
    // The inner script element adds greeting to the Sheet package, and onInit runs when
    // InitScriptPackages is called.
    const char* xml = "<root><script name=\"Sheet\">"
                      "function onInit() DB.createNode('made', 'string').setValue(greeting()) end"
                      "<script>function greeting() return 'hi' end</script>"
                      "</script></root>";
    std::unique_ptr<CDataNode> root(ParseXmlText(xml, "base.xml", nullptr));
    ASSERT_TRUE(root);
    LoadScriptPackageElement(root->FindChild("script"));
    InitScriptPackages();
    env.Push(L);
    // The environment is refilled so the new Sheet package becomes visible to Run.
    FillScriptEnvironment(L); // now with the new package
    lua_pop(L, 1);
    ASSERT_TRUE(Run("made = DB.findNode('made').getValue(); pkg = type(Sheet.greeting)"));
    EXPECT_EQ(Get("made"), "hi");
    EXPECT_EQ(Get("pkg"), "function");
}

TEST_F(ScriptDataBase, BytecodeInXmlTextIsRefused)
{
    // A character reference is how a ruleset file would carry the binary-chunk mark.
    const char* xml = "<root><script name=\"Evil\">&#27;LuaQ DB.createNode('pwned')</script></root>";
    std::unique_ptr<CDataNode> root(ParseXmlText(xml, "base.xml", nullptr));
    ASSERT_TRUE(root);
    const char* text = root->FindChild("script")->GetText();
    ASSERT_TRUE(text);
    // Confirms the parser turned the character reference into byte 0x1B, so the refusal below
    // comes from the loader and not from the XML.
    ASSERT_EQ(static_cast<unsigned char>(text[0]), 0x1B);
    LoadScriptPackageElement(root->FindChild("script"));
    InitScriptPackages();
    EXPECT_TRUE(log.Contains("Script Error: Evil: binary chunks are not accepted"));
    EXPECT_EQ(Root().FindNode("pwned", false), nullptr);
}

TEST_F(ScriptDataBase, XmlAsScriptTables)
{
    const char* xml = "<windowclass><sheetdata><a>one</a><a>two</a><b/><c><d>x</d></c><!--n--></sheetdata>"
                      "<script>ignored</script><skipme>1</skipme></windowclass>";
    std::unique_ptr<CDataNode> root(ParseXmlText(xml, "w.xml", nullptr));
    ASSERT_TRUE(root);
    env.Push(L);
    // Each child tag becomes a global holding a list of entries: text becomes a string, an empty
    // element becomes true, and nested tags become tables. The comment, the script element and the
    // skipme element given as "SKIPME" are all left out, and there is one sheetdata entry.
    PushNodeTreeAsTables(root.get(), "SKIPME");
    lua_pop(L, 1);
    ASSERT_TRUE(Run(R"(
        local s = sheetdata[1]
        text = s.a[1] .. s.a[2] .. tostring(s.b[1]) .. s.c[1].d[1] .. #sheetdata
        noScript = script == nil and skipme == nil
    )"));
    EXPECT_EQ(Get("text"), "onetwotruex1");
    EXPECT_EQ(Get("noScript"), "true");
}

TEST_F(ScriptDataBase, ScriptFilesOfAWindowClassAreRecorded)
{
    std::vector<std::string> used;
    // Records each script file name that RegisterScriptFiles reports; the empty access set
    // afterwards puts the default back.
    SetScriptFileAccess({nullptr, [&](const std::string& name) { used.push_back(name); }});
    const char* xml =
        "<windowclass><script file=\"a.lua\"><script file=\"not visited.lua\"/></script>"
        "<sheetdata><x><script file=\"b.lua\"/></x><Script file=\"other case.lua\"/></sheetdata>"
        "</windowclass>";
    std::unique_ptr<CDataNode> root(ParseXmlText(xml, "w.xml", nullptr));
    ASSERT_TRUE(root);
    RegisterScriptFiles(root.get());
    SetScriptFileAccess({});
    // The script nested inside another script, and the capitalised "Script" tag, are not recorded.
    EXPECT_EQ(used, (std::vector<std::string>{"a.lua", "b.lua"}));
}
