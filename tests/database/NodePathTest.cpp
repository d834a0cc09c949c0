// Child keys, generated names, node paths and path lookups.
#include "DataBaseTestSupport.h"

#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "database/NodeName.h"
#include "database/NumberValue.h"
#include "platform/ConsoleLog.h"
#include "platform/MessageBox.h"
#include "tests/support/TestSupport.h"

#include <memory>

using namespace dbtest;

namespace
{
class NodePath : public CDataBaseTest
{
protected:
    // Campaign: a.b.c (c a number), a.id-5, top; module "Bestiary": a.b, a.x.
    void SetUp() override
    {
        CDataBaseTest::SetUp();
        CDataBaseNode* a = Root().CreateChild("a", NodeTypePlain);
        CDataBaseNode* b = a->CreateChild("b", NodeTypePlain);
        b->CreateChild("c", NodeTypeNumber);
        a->CreateChild("5", NodeTypePlain);
        Root().CreateChild("top", NodeTypePlain);
        CDataBaseNode* module = CDataBaseManager::Instance().FindOrCreateModuleRoot("Bestiary");
        CDataBaseNode* ma = module->CreateChild("a", NodeTypePlain);
        ma->CreateChild("b", NodeTypePlain);
        ma->CreateChild("x", NodeTypePlain);
    }

    static std::string Describe(CDataBaseNode* node)
    {
        if (!node)
            return "none";
        return node->IsRoot() ? "root@" + node->GetModuleName() : node->GetPathString(true);
    }
};
} // namespace

TEST_F(NodePath, KeysPutIdBeforeALeadingDigit)
{
    CDataBaseNode* a = Root().GetChild("a");
    CDataBaseNode* five = a->GetChild("5");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->GetName(), "id-5");
    EXPECT_EQ(a->GetChild("id-5"), five);
    EXPECT_TRUE(a->HasChild("5"));
    // A second creation under either spelling finds the same node.
    size_t before = a->GetChildCount();
    EXPECT_EQ(a->CreateChild("5", NodeTypeNumber), five);
    EXPECT_EQ(a->CreateChild("id-5", NodeTypePlain), five);
    EXPECT_EQ(a->GetChildCount(), before);
    EXPECT_EQ(five->GetType(), NodeTypePlain);
}

TEST_F(NodePath, EveryChildIsFoundByItsNameAndNoNameBetweenThem)
{
    CDataBaseNode* parent = Root().CreateChild("many", NodeTypePlain);
    const char* names[] = {"b", "d", "f", "ff", "h", "2", "20", "j", "l", "id-4", "n", "p", "r"};
    for (const char* name : names)
        parent->CreateChild(name, NodeTypePlain);
    for (const char* name : names)
    {
        CDataBaseNode* child = parent->GetChild(name);
        ASSERT_NE(child, nullptr) << name;
        EXPECT_EQ(child->GetName(), NodeName::MakeKey(name)) << name;
        EXPECT_EQ(parent->FindNode(name, true), child) << name;
    }
    EXPECT_EQ(parent->GetChild("4"), parent->GetChild("id-4"));
    for (const char* missing : {"a", "c", "e", "fff", "f0", "", "1", "3", "200", "id-", "id-3", "q", "z", "rr"})
        EXPECT_EQ(parent->GetChild(missing), nullptr) << missing;
}

TEST_F(NodePath, GeneratedNamesSkipTakenOnesAndNeverReuseGaps)
{
    CDataBaseNode* list = Root().CreateChild("list", NodeTypePlain);
    for (const char* name : {"id-00001", "id-00002", "id-00003"})
        list->CreateChild(name, NodeTypePlain);
    EXPECT_EQ(list->MakeUniqueChildName(), "id-00004");
    EXPECT_EQ(list->GetIdCounter(), 5);
    list->GetChild("id-00002")->Delete();
    EXPECT_EQ(list->MakeUniqueChildName(), "id-00005");
    // A counter at its end (from a file) wraps instead of looping for ever.
    list->CreateChild("id-2147483647", NodeTypePlain);
    list->SetIdCounter(INT32_MAX);
    EXPECT_EQ(list->MakeUniqueChildName(), "id-00002");
}

