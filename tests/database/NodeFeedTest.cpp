// What the host shares with a connected player goes one node at a time at the pace she reads it:
// what a whole share sends, in its order, each node as the host holds it when its turn comes, a
// change never ahead of its node, nothing of a share taken back, what follows a share after it,
// and a small share at once.
#include "DataBaseTestSupport.h"

#include "database/FormattedTextValue.h"
#include "database/NodeFeed.h"
#include "database/StringValue.h"

#include <algorithm>
#include <deque>
#include <map>

using namespace dbtest;

namespace
{
class NodeFeedTest : public CDataBaseTest
{
public:
    void SetUp() override
    {
        CDataBaseTest::SetUp();
        SetNetSender(&sender);
        alice = ConnectedUser("alice");
        bob = ConnectedUser("bob");
        sender.loggedIn = {alice, bob};
        Text("sheet.alice.name", "Ilsa");
        Text("sheet.alice.gear.rope", "50 feet");
        Text("sheet.alice.gear.lamp", "oil");
        Root().FindOrCreateNode("sheet.alice.story", false, NodeTypeFormattedText);
        Text("sheet.other.name", "not hers");
        Text("notes.alice.page", "first");
        Text("x.y.deep.page", "below depth two");
        Text("fixed.alice.page", "static");
        Root().FindNode("sheet.alice", false)->SetOwner(alice, true);
        Root().FindNode("notes.alice", false)->SetOwner(alice, true);
        Root().FindNode("x.y.deep", false)->SetOwner(alice, true);
        Root().FindNode("fixed.alice", false)->SetOwner(alice, true);
        Root().FindNode("fixed", false)->SetStatic(true);
        for (const char* chapter : {"one", "two", "three", "four"})
            Text((std::string("story.tale.") + chapter).c_str(), chapter);
        Text("story.note.line", "a note");
        sender.sent.clear();
        sender.messages.clear();
    }
    void TearDown() override
    {
        sender.feeds.clear();
        CDataBaseTest::TearDown();
    }
    void Text(const char* path, const char* text)
    {
        CDataBaseNode* node = Root().FindOrCreateNode(path, false, NodeTypeString);
        node->GetValueAs<CStringValue>()->SetText(std::string_view(text));
        node->GetValue()->NotifyChanged(false);
    }
    CDataBaseNode* Node(const char* path) { return Root().FindNode(path, false); }
    // The value part of the last message sent for the path.
    std::string LastValueOf(const std::string& path) const
    {
        for (auto m = sender.messages.rbegin(); m != sender.messages.rend(); ++m)
        {
            std::string payload(reinterpret_cast<const char*>(m->Payload()), size_t(m->GetLength()));
            if (payload.compare(0, path.size() + 1, path + std::string(1, '\0')) == 0)
                return payload.substr(payload.find('\0', path.size() + 2) + 1);
        }
        return "(none)";
    }
    // What went to the user, in order, without the "one <user>" in front.
    std::vector<std::string> SentTo(CNetUser* user) const
    {
        const std::string to = "one " + user->GetName() + " ";
        std::vector<std::string> out;
        for (const std::string& line : sender.sent)
            if (line.compare(0, to.size(), to) == 0)
                out.push_back(line.substr(to.size()));
        return out;
    }

    CPacedSender sender;
    CNetUser* alice = nullptr;
    CNetUser* bob = nullptr;
};
} // namespace

TEST_F(NodeFeedTest, SendsWhatAWholeShareSendsInItsOrderOneNodeAtATime)
{
    CNodeFeed::ShareOwned(*alice);
    EXPECT_TRUE(sender.sent.empty()) << "nothing at once: this sender sends only in turns";
    sender.FeedAll();
    const std::vector<std::string> fed = sender.sent;
    const std::vector<std::string> expected = {
        "one alice DATAR notes.alice",           "one alice DATAR notes.alice.page",
        "one alice DATAR sheet.alice",           "one alice DATAR sheet.alice.gear",
        "one alice DATAR sheet.alice.gear.lamp", "one alice DATAR sheet.alice.gear.rope",
        "one alice DATAR sheet.alice.name",      "one alice DATAR sheet.alice.story",
    };
    EXPECT_EQ(fed, expected);
    EXPECT_EQ(sender.turns, int(expected.size()));
    EXPECT_FALSE(sender.Feeding(alice));
    // The player holds all of what it was fed, as after a whole share.
    EXPECT_TRUE(Node("sheet.alice.gear.lamp")->IsHolder(alice));
    EXPECT_FALSE(Node("sheet.other")->IsHolder(alice));

    // A whole share at once sends the same, in the same order.
    SetNetSender(nullptr);
    CRecordingSender whole;
    SetNetSender(&whole);
    Root().SendOwnedNodes(alice, 0);
    EXPECT_EQ(whole.sent, fed);
    SetNetSender(&sender);
}

