// The records a player owns, fed one node at a time: what a whole share sends, in its order, and
// each node as the host holds it when its turn comes.
#include "DataBaseTestSupport.h"

#include "database/OwnedNodesFeed.h"
#include "database/StringValue.h"

using namespace dbtest;

namespace
{
class OwnedNodesFeedTest : public CDataBaseTest
{
protected:
    void SetUp() override
    {
        CDataBaseTest::SetUp();
        SetNetSender(&sender);
        alice = ConnectedUser("alice");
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
        sender.sent.clear();
    }
    void Text(const char* path, const char* text)
    {
        CDataBaseNode* node = Root().FindOrCreateNode(path, false, NodeTypeString);
        node->GetValueAs<CStringValue>()->SetText(std::string_view(text));
        node->GetValue()->NotifyChanged(false);
    }
    // Feeds to the end, one node per step; the steps taken.
    int FeedAll(COwnedNodesFeed& feed)
    {
        int steps = 1;
        while (feed.SendNext())
            ++steps;
        return steps;
    }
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

    CRecordingSender sender;
    CNetUser* alice = nullptr;
};
} // namespace

TEST_F(OwnedNodesFeedTest, SendsWhatAWholeShareSendsInItsOrderOneNodeAtATime)
{
    COwnedNodesFeed feed(*alice);
    const int steps = FeedAll(feed);
    const std::vector<std::string> fed = sender.sent;
    const std::vector<std::string> expected = {
        "one alice DATAR notes.alice",           "one alice DATAR notes.alice.page",
        "one alice DATAR sheet.alice",           "one alice DATAR sheet.alice.gear",
        "one alice DATAR sheet.alice.gear.lamp", "one alice DATAR sheet.alice.gear.rope",
        "one alice DATAR sheet.alice.name",      "one alice DATAR sheet.alice.story",
    };
    EXPECT_EQ(fed, expected);
    EXPECT_EQ(steps, int(expected.size()));
    EXPECT_TRUE(feed.IsDone());
    // The player holds all of what it was fed, as after a whole share.
    EXPECT_TRUE(Root().FindNode("sheet.alice.gear.lamp", false)->IsHolder(alice));
    EXPECT_FALSE(Root().FindNode("sheet.other", false)->IsHolder(alice));

    sender.sent.clear();
    Root().SendOwnedNodes(alice, 0);
    EXPECT_EQ(sender.sent, fed);
}

TEST_F(OwnedNodesFeedTest, ANodeGoesAsTheHostHoldsItWhenItsTurnComes)
{
    COwnedNodesFeed feed(*alice);
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(feed.SendNext());
    // From the sheet's first node on alice holds all of it.
    EXPECT_EQ(sender.sent.back(), "one alice DATAR sheet.alice");

    // Meanwhile a value changes (it goes to alice at once, as to every holder), a node goes and
    // one is made.
    sender.sent.clear();
    Text("sheet.alice.name", "Ilsa the Bold");
    Root().FindNode("sheet.alice.gear.rope", false)->Delete();
    Text("sheet.alice.gear.torch", "three");
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR sheet.alice.name",
                                                     "all - DATDR sheet.alice.gear.rope",
                                                     "one alice DATAR sheet.alice.gear.torch"}));
    sender.sent.clear();
    sender.messages.clear();
    FeedAll(feed);

    EXPECT_EQ(sender.sent, (std::vector<std::string>{
                               "one alice DATAR sheet.alice.gear",
                               "one alice DATAR sheet.alice.gear.lamp",
                               "one alice DATAR sheet.alice.gear.torch",
                               "one alice DATAR sheet.alice.name",
                               "one alice DATAR sheet.alice.story",
                           }));
    EXPECT_EQ(LastValueOf("sheet.alice.name"), std::string("Ilsa the Bold") + '\0');
}

TEST_F(OwnedNodesFeedTest, ARecordDeletedOrGivenAwayWhileItWaitsIsNotSent)
{
    COwnedNodesFeed feed(*alice);
    Root().FindNode("notes.alice", false)->Delete();
    Root().FindNode("sheet.alice", false)->SetOwner(ConnectedUser("bob"), true);
    sender.sent.clear();
    FeedAll(feed);
    EXPECT_EQ(sender.sent, std::vector<std::string>{});
    EXPECT_FALSE(Root().FindNode("sheet.alice.name", false)->IsHolder(alice));
}