TEST_F(NodePath, LookupTable)
{
    CDataBaseNode* a = Root().GetChild("a");
    CDataBaseNode* b = a->GetChild("b");
    CDataBaseNode* top = Root().GetChild("top");
    CDataBaseNode* moduleB = ModuleTrees().at("Bestiary")->GetChild("a")->GetChild("b");
    struct Case
    {
        CDataBaseNode* start;
        const char* path;
        bool relative;
        std::string expected;
    } cases[] = {
        {&Root(), "a.b.c", false, "a.b.c"},
        {b, "a.b.c", false, "a.b.c"}, // absolute from anywhere in the tree
        {b, "c", true, "a.b.c"},      // relative to the start
        {b, "c", false, "none"},
        {a, "5", true, "a.id-5"}, // key rule on every step
        {a, "id-5", true, "a.id-5"},
        {top, ".", false, "top"},    // one dot: the node itself
        {top, "..", false, "root@"}, // two dots: the parent (the campaign root)
        {top, "...", false, "none"}, // three dots: above the root
        {b, "..b", false, "a.b"},    // two dots and a name: the parent's child
        {b, "...top", false, "top"},
        {b, ".c", false, "a.b.c"},
        {b, "", false, "a.b"},            // an empty path part is the start node
        {b, "@Nowhere", false, "a.b"},    // whatever follows "@"
        {&Root(), "a..b", false, "none"}, // two dots in a row
        {&Root(), "a.b.", false, "none"}, // a trailing dot
        {&Root(), "a.missing", false, "none"},
        {top, "a.b@Bestiary", false, "a.b@Bestiary"}, // a module's tree from any node
        {top, "a.x@Bestiary", false, "a.x@Bestiary"},
        {moduleB, "a.b.c@", false, "a.b.c"}, // "@" alone: the campaign tree
        {moduleB, "x", false, "none"},
        {b, "a.b@Nowhere", false, "none"},       // unknown module
        {b, "x@Bestiary", true, "none"},         // relative: from a.b of the module, which has no x
        {a, "x@Bestiary", true, "a.x@Bestiary"}, // relative from a's counterpart
        {top, "x@Bestiary", true, "none"},       // top has no counterpart in the module
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(c.start->FindNode(c.path, c.relative)), c.expected)
            << "from " << Describe(c.start) << " path \"" << c.path << "\" relative " << c.relative;
}

TEST_F(NodePath, PathsOfNodesInBothTrees)
{
    EXPECT_EQ(Root().GetPathString(true), "");
    EXPECT_EQ(Root().FindNode("a.b.c", false)->GetPathString(true), "a.b.c");
    CDataBaseNode* mb = ModuleTrees().at("Bestiary")->FindNode("a.b", false);
    EXPECT_EQ(mb->GetPathString(false), "a.b");
    EXPECT_EQ(mb->GetPathString(true), "a.b@Bestiary");
    EXPECT_EQ(mb->GetPartFlags(), PartModuleDb); // module nodes without flags get the db part
    EXPECT_EQ(ModuleTrees().at("Bestiary")->GetPathString(true), "@Bestiary");
}

TEST_F(NodePath, OverlongPathsAndModuleNamesFindNothing)
{
    std::string longName(256, 'n');
    EXPECT_EQ(Root().FindNode(longName, false), nullptr);
    EXPECT_EQ(Root().FindNode("a@" + longName, false), nullptr);
    EXPECT_EQ(Root().FindOrCreateNode(longName, false, NodeTypePlain), nullptr);
    EXPECT_EQ(Root().FindOrCreateNode("x@" + longName, false, NodeTypePlain), nullptr);
    EXPECT_EQ(ModuleTrees().size(), 1u);
}

