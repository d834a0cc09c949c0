// Holders and owners of nodes, sharing with users, write permission, categories and the
// removal of module parts.
#include "DataBaseTestSupport.h"

using namespace dbtest;

namespace
{
// Empty fixture: each test below uses only the Root, user, sender and hook helpers that
// CDataBaseTest provides.
class HolderCategory : public CDataBaseTest
{
};

// Keeps the order GetHolders returns, so each expectation below checks holder order as well as
// membership.
std::vector<std::string> HolderNames(CDataBaseNode* node)
{
    std::vector<std::string> names;
    for (CNetUser* user : node->GetHolders())
        names.push_back(user->GetName());
    return names;
}
} // namespace

TEST_F(HolderCategory, HoldersReachTheWholeSubtreeBothWays)
{
    CDataBaseNode* sheet = Root().FindOrCreateNode("sheet", false, NodeTypePlain);
    // Both nodes exist before any holder is added, so the holders set on "sheet" must reach
    // "sheet.inv.item", which is already two levels down.
    CDataBaseNode* deep = Root().FindOrCreateNode("sheet.inv.item", false, NodeTypePlain);
    // Judging by the tests below, the second argument makes the name the owner as well as a
    // holder, and the third is doNotShare, so here nothing is sent.
    sheet->AddHolder("alice", true, true);
    sheet->AddHolder("bob", false, true);
    EXPECT_EQ(HolderNames(deep), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(deep->GetOwner(), FindKnownUser("alice"));
    // New children copy their parent's holders and owner.
    CDataBaseNode* later = deep->CreateChild("later", NodeTypeNumber);
    EXPECT_EQ(HolderNames(later), (std::vector<std::string>{"alice", "bob"}));

    // Alice was also the owner, so removing her must clear both her holder entry and the owner on
    // every node below, including the later child; bob stays.
    sheet->RemoveHolder("alice");
    for (CDataBaseNode* node : {sheet, deep, later})
    {
        EXPECT_EQ(HolderNames(node), (std::vector<std::string>{"bob"})) << node->GetPathString(true);
        EXPECT_EQ(node->GetOwner(), nullptr) << node->GetPathString(true);
    }
    // Names a user record cannot hold are refused.
    sheet->AddHolder("", false, true);
    sheet->AddHolder(std::string(20, 'u'), false, true);
    EXPECT_EQ(HolderNames(sheet), (std::vector<std::string>{"bob"}));
}

TEST_F(HolderCategory, RemovingAHolderTellsThatUserOnly)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    ConnectedUser("alice");
    ConnectedUser("bob");
    // Creating the number leaf "sheet.hp" also creates "sheet", which GetParent returns; the leaf
    // makes the subtree non-trivial.
    CDataBaseNode* sheet = Root().FindOrCreateNode("sheet.hp", false, NodeTypeNumber)->GetParent();
    sheet->AddHolder("alice", false, true);
    sheet->AddHolder("bob", false, true);
    // Drops the messages from the two AddHolder calls, so only what RemoveHolder sends is
    // compared.
    sender.sent.clear();
    sheet->RemoveHolder("alice");
    // Only the removed user gets one DATDR for the top node, not one per child; bob is sent
    // nothing.
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATDR sheet"}));
}

TEST_F(HolderCategory, AddingAnOwnerSendsTheSubtreeOnceWithOwnerEvents)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    ConnectedUser("alice");
    Root().FindOrCreateNode("sheet.a.x", false, NodeTypeNumber);
    Root().FindOrCreateNode("sheet.b", false, NodeTypePlain);
    CDataBaseNode* sheet = Root().GetChild("sheet");
    CEventLog log;
    CProbeScriptHook hook(log);
    // The hook records script callbacks while the owner is added and is cleared right after, so
    // later calls log nothing.
    SetDataBaseScriptHook(&hook);
    sender.sent.clear();
    sheet->AddHolder("alice", true, false);
    SetDataBaseScriptHook(nullptr);
    // Messages go parent first, depth first: sheet, sheet.a, sheet.a.x, then sheet.b, one message
    // for each node.
    EXPECT_EQ(sender.sent,
              (std::vector<std::string>{"one alice DATAR sheet", "one alice DATAR sheet.a",
                                        "one alice DATAR sheet.a.x", "one alice DATAR sheet.b"}));
    // Children first, each node once.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"onObserverUpdate sheet.a.x", "onObserverUpdate sheet.a",
                                                   "onObserverUpdate sheet.b", "onObserverUpdate sheet"}));
    EXPECT_EQ(Root().FindNode("sheet.a.x", false)->GetOwner(), FindKnownUser("alice"));
}

