// The receivers of the node messages: what a player may change on the host, what a client
// takes from the host, and what is refused, logged and left as it was.
#include "DataBaseTestSupport.h"

#include "database/FormattedTextValue.h"
#include "database/NodeSharingReceiver.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "platform/ConsoleLog.h"

#include <cstring>
#include <functional>

using namespace dbtest;

namespace
{
CNetMessage Datar(const std::string& path, unsigned type, const std::string& owner, const std::string& value)
{
    CNetMessage m("DATAR");
    m.WriteStdString(path);
    uint8_t t = static_cast<uint8_t>(type);
    m.WriteBytes(&t, 1);
    m.WriteStdString(owner);
    if (!value.empty())
        m.WriteBytes(value.data(), static_cast<int>(value.size()));
    return m;
}

std::string Number(float value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

CNetMessage PathMessage(const char* code, const std::string& path)
{
    CNetMessage m(code);
    m.WriteStdString(path);
    return m;
}

float NumberAt(const char* path)
{
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    return node ? node->GetValueAs<CNumberValue>()->Get() : -1.0f;
}

// A host with two players: alice owns chars.alice, bob owns chars.bob, both hold both.
class NodeSharingHost : public CDataBaseTest
{
protected:
    void SetUp() override
    {
        CDataBaseTest::SetUp();
        SetNetSender(&sender);
        alice = ConnectedUser("alice");
        bob = ConnectedUser("bob");
        sender.loggedIn = {alice, bob};
        Root().FindOrCreateNode("chars.alice.hp", false, NodeTypeNumber);
        Root().FindOrCreateNode("chars.bob.hp", false, NodeTypeNumber);
        Root().FindNode("chars", false)->AddHolder("alice", false, true);
        Root().FindNode("chars", false)->AddHolder("bob", false, true);
        Root().FindNode("chars.alice", false)->SetOwner(alice, true);
        Root().FindNode("chars.bob", false)->SetOwner(bob, true);
        CDataBaseNode* rules = Root().FindOrCreateNode("rules.hp", false, NodeTypeNumber);
        rules->GetParent()->SetOwner(alice, true);
        rules->GetParent()->SetStatic(true);
        rules->SetStatic(true);
        CDataBaseNode* module = Root().FindOrCreateNode("mod.hp@Bestiary", false, NodeTypeNumber);
        module->GetParent()->SetOwner(alice, true);
        sender.sent.clear();
    }

    CRecordingSender sender;
    CNetUser* alice = nullptr;
    CNetUser* bob = nullptr;
};
} // namespace

TEST_F(NodeSharingHost, AnOwnersChangeIsAppliedAndPassedToTheOtherHolders)
{
    CNetMessage m = Datar("chars.alice.hp", NodeTypeNumber, "ignored", Number(7));
    EXPECT_TRUE(CNodeSharingReceiver::ReceiveNode(m, alice));
    EXPECT_EQ(NumberAt("chars.alice.hp"), 7.0f);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one bob DATAR chars.alice.hp"}));
    // A new child under a node the player owns: the plain node is announced to every
    // holder, the value passed on to the others.
    sender.sent.clear();
    CNetMessage added = Datar("chars.alice.notes.mood", NodeTypeString, "", std::string("calm\0", 5));
    EXPECT_TRUE(CNodeSharingReceiver::ReceiveNode(added, alice));
    CDataBaseNode* mood = Root().FindNode("chars.alice.notes.mood", false);
    ASSERT_TRUE(mood);
    EXPECT_EQ(mood->GetValueAs<CStringValue>()->Text(), "calm");
    EXPECT_EQ(mood->GetOwner(), alice);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR chars.alice.notes",
                                                     "one bob DATAR chars.alice.notes",
                                                     "one bob DATAR chars.alice.notes.mood"}));
}