TEST_F(NodePath, FindOrCreateMakesTheMissingNodesAndTellsEachParent)
{
    CDataBaseTest::Reset();
    CEventLog log;
    CProbeScriptHook hook(log);
    SetDataBaseScriptHook(&hook);
    CProbeObserver rootObserver(log, "root");
    Root().AddObserver(&rootObserver);

    CDataBaseNode* c = Root().FindOrCreateNode("a.b.c", false, NodeTypeNumber);
    Root().RemoveObserver(&rootObserver);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetType(), NodeTypeNumber);
    EXPECT_EQ(Root().FindNode("a.b", false)->GetType(), NodeTypePlain);
    // The child takes the (empty) new-child category of its parent, which the parent records.
    std::vector<std::string> expected = {
        "root.OnCategoriesChanged", "root.OnChildUpdated(0)", "onChildUpdate <root>", "root.OnChildAdded(a)",
        "onChildAdded <root> a",    "root.OnChildUpdated(1)", "onChildUpdate <root>", "onChildUpdate a",
        "onChildAdded a a.b",       "root.OnChildUpdated(1)", "onChildUpdate <root>", "onChildUpdate a",
        "onChildUpdate a.b",        "onChildAdded a.b a.b.c",
    };
    EXPECT_EQ(log.lines, expected);
    // An existing node is returned whatever its type.
    EXPECT_EQ(Root().FindOrCreateNode("a.b", false, NodeTypeString), Root().FindNode("a.b", false));
    // A module that is not loaded gets a root of its own.
    CDataBaseNode* m = Root().FindOrCreateNode("a.b@NewModule", false, NodeTypeString);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetPathString(true), "a.b@NewModule");
    EXPECT_EQ(m->GetType(), NodeTypeString);
}

TEST_F(NodePath, OwnerFilterCreatesOnlyUnderTheUsersNodes)
{
    CNetUser* alice = FindOrAddKnownUser("alice");
    Root().GetChild("top")->SetOwner(alice, true);
    EXPECT_EQ(Root().FindOrCreateNode("a.new", false, NodeTypeNumber, alice), nullptr);
    EXPECT_EQ(Root().FindNode("a.new", false), nullptr);
    CDataBaseNode* created = Root().FindOrCreateNode("top.new.deeper", false, NodeTypeNumber, alice);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetOwner(), alice); // children take their parent's owner
}

TEST_F(NodePath, NamesThatCannotBeWrittenAreRefused)
{
    struct Case
    {
        std::string name;
        bool accepted;
        std::string key;
    } cases[] = {
        {"plain", true, "plain"},
        {"with space", true, "with space"},
        {"12", true, "id-12"},
        {"_x-1.2:z", true, "_x-1.2:z"},
        {"caf\xe9", true, "caf\xe9"},
        {"", false, ""},
        {"a<b", false, ""},
        {"a&b", false, ""},
        {"a\"b", false, ""},
        {"a/b", false, ""},
        {"-dash", false, ""},
        {"tab\tname", false, ""},
        {"new\nline", false, ""},
        {"del\x7f", false, ""},
        {std::string(251, 'k'), true, std::string(251, 'k')}, // "top." and this: the longest path
        {std::string(256, 'k'), false, ""},
        {std::string(253, '1'), false, ""}, // "id-" makes it too long
    };
    CDataBaseNode* parent = Root().GetChild("top");
    for (const Case& c : cases)
    {
        CDataBaseNode* child = parent->CreateChild(c.name, NodeTypePlain);
        EXPECT_EQ(child != nullptr, c.accepted) << "name \"" << c.name << "\"";
        if (child)
        {
            EXPECT_EQ(child->GetName(), c.key);
        }
    }
    // Path creation goes through the same check.
    EXPECT_EQ(Root().FindOrCreateNode("top.bad<name.x", false, NodeTypePlain), nullptr);
    EXPECT_EQ(parent->FindNode("bad<name", true), nullptr);
}

TEST_F(NodePath, TreesCannotGrowDeeperThanTheFileCanHold)
{
    CDataBaseNode* node = &Root();
    int depth = 0;
    while (CDataBaseNode* child = node->CreateChild("d", NodeTypePlain))
        node = child, ++depth;
    EXPECT_EQ(depth, CDataBaseNode::kMaxDepth);
}