TEST_F(NodeFeedTest, ANodeGoesAsTheHostHoldsItWhenItsTurnComesAndNothingOfItBefore)
{
    CNodeFeed::ShareOwned(*alice);
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(sender.Turn());
    // From the sheet's first node on alice holds all of it.
    EXPECT_EQ(sender.sent.back(), "one alice DATAR sheet.alice");

    // Meanwhile a value changes, a node goes and one is made: the deletion goes to everybody, a
    // node that waits goes when its turn comes and nothing of it before.
    sender.sent.clear();
    Text("sheet.alice.name", "Ilsa the Bold");
    Node("sheet.alice.gear.rope")->Delete();
    Text("sheet.alice.gear.torch", "three");
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"all - DATDR sheet.alice.gear.rope"}));
    sender.sent.clear();
    sender.messages.clear();
    sender.FeedAll();

    EXPECT_EQ(sender.sent, (std::vector<std::string>{
                               "one alice DATAR sheet.alice.gear",
                               "one alice DATAR sheet.alice.gear.lamp",
                               "one alice DATAR sheet.alice.gear.torch",
                               "one alice DATAR sheet.alice.name",
                               "one alice DATAR sheet.alice.story",
                           }));
    EXPECT_EQ(LastValueOf("sheet.alice.name"), std::string("Ilsa the Bold") + '\0');

    // Once out, a change goes at once again.
    sender.sent.clear();
    Text("sheet.alice.name", "Ilsa");
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR sheet.alice.name"}));
}

TEST_F(NodeFeedTest, ARecordDeletedOrGivenAwayWhileItWaitsIsNotSent)
{
    CNodeFeed::ShareOwned(*alice);
    Node("notes.alice")->Delete();
    Node("sheet.alice")->SetOwner(bob, true);
    sender.sent.clear();
    sender.FeedAll();
    EXPECT_EQ(sender.sent, std::vector<std::string>{});
    EXPECT_FALSE(Node("sheet.alice.name")->IsHolder(alice));
}

// A share of a record with a player who is at the table goes the same way: what fits at once,
// the rest in turns, a change of a node that waits only with the node, and the player holds all
// of it.
TEST_F(NodeFeedTest, AShareGoesInTurnsAndAChangeNeverComesAheadOfItsNode)
{
    sender.atOnce = 3;
    ASSERT_EQ(Node("story")->ShareWithUser(alice, false), 0);
    EXPECT_EQ(SentTo(alice),
              (std::vector<std::string>{"DATAR story", "DATAR story.note", "DATAR story.note.line"}));
    EXPECT_TRUE(Node("story.tale.two")->IsHolder(alice));

    // A node sent changes: at once. One that waits, and nodes below one that waits (one changed,
    // one made): nothing now. A deletion goes to everybody.
    sender.sent.clear();
    Text("story.note.line", "changed first");
    Text("story.tale.three", "changed three");
    Text("story.tale.five", "new");
    Node("story.tale.one")->Delete();
    EXPECT_EQ(sender.sent,
              (std::vector<std::string>{"one alice DATAR story.note.line", "all - DATDR story.tale.one"}));
    EXPECT_EQ(LastValueOf("story.note.line"), std::string("changed first") + '\0');

    sender.sent.clear();
    sender.messages.clear();
    sender.FeedAll();
    EXPECT_EQ(SentTo(alice),
              (std::vector<std::string>{"DATAR story.tale", "DATAR story.tale.five", "DATAR story.tale.four",
                                        "DATAR story.tale.three", "DATAR story.tale.two"}));
    EXPECT_EQ(LastValueOf("story.tale.three"), std::string("changed three") + '\0');
    EXPECT_TRUE(SentTo(bob).empty());
}