// A script that shares a record with the table one player at a time: each added holder gets
// the node and its subtree once, the holders before her nothing (nothing of theirs changed).
TEST_F(HolderCategory, AddingHoldersOneAtATimeSendsEachTheNodeOnce)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    for (const char* name : {"alice", "bob", "carol"})
        ConnectedUser(name);
    // "handout" has the single child "text", so each share is expected to be exactly two DATAR
    // messages.
    CDataBaseNode* handout = Root().FindOrCreateNode("handout.text", false, NodeTypeString)->GetParent();
    struct Step
    {
        const char* holder;
        bool doNotShare;
        std::vector<std::string> sent;
    };
    // Trace: carol added with doNotShare gets nothing, then is sent the subtree when added again
    // without it; bob's second add sends to him again, while alice and any earlier holders get
    // nothing.
    const Step steps[] = {
        {"alice", false, {"one alice DATAR handout", "one alice DATAR handout.text"}},
        {"bob", false, {"one bob DATAR handout", "one bob DATAR handout.text"}},
        {"carol", true, {}},
        {"carol", false, {"one carol DATAR handout", "one carol DATAR handout.text"}},
        {"bob", false, {"one bob DATAR handout", "one bob DATAR handout.text"}},
    };
    for (const Step& step : steps)
    {
        sender.sent.clear();
        // AddHolder returns true even when the name already holds the node, as in the last step.
        EXPECT_TRUE(handout->AddHolder(step.holder, false, step.doNotShare));
        EXPECT_EQ(sender.sent, step.sent) << step.holder << (step.doNotShare ? " not shared" : "");
    }
    // Despite the five adds, the child lists each name once, in first-added order.
    EXPECT_EQ(HolderNames(handout->GetChild("text")), (std::vector<std::string>{"alice", "bob", "carol"}));
}

TEST_F(HolderCategory, SharingRules)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    CNetUser* alice = ConnectedUser("alice");
    CNetUser* offline = FindOrAddKnownUser("offline");
    offline->SetConnection(nullptr);
    CDataBaseNode* node = Root().FindOrCreateNode("n.v", false, NodeTypeString)->GetParent();
    sender.sent.clear();
    // A user with no connection is refused with -1, and nothing is sent.
    EXPECT_EQ(node->ShareWithUser(offline, false), -1);
    // Success returns 0, and the sent messages show that the subtree goes to alice and she becomes
    // a holder of the child too.
    EXPECT_EQ(node->ShareWithUser(alice, true), 0);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR n", "one alice DATAR n.v"}));
    EXPECT_TRUE(node->GetChild("v")->IsHolder(alice));
    // Client and module parts.
    CDataBaseNode* clientPart = Root().FindOrCreateNode("c@Mod", false, NodeTypePlain);
    // A node flagged PartModuleClient refuses both single-user and all-user sharing with -1.
    clientPart->AddPartFlags(PartModuleClient);
    EXPECT_EQ(clientPart->ShareWithUser(alice, false), -1);
    EXPECT_EQ(clientPart->ShareWithAllUsers(), -1);
    // Logged-in users all become holders.
    sender.loggedIn = {alice, ConnectedUser("bob")};
    sender.sent.clear();
    EXPECT_EQ(Root().FindOrCreateNode("shared", false, NodeTypePlain)->ShareWithAllUsers(), 0);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR shared", "one bob DATAR shared"}));
    // At login: owned nodes down to depth 2 only.
    CDataBaseNode* owned = Root().FindOrCreateNode("top.mine", false, NodeTypePlain);
    owned->SetOwner(alice, true);
    CDataBaseNode* tooDeep = Root().FindOrCreateNode("x.y.z", false, NodeTypePlain);
    tooDeep->SetOwner(alice, true);
    sender.sent.clear();
    // "top.mine" lies two levels under Root and is sent; "x.y.z" lies three levels down and is
    // not, even though alice owns both.
    Root().SendOwnedNodes(alice, 0);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR top.mine"}));
}

TEST_F(HolderCategory, WritePermission)
{
    CDataBaseNode* node = Root().FindOrCreateNode("n", false, NodeTypeNumber);
    CDataBaseNode* stat = Root().FindOrCreateNode("s", false, NodeTypeNumber);
    stat->SetStatic(true);
    CDataBaseNode* common = Root().FindOrCreateNode("m@Mod", false, NodeTypeNumber);
    common->AddPartFlags(PartModuleCommon);
    // Fields: program mode, node, whether the local user owns the node, and the expected
    // IsWritable result.
    struct Case
    {
        int mode;
        CDataBaseNode* node;
        bool owned;
        bool writable;
    } cases[] = {
        {ModeHost, node, false, true},     {ModeLocal, node, false, true}, {ModeClient, node, false, false},
        {ModeClient, node, true, true},    {ModeHost, stat, false, false}, {ModeHost, common, false, false},
        {ModeClient, common, true, false},
    };
    // In client mode, ownership is judged against this local name, so "me" is the owner the owned
    // cases set.
    SetLocalUserName("me");
    for (const Case& c : cases)
    {
        ProgramMode = c.mode;
        // The same node object is reused by several cases, so the owner is set on every pass
        // rather than carried over from the case before.
        c.node->SetOwner(c.owned ? FindOrAddKnownUser("me") : nullptr, true);
        EXPECT_EQ(c.node->IsWritable(), c.writable) << c.node->GetPathString(true) << " mode " << c.mode;
    }
}