TEST_F(NodePath, NodesWhosePathWouldPassTheLimitAreRefused)
{
    qvtest::ScopedDataFolder data;
    // The campaign path of the new node, and with a module its path with "@" and the module.
    CDataBaseNode* longName = Root().CreateChild(std::string(200, 'n'), NodeTypePlain);
    ASSERT_TRUE(longName);
    EXPECT_EQ(longName->CreateChild(std::string(100, 'c'), NodeTypeNumber), nullptr);
    EXPECT_EQ(
        Root().FindOrCreateNode(std::string(200, 'n') + "." + std::string(100, 'c'), false, NodeTypePlain),
        nullptr);
    EXPECT_EQ(longName->GetChildCount(), 0u);
    // 200 + '.' + 54 is the longest path there is: it is made and found again.
    CDataBaseNode* longest = longName->CreateChild(std::string(54, 'c'), NodeTypeNumber);
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->GetPathString(true).size(), 255u);
    EXPECT_EQ(Root().FindNode(longest->GetPathString(true), false), longest);
    EXPECT_EQ(longName->CreateChild(std::string(55, 'c'), NodeTypeNumber), nullptr);

    CDataBaseNode* module = CDataBaseManager::Instance().FindOrCreateModuleRoot(std::string(50, 'm'));
    CDataBaseNode* top = module->CreateChild(std::string(200, 'n'), NodeTypePlain);
    ASSERT_TRUE(top); // 200 + '@' + 50
    EXPECT_EQ(top->CreateChild("xxxx", NodeTypePlain), nullptr);
    EXPECT_NE(top->CreateChild("xxx", NodeTypePlain), nullptr);
    EXPECT_EQ(module->CreateChild(std::string(205, 'n'), NodeTypePlain), nullptr);
    CDataBaseNode* fits = module->CreateChild(std::string(204, 'n'), NodeTypePlain);
    ASSERT_TRUE(fits);
    EXPECT_EQ(Root().FindNode(fits->GetPathString(true), false), fits);

    std::string console = qvtest::ReadFile(ConsoleLogPath());
    EXPECT_NE(console.find("Database Warning: Refused to create a node named \"" + std::string(64, 'c')),
              std::string::npos)
        << console;
}

TEST_F(NodePath, ANameWrittenLikeASiblingsIsRefused)
{
    qvtest::ScopedDataFolder data;
    CDataBaseNode* list = Root().CreateChild("list", NodeTypePlain);
    struct Case
    {
        std::string name;
        bool accepted;
    } cases[] = {
        {"a b", true},      {"a_b", false},                    // written as <a_b> like "a b"
        {"a b", true},                                         // the same child again
        {"ab", true},       {"a__b", true},   {"a _b", false}, // <a__b>
        {"x_y z", true},    {"x y_z", false},                  // <x_y_z>
        {"x y z", false},   {"x_y_z", false}, {"x_y_", true},
        {"x y ", false},    {"12 a", true}, // key "id-12 a"
        {"id-12_a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list->CreateChild(c.name, NodeTypeNumber) != nullptr, c.accepted) << c.name;
    EXPECT_EQ(list->GetChildCount(), 6u);
    std::string console = qvtest::ReadFile(ConsoleLogPath());
    EXPECT_NE(console.find("Database Warning: Refused to create a node named \"a_b\""), std::string::npos)
        << console;
    // What is there reads back as it was.
    for (const auto& child : list->Children())
        child->GetValueAs<CNumberValue>()->Set(static_cast<float>(child->GetName().size()));
    std::string saved = BuildCampaignDatabaseText(CampaignRoot());
    DeleteAllTopLevelNodes();
    std::unique_ptr<CDataNode> document(ParseXmlText(saved.c_str(), "db.xml", nullptr));
    ASSERT_TRUE(document);
    LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
    list = Root().GetChild("list");
    ASSERT_EQ(list->GetChildCount(), 6u);
    for (const auto& child : list->Children())
        EXPECT_EQ(child->GetValueAs<CNumberValue>()->Get(), static_cast<float>(child->GetName().size()))
            << child->GetName();
}