// A share taken back before its turn sends nothing more of it: the player is no longer a holder,
// the record is gone, or (for what she owned at login) the record is somebody else's and she never
// held it.
TEST_F(NodeFeedTest, AShareTakenBackBeforeItsTurnSendsNothingMore)
{
    struct SCase
    {
        const char* what;
        std::function<void(NodeFeedTest&)> share, takeBack;
        std::vector<std::string> before; // what went at once
    };
    const SCase cases[] = {
        {"unshared",
         [](NodeFeedTest& t) { t.Node("story")->ShareWithUser(t.alice, false); },
         [](NodeFeedTest& t) { t.Node("story")->RemoveHolder("alice"); },
         {"DATAR story", "DATAR story.note", "DATDR story"}},
        {"deleted",
         [](NodeFeedTest& t) { t.Node("story")->ShareWithUser(t.alice, false); },
         [](NodeFeedTest& t) { t.Node("story")->Delete(); },
         {"DATAR story", "DATAR story.note"}},
        {"given for a while",
         [](NodeFeedTest& t) { t.Node("story")->AddHolder("alice", true, false); },
         [](NodeFeedTest& t) { t.Node("story")->RemoveHolder("alice"); },
         {"DATAR story", "DATAR story.note", "DATDR story"}},
        {"owned at login, given to another",
         [](NodeFeedTest& t) { CNodeFeed::ShareOwned(*t.alice); },
         [](NodeFeedTest& t) { t.Node("sheet.alice")->SetOwner(t.bob, true); },
         {"DATAR notes.alice", "DATAR notes.alice.page"}},
    };
    for (const SCase& c : cases)
    {
        SetUp();
        sender.atOnce = 2;
        c.share(*this);
        c.takeBack(*this);
        sender.FeedAll();
        const std::vector<std::string> got = SentTo(alice);
        EXPECT_EQ(got, c.before) << c.what;
        EXPECT_FALSE(sender.Feeding(alice)) << c.what;
        TearDown();
    }
}

// Small shares are not held: a record of a few nodes goes whole when it is shared (no turn passes),
// even while a big one waits for the same player, and what follows it in its sequence goes with it.
TEST_F(NodeFeedTest, ASmallShareGoesAtOnceEvenWhileABigOneWaits)
{
    sender.atOnce = 2;
    Node("story")->ShareWithUser(alice, false);
    ASSERT_TRUE(sender.Feeding(alice));
    sender.sent.clear();
    {
        CNodeFeed::CSequence sequence;
        Node("sheet.other")->ShareWithUser(alice, false);
        sequence.Then(*alice, [this] { sender.sent.push_back("one alice (window)"); });
    }
    EXPECT_EQ(sender.turns, 0);
    EXPECT_EQ(SentTo(alice),
              (std::vector<std::string>{"DATAR sheet.other", "DATAR sheet.other.name", "(window)"}));
    sender.FeedAll();
    EXPECT_EQ(SentTo(alice).back(), "DATAR story.tale.two");
}

// What follows a share waits for all of it: of a record given (its nodes wait for her) and then
// shared with her in one sequence, what waits goes once, and the window after the last node.
TEST_F(NodeFeedTest, WhatFollowsAShareGoesAfterItsLastNodeAndANodeThatWaitsGoesOnce)
{
    sender.atOnce = 2;
    Node("story")->AddHolder("alice", true, false);
    {
        CNodeFeed::CSequence sequence;
        Node("story")->ShareWithUser(alice, false);
        sequence.Then(*alice, [this] { sender.sent.push_back("one alice (window)"); });
    }
    sender.FeedAll();
    const std::vector<std::string> got = SentTo(alice);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "(window)");
    // What waited goes once; what the second share found sent it sends again, as it is now.
    for (const char* path :
         {"DATAR story.note.line", "DATAR story.tale", "DATAR story.tale.one", "DATAR story.tale.four"})
        EXPECT_EQ(std::count(got.begin(), got.end(), path), 1) << path;
    EXPECT_EQ(std::count(got.begin(), got.end(), "DATAR story"), 2);
    // Every node comes after its parent's first.
    for (size_t i = 0; i < got.size(); ++i)
    {
        const size_t dot = got[i].rfind('.');
        if (got[i].compare(0, 6, "DATAR ") != 0 || dot == std::string::npos)
            continue;
        const std::string parent = got[i].substr(0, dot);
        EXPECT_NE(std::find(got.begin(), got.begin() + std::ptrdiff_t(i), parent),
                  got.begin() + std::ptrdiff_t(i))
            << got[i];
    }
}