TEST_F(NodeSharingHost, WhatThePlayerMayNotWriteIsRefusedLoggedAndUnchanged)
{
    struct Case
    {
        const char* name;
        const char* path;
        unsigned type;
        const char* reason; // "" for a silent drop
    } cases[] = {
        {"another user's node", "chars.bob.hp", NodeTypeNumber, "not the player's own"},
        {"a new node under another user's node", "chars.bob.extra", NodeTypeNumber, "not the player's own"},
        {"a new node at the top", "fresh.hp", NodeTypeNumber, "not the player's own"},
        {"static data the player owns", "rules.hp", NodeTypeNumber, "static data"},
        {"a new node in static data", "rules.more", NodeTypeNumber, "static data"},
        {"module data the player owns", "mod.hp@Bestiary", NodeTypeNumber, "module data"},
        {"a module that is not loaded", "x.hp@Unknown", NodeTypeNumber, ""},
        {"the wrong type", "chars.alice.hp", NodeTypeString, ""},
        {"an announcement of another user's node", "chars.bob", NodeTypePlain, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLogLines log;
        std::string before = BuildCampaignDatabaseText(CampaignRoot());
        CNetMessage m = Datar(c.path, c.type, "alice", c.type == NodeTypePlain ? "" : Number(99));
        EXPECT_FALSE(CNodeSharingReceiver::ReceiveNode(m, alice));
        EXPECT_EQ(BuildCampaignDatabaseText(CampaignRoot()), before);
        EXPECT_TRUE(sender.sent.empty());
        EXPECT_EQ(Root().FindNode("mod.hp@Bestiary", false)->GetValueAs<CNumberValue>()->Get(), 0.0f);
        EXPECT_EQ(ModuleTrees().count("Unknown"), 0u) << "a network path never makes a module tree";
        if (*c.reason)
        {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_NE(log.lines[0].find("Network Warning"), std::string::npos) << log.lines[0];
            EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << log.lines[0];
        }
        else
            EXPECT_TRUE(log.lines.empty());
    }
    EXPECT_EQ(Root().FindNode("fresh", false), nullptr);
}

TEST_F(NodeSharingHost, DeletionAndRequestsOnlyForTheOwner)
{
    CLogLines log;
    CNetMessage refused = PathMessage("DATDQ", "chars.bob.hp");
    EXPECT_FALSE(CNodeSharingReceiver::ReceiveDeleteRequest(refused, alice));
    EXPECT_NE(Root().FindNode("chars.bob.hp", false), nullptr);
    EXPECT_EQ(log.lines.size(), 1u);
    CNetMessage gone = PathMessage("DATDQ", "chars.alice.none");
    EXPECT_FALSE(CNodeSharingReceiver::ReceiveDeleteRequest(gone, alice));
    EXPECT_EQ(log.lines.size(), 1u) << "a node already gone is dropped without a word";
    CNetMessage own = PathMessage("DATDQ", "chars.alice.hp");
    EXPECT_TRUE(CNodeSharingReceiver::ReceiveDeleteRequest(own, alice));
    EXPECT_EQ(Root().FindNode("chars.alice.hp", false), nullptr);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"all - DATDR chars.alice.hp"}));

    sender.sent.clear();
    CNetMessage notMine = PathMessage("DATAQ", "chars.bob");
    EXPECT_FALSE(CNodeSharingReceiver::ReceiveNodeRequest(notMine, alice));
    CNetMessage mine = PathMessage("DATAQ", "chars.alice");
    EXPECT_TRUE(CNodeSharingReceiver::ReceiveNodeRequest(mine, alice));
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR chars.alice"}));
}

TEST_F(NodeSharingHost, SharingASubtreeTellsEachNodeOfItsNewHolderOnce)
{
    CEventLog events;
    CProbeScriptHook hook(events);
    SetDataBaseScriptHook(&hook);
    CNetUser* carol = ConnectedUser("carol");
    Root().FindOrCreateNode("world.a.b.c", false, NodeTypeNumber);
    events.lines.clear();
    EXPECT_EQ(Root().FindNode("world", false)->ShareWithUser(carol, false), 0);
    EXPECT_EQ(events.lines,
              (std::vector<std::string>{"onObserverUpdate world.a.b.c", "onObserverUpdate world.a.b",
                                        "onObserverUpdate world.a", "onObserverUpdate world"}));
    EXPECT_TRUE(Root().FindNode("world.a.b.c", false)->IsHolder(carol));
}

namespace
{
// A player "alice" whose host is recorded.
class NodeSharingClient : public testing::Test
{
protected:
    void SetUp() override
    {
        CDataBaseTest::SetUpTestSuite();
        sender.host = false;
        SetNetSender(&sender);
        ProgramMode = ModeClient;
        SetLocalUserName("alice");
        DeleteAllTopLevelNodes();
    }
    void TearDown() override
    {
        DeleteAllTopLevelNodes();
        SetNetSender(nullptr);
        ProgramMode = ModeHost;
        SetLocalUserName("");
    }

    CRecordingSender sender;
};
} // namespace