TEST_F(HolderCategory, CategoriesAndTheirObservers)
{
    CDataBaseNode* list = Root().FindOrCreateNode("list", false, NodeTypePlain);
    CEventLog log;
    CProbeObserver observer(log, "list");
    list->AddObserver(&observer);
    CNodeCategory a("A", "m1", 1, 2), b("B", "m1", 0, 0), unmerged("U", "", 0, 0);
    list->CreateChild("one", NodeTypePlain, &a);
    list->CreateChild("two", NodeTypePlain, &b);
    list->CreateChild("three", NodeTypePlain, &unmerged);
    // Categories are enabled after the children exist; a, the first child's category, is expected
    // to be picked for new children.
    list->EnableCategories();
    EXPECT_EQ(list->GetNewChildCategory(), a);
    EXPECT_EQ(list->CreateChildInCategory("four", NodeTypePlain)->GetCategory(), a);
    EXPECT_TRUE(list->HasCategory(b));
    log.lines.clear();
    // "two" was b's only user, so deleting it drops b and fires OnCategoriesChanged on the
    // observer.
    list->GetChild("two")->Delete();
    EXPECT_FALSE(list->HasCategory(b)); // no child uses it any more
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "list.OnCategoriesChanged"), log.lines.end());
    list->GetChild("three")->Delete();
    EXPECT_TRUE(list->HasCategory(unmerged)); // an empty mergeid is never dropped
    list->GetChild("one")->Delete();
    EXPECT_TRUE(list->HasCategory(a)); // "four" still uses it
    list->GetChild("four")->Delete();
    EXPECT_FALSE(list->HasCategory(a));
    // Once a and b are gone, the unmerged category is the only one left and becomes the one used
    // for new children.
    EXPECT_EQ(list->GetNewChildCategory(), unmerged);
    // The observer is a stack object, so it is detached before it is destroyed.
    list->RemoveObserver(&observer);
}

TEST_F(HolderCategory, RemovePartsKeepsWhatOtherPartsLoaded)
{
    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot("Mod");
    CDataBaseNode* first = root->CreateChild("first", NodeTypePlain, nullptr, PartModuleDb);
    CDataBaseNode* second =
        root->CreateChild("second", NodeTypePlain, nullptr, PartModuleDb | PartModuleClient);
    second->CreateChild("dbonly", NodeTypePlain, nullptr, PartModuleDb);
    second->CreateChild("client", NodeTypePlain, nullptr, PartModuleClient);
    (void)first;
    // Expected outcome: "first" (db only) and "dbonly" are deleted, "second" keeps
    // PartModuleClient, and its "client" child survives.
    root->RemoveParts(PartModuleDb);
    EXPECT_EQ(root->GetChild("first"), nullptr);
    ASSERT_NE(root->GetChild("second"), nullptr);
    EXPECT_EQ(second->GetPartFlags(), PartModuleClient);
    EXPECT_EQ(second->GetChild("dbonly"), nullptr);
    EXPECT_NE(second->GetChild("client"), nullptr);
}

TEST_F(HolderCategory, ManyHoldersKeepTheirOrderAndAreFoundOnce)
{
    // Enough users that holders and user records are looked up hashed.
    CDataBaseNode* shared = Root().CreateChild("shared", NodeTypePlain);
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i)
    {
        std::string name = "user" + std::to_string(i);
        EXPECT_TRUE(shared->AddHolder(name, false, true));
        // The repeated add still returns true but adds no second entry, as the expected list below
        // shows.
        EXPECT_TRUE(shared->AddHolder(name, false, true)); // once is enough
        expected.push_back(name);
    }
    EXPECT_EQ(HolderNames(shared), expected);
    // The child is created while all 100 names hold the node, and later removals and adds on the
    // parent must reach it as well.
    CDataBaseNode* child = shared->CreateChild("child", NodeTypePlain);
    for (int i = 0; i < 100; i += 2)
        shared->RemoveHolder("user" + std::to_string(i));
    // Re-adding user0, now as owner, puts it at the end after user99 rather than back in its old
    // place.
    shared->AddHolder("user0", true, true);
    shared->AddHolder("late", false, true);
    std::vector<std::string> left;
    for (int i = 1; i < 100; i += 2)
        left.push_back("user" + std::to_string(i));
    // Expected order: the 50 odd-numbered users, then user0, then late, for 52 names.
    left.push_back("user0");
    left.push_back("late");
    EXPECT_EQ(HolderNames(shared), left);
    EXPECT_EQ(HolderNames(child), left);
    EXPECT_EQ(shared->GetOwner(), FindKnownUser("user0"));
    for (int i = 0; i < 100; ++i)
    {
        CNetUser* user = FindKnownUser("user" + std::to_string(i));
        ASSERT_TRUE(user);
        EXPECT_EQ(user->GetName(), "user" + std::to_string(i));
        EXPECT_EQ(shared->IsHolder(user), i % 2 == 1 || i == 0) << i;
        // Looking up an existing name through FindOrAddKnownUser must return the same record, not
        // add a second one.
        EXPECT_EQ(FindOrAddKnownUser(user->GetName()), user);
    }
    EXPECT_EQ(FindKnownUser("nobody"), nullptr);
}