TEST_F(NodeSharingClient, TakesNodesFromTheHostAndDeletesOnRequest)
{
    CNetMessage mine = Datar("chars.alice.hp", NodeTypeNumber, "alice", Number(5));
    EXPECT_TRUE(CNodeSharingReceiver::ReceiveNode(mine, nullptr));
    // The plain nodes made on the way are not the player's: the host would refuse them.
    EXPECT_TRUE(sender.sent.empty());
    CDataBaseNode* hp = CampaignRoot().FindNode("chars.alice.hp", false);
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->GetValueAs<CNumberValue>()->Get(), 5.0f);
    EXPECT_TRUE(hp->IsWritable());
    // An announcement changes the owner and leaves the value.
    CNetMessage announced = Datar("chars.alice.hp", NodeTypeNumber, "bob", "");
    EXPECT_TRUE(CNodeSharingReceiver::ReceiveNode(announced, nullptr));
    EXPECT_EQ(hp->GetOwner(), nullptr);
    EXPECT_EQ(hp->GetValueAs<CNumberValue>()->Get(), 5.0f);
    EXPECT_TRUE(sender.sent.empty()) << "nothing received is sent back";

    CNetMessage root = PathMessage("DATDR", "");
    EXPECT_FALSE(CNodeSharingReceiver::ReceiveDelete(root));
    CNetMessage deleted = PathMessage("DATDR", "chars.alice");
    EXPECT_TRUE(CNodeSharingReceiver::ReceiveDelete(deleted));
    EXPECT_EQ(CampaignRoot().FindNode("chars.alice", false), nullptr);
}

// A player's program asks the host's question before it sends: what the host would refuse,
// and count against the player, never leaves it.
TEST_F(NodeSharingClient, APlayerSendsOnlyWhatItMayWrite)
{
    CNetMessage mine = Datar("chars.alice.hp", NodeTypeNumber, "alice", Number(5));
    CNetMessage theirs = Datar("chars.bob.hp", NodeTypeNumber, "bob", Number(5));
    ASSERT_TRUE(CNodeSharingReceiver::ReceiveNode(mine, nullptr));
    ASSERT_TRUE(CNodeSharingReceiver::ReceiveNode(theirs, nullptr));
    CDataBaseNode* alice = CampaignRoot().FindNode("chars.alice", false);
    alice->SetOwner(alice->GetChild("hp")->GetOwner(), true);
    CDataBaseNode* module = CampaignRoot().FindOrCreateNode("mod.hp@Bestiary", false, NodeTypeNumber);
    ASSERT_TRUE(module);
    module->SetOwner(alice->GetOwner(), true);

    auto change = [](const char* path)
    {
        return [path]
        {
            CDataBaseNode* node = CampaignRoot().FindNode(path, false);
            node->GetValueAs<CNumberValue>()->Set(9);
            node->NotifyUpdated(false);
        };
    };
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"a change of its own number", change("chars.alice.hp"), {"host - DATAR chars.alice.hp"}},
        {"a change of another's number", change("chars.bob.hp"), {}},
        {"a change of module data", change("mod.hp@Bestiary"), {}},
        {"a new record of its own",
         [] { CampaignRoot().FindOrCreateNode("chars.alice.bag", false, 0); },
         {"host - DATAR chars.alice.bag"}},
        {"records made where it owns nothing",
         [] { CampaignRoot().FindOrCreateNode("story.entry", false, 0); },
         {}},
    };
    for (const Case& c : cases)
    {
        sender.sent.clear();
        c.act();
        EXPECT_EQ(sender.sent, c.sent) << c.what;
    }
}

TEST_F(NodeSharingHost, AFormattedTextIsPassedOnOnceWhenItsLastChunkIsIn)
{
    CDataBaseNode* notes = Root().FindOrCreateNode("chars.alice.notes", false, NodeTypeFormattedText);
    notes->SetOwner(alice, true);
    notes->GetValueAs<CFormattedTextValue>()->CreateDefaultTree(); // an old text to pass on too early
    std::string paragraph = "<p>" + std::string(3000, 'w') + "</p>";
    std::string text = paragraph + paragraph + paragraph;
    std::vector<std::string_view> chunks = CFormattedTextValue::SplitIntoChunks(text);
    ASSERT_EQ(chunks.size(), 3u);
    sender.sent.clear();
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        std::string part(1, i + 1 == chunks.size() ? '\1' : '\0');
        part += std::string(chunks[i]) + '\0';
        CNetMessage m = Datar("chars.alice.notes", NodeTypeFormattedText, "alice", part);
        EXPECT_TRUE(CNodeSharingReceiver::ReceiveNode(m, alice));
        if (i + 1 < chunks.size())
        {
            EXPECT_TRUE(sender.sent.empty()) << "nothing is passed on before the last chunk";
        }
    }
    EXPECT_EQ(notes->GetValueAs<CFormattedTextValue>()->GetRoot()->PlainText().size(), 3u * 3001u);
    // bob gets the whole text once: its own three chunks.
    EXPECT_EQ(sender.sent, (std::vector<std::string>(3, "one bob DATAR chars.alice.notes")));
}
