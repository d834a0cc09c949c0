// The receivers of the node messages: what a player may change on the host, what a client
// takes from the host, and what is refused, logged and left as it was.
#include "DataBaseTestSupport.h"

#include "database/DataBaseXmlReader.h"
#include "database/FormattedTextValue.h"
#include "database/NodeSharingReceiver.h"
#include "database/NumberValue.h"
#include "database/PlayerHoldings.h"
#include "database/StringValue.h"
#include "platform/ConsoleLog.h"
#include "tests/support/AllocatedBytes.h"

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
        alice->SetAddress(0);
        bob->SetAddress(0);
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

    // Sends a formatted text in pieces as a player's program does; whether its last piece was
    // taken.
    static bool SendText(const std::string& path, const std::string& text, CNetUser* player)
    {
        bool taken = false;
        std::vector<std::string_view> chunks = CFormattedTextValue::SplitIntoChunks(text);
        for (size_t i = 0; i < chunks.size(); ++i)
        {
            std::string part(1, i + 1 == chunks.size() ? '\1' : '\0');
            part += std::string(chunks[i]) + '\0';
            CNetMessage m = Datar(path, NodeTypeFormattedText, "", part);
            taken = CNodeSharingReceiver::ReceiveNode(m, player);
        }
        return taken;
    }
    static bool SendString(const std::string& path, const std::string& text, CNetUser* player)
    {
        CNetMessage m = Datar(path, NodeTypeString, "", text + '\0');
        return CNodeSharingReceiver::ReceiveNode(m, player);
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
        {"a node the player does not hold", "gm.plan", NodeTypeNumber, "not the player's own"},
        {"a new node under another user's node", "chars.bob.extra", NodeTypeNumber, "not the player's own"},
        {"a new node at the top", "fresh.hp", NodeTypeNumber, "not the player's own"},
        {"static data the player owns", "rules.hp", NodeTypeNumber, "static data"},
        {"a new node in static data", "rules.more", NodeTypeNumber, "static data"},
        {"module data the player owns", "mod.hp@Bestiary", NodeTypeNumber, "module data"},
        {"a module that is not loaded", "x.hp@Unknown", NodeTypeNumber, ""},
        {"the wrong type", "chars.alice.hp", NodeTypeString, ""},
        {"an announcement of another user's node", "chars.bob", NodeTypePlain, ""},
    };
    Root().FindOrCreateNode("gm.plan", false, NodeTypeNumber);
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

// A player's program asks the host's question before it sends: what the host takes, and what
// it changed of a record the host gave it (the host keeps its own value and answers), leaves
// it; what the host would count against the player never does.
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
        {"a change of another's number", change("chars.bob.hp"), {"host - DATAR chars.bob.hp"}},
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

// The host answers a change of a text it did not take by announcing the node to the program
// whose change it was: the program puts back the text as the host last sent it, byte for byte,
// whatever its size. An announcement when this program sent no change since leaves the text as
// it is (an edit under way included), and a text the host sends after a change is what the next
// announcement puts back.
TEST_F(NodeSharingClient, TheHostsAnnouncementPutsBackItsTextAfterAChangeItDidNotTake)
{
    auto receive = [](const std::string& text)
    {
        const std::vector<std::string_view> chunks = CFormattedTextValue::SplitIntoChunks(text);
        for (size_t i = 0; i < chunks.size(); ++i)
        {
            CNetMessage piece =
                Datar("story.text", NodeTypeFormattedText, "",
                      std::string(1, i + 1 == chunks.size() ? '\1' : '\0') + std::string(chunks[i]) + '\0');
            ASSERT_TRUE(CNodeSharingReceiver::ReceiveNode(piece, nullptr) || i + 1 < chunks.size());
        }
    };
    auto story = [](char letter)
    {
        std::string text;
        for (int n = 0; n < 300; ++n)
            text += "<p>" + std::string(600, letter) + " <b>bold</b> and <i>italic</i></p>\n";
        return text;
    };
    auto text = []
    { return CampaignRoot().FindNode("story.text", false)->GetValueAs<CFormattedTextValue>(); };
    // This program changes the text and sends it to the host.
    auto change = [&]
    {
        text()->GetRoot()->Children().front()->Children().front()->text = "mine ";
        text()->NotifyChanged(false);
    };
    auto announce = []
    {
        CNetMessage announced = Datar("story.text", NodeTypeFormattedText, "", "");
        EXPECT_TRUE(CNodeSharingReceiver::ReceiveNode(announced, nullptr));
    };

    receive(story('a'));
    const std::string first = text()->SerializeContent();
    sender.sent.clear();
    change();
    ASSERT_EQ(sender.sent.size(),
              (first.size() + CFormattedTextValue::kChunkSize - 1) / CFormattedTextValue::kChunkSize)
        << "the change went to the host";
    announce();
    EXPECT_EQ(text()->SerializeContent(), first);

    // Nothing sent since: an edit under way stays.
    text()->GetRoot()->Children().front()->Children().front()->text = "under way ";
    const std::string underWay = text()->SerializeContent();
    announce();
    EXPECT_EQ(text()->SerializeContent(), underWay);

    // The host's next text is what the next refusal puts back.
    receive(story('b'));
    const std::string second = text()->SerializeContent();
    change();
    announce();
    EXPECT_EQ(text()->SerializeContent(), second);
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

TEST_F(NodeSharingHost, AFormattedTextCountsAsTheWholeTextItBecomes)
{
    CLogLines log;
    // Texts of a million characters of short paragraphs, in pieces of 4000: alice's budget takes
    // a few of them whole.
    const std::string paragraph = "<p>" + std::string(20, 'y') + "</p>\n";
    std::string text;
    while (text.size() + paragraph.size() <= CFormattedTextValue::kMaxTextLength)
        text += paragraph;
    CPlayerHoldings& holdings = CPlayerHoldings::Instance();
    int taken = 0;
    for (int n = 0; n < 4; ++n)
        taken += SendText("chars.alice.notes" + std::to_string(n), text, alice);
    EXPECT_EQ(taken, 2);
    const int64_t held = holdings.Of(alice).bytes;
    EXPECT_GE(held, taken * int64_t(text.size()));
    EXPECT_LE(held, CPlayerHoldings::kMaxBytes);
    EXPECT_GT(held + CFormattedTextValue::HoldingOfText(text), CPlayerHoldings::kMaxBytes);
    EXPECT_TRUE(log.Contains("the player's records hold as many bytes as they may"));
    // The refused texts' records were made with their first pieces: they go again, and no empty
    // record stays.
    EXPECT_EQ(Root().FindNode("chars.alice.notes3", false), nullptr);

    // A refused text leaves nothing pending; a shorter text in place of a whole one is taken,
    // and then there is room for one more.
    EXPECT_TRUE(SendText("chars.alice.notes0", "<p>short</p>", alice));
    EXPECT_EQ(Root()
                  .FindNode("chars.alice.notes0", false)
                  ->GetValueAs<CFormattedTextValue>()
                  ->GetRoot()
                  ->PlainText(),
              "short ");
    EXPECT_TRUE(SendText("chars.alice.notes3", text, alice));
}

// A player's own story, of any paragraphs her program writes, is taken up to the text's own
// length when she holds nothing else large: one of 900 KB of 20-character or 50-character
// paragraphs, of 100-character paragraphs each opening with a bold word, and a megabyte of empty
// paragraphs. Texts of tags whose names end at a vertical tab or a form feed are measured as the
// trees they make, and refused; an honest note and story are taken after them.
TEST_F(NodeSharingHost, AnyTextAPlayersProgramWritesIsTakenAndOddTagsAreMeasuredAsTheirTrees)
{
    CLogLines log;
    auto repeated = [](const std::string& piece, size_t bytes)
    {
        std::string text;
        while (text.size() + piece.size() <= bytes)
            text += piece;
        return text;
    };
    const struct
    {
        const char* what;
        std::string text;
        size_t paragraphs;
    } stories[] = {
        {"20-character paragraphs", repeated("<p>" + std::string(20, 'w') + "</p>\n", 900000), 900000 / 28},
        {"50-character paragraphs", repeated("<p>" + std::string(50, 'w') + "</p>\n", 900000), 900000 / 58},
        {"bold words", repeated("<p><b>Bold </b>" + std::string(95, 'w') + "</p>\n", 900000), 900000 / 115},
        {"empty paragraphs", repeated("<p> </p>\n", CFormattedTextValue::kMaxTextLength),
         CFormattedTextValue::kMaxTextLength / 9},
    };
    for (const auto& story : stories)
    {
        SCOPED_TRACE(story.what);
        EXPECT_TRUE(SendText("chars.alice.story", story.text, alice));
        const CDataBaseNode* node = Root().FindNode("chars.alice.story", false);
        ASSERT_TRUE(node && node->GetValueAs<CFormattedTextValue>()->GetRoot());
        EXPECT_EQ(node->GetValueAs<CFormattedTextValue>()->GetRoot()->Children().size(), story.paragraphs);
        EXPECT_FALSE(log.Contains("Refused"));
    }
    SendText("chars.alice.story", "<p>Once upon a time.</p>", alice);

    // Two players of two addresses, a megabyte of odd tags each.
    CNetUser* mallory = ConnectedUser("mallory");
    mallory->SetAddress(0x0A000009);
    Root().FindOrCreateNode("chars.mallory", false, NodeTypePlain)->SetOwner(mallory, true);
    alice->SetAddress(0x0A000008);
    for (const char* tag : {"<p\v/>", "<p\f/>"})
    {
        for (CNetUser* player : {alice, mallory})
        {
            const std::string path = "chars." + player->GetName() + ".odd";
            EXPECT_FALSE(SendText(path, repeated(tag, CFormattedTextValue::kMaxTextLength), player));
            EXPECT_EQ(Root().FindNode(path, false), nullptr);
        }
    }
    EXPECT_TRUE(log.Contains("from 'mallory': the player's records hold as many bytes as they may (32.0 MB, "
                             "of which the others hold"));
    EXPECT_LT(CPlayerHoldings::Instance().OfAllPlayers().bytes, 1 << 20);
    // bob's note and story go in after them.
    EXPECT_TRUE(SendString("chars.bob.note", "Meet at the mill", bob));
    EXPECT_TRUE(SendText("chars.bob.story", repeated("<p>" + std::string(50, 'b') + "</p>\n", 900000), bob));
}

// A holder's last piece of a text it does not own is compared with the host's text only as far
// as the piece goes: refusing it builds nothing of the text's size. A piece that is the host's
// text needs no answer; one that differs anywhere, even only by its end, is refused.
TEST_F(NodeSharingHost, ARefusedPieceOfAHeldTextCostsThePieceNotTheText)
{
    if (!qvtest::CAllocatedBytes::Counts())
        GTEST_SKIP() << "allocations are counted in the sanitizer builds";
    CLogLines log;
    // The game master's megabyte of story and short motto, which alice holds.
    auto shared = [&](const char* path, size_t paragraphs, size_t length)
    {
        CDataBaseNode* node = Root().FindOrCreateNode(path, false, NodeTypeFormattedText);
        auto root = std::make_unique<CFormattedTextNode>();
        for (size_t i = 0; i < paragraphs; ++i)
            root->AddChild(FormattedParagraph)->AddChild(FormattedRun)->text = std::string(length, 'l');
        node->GetValueAs<CFormattedTextValue>()->SetRoot(std::move(root));
        node->GetParent()->AddHolder("alice", false, true);
        return node->GetValueAs<CFormattedTextValue>();
    };
    CFormattedTextValue* story = shared("lore.story", 256, 4096);
    CFormattedTextValue* motto = shared("lore.motto", 1, 6);
    const std::string whole = story->SerializeContent();
    ASSERT_GT(whole.size(), 1u << 20);
    auto last = [](const std::string& path, const std::string& text)
    { return Datar(path, NodeTypeFormattedText, "", '\1' + text + '\0'); };

    struct Case
    {
        const char* what;
        CNetMessage message;
        bool answered;
    } cases[] = {
        {"another text", last("lore.story", "<p>x</p>"), true},
        {"the text's first piece alone", last("lore.story", whole.substr(0, CFormattedTextValue::kChunkSize)), true},
        {"the motto as the host has it", last("lore.motto", motto->SerializeContent()), false},
        {"the motto with more", last("lore.motto", motto->SerializeContent() + "<p/>"), true},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        size_t built = 0;
        {
            qvtest::CAllocatedBytes allocated;
            EXPECT_FALSE(CNodeSharingReceiver::ReceiveNode(c.message, alice));
            built = allocated.Bytes();
        }
        EXPECT_LT(built, 64u << 10);
        EXPECT_EQ(log.Contains("Refused a change of \"lore."), c.answered);
    }
    EXPECT_EQ(story->SerializeContent(), whole);
}

TEST_F(NodeSharingHost, WhatAPlayerHoldsCountsTheSameAfterARestart)
{
    Root().FindNode("rules", false)->Delete(); // static data is not saved
    ASSERT_TRUE(SendText("chars.alice.story", "<p>" + std::string(20000, 's') + "</p><p>more</p>", alice));
    ASSERT_TRUE(SendString("chars.alice.notes.name", "Alice the bold", alice));
    const CPlayerHoldings::Cost before = CPlayerHoldings::Instance().Of(alice);
    EXPECT_GT(before.bytes, 20000);

    const std::string saved = BuildCampaignDatabaseText(CampaignRoot());
    DeleteAllTopLevelNodes();
    std::unique_ptr<CDataNode> document(ParseXmlText(saved.c_str(), "db.xml", nullptr));
    ASSERT_TRUE(document);
    ASSERT_EQ(LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr), 0);
    const CPlayerHoldings::Cost after = CPlayerHoldings::Instance().Of(alice);
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(after.bytes, before.bytes);
}

// All players together share their ceiling: past it, an address holding less than an even share
// still takes, one holding more does not, however many names it has (a name's own allowance
// holds a megabyte's text of any paragraphs, four of them more than the ceiling). The game
// master's own changes are never counted.
TEST_F(NodeSharingHost, ManyNamesOfOneAddressAndAllPlayersShareTheCeiling)
{
    CLogLines log;
    CPlayerHoldings& holdings = CPlayerHoldings::Instance();
    const uint32_t first = 0x0A000001, second = 0x0A000002, third = 0x0A000003;
    // What earlier sessions left: four names on each of two addresses made nearly an eighth of
    // the ceiling each.
    const int64_t nearlyFull = CPlayerHoldings::kAllPlayersBytes / 8 - (64 << 10);
    for (int n = 0; n < 8; ++n)
    {
        CNetUser* name = ConnectedUser("name" + std::to_string(n));
        name->SetAddress(n < 4 ? first : second);
        CDataBaseNode* node =
            Root().FindOrCreateNode("chars.name" + std::to_string(n) + ".notes", false, NodeTypeString);
        node->GetParent()->SetOwner(name, true);
        node->GetValueAs<CStringValue>()->SetText(std::string(size_t(nearlyFull), 'x'));
        holdings.Adopt(*node, name, true);
        holdings.Recount(*node);
    }
    auto fill = [&](const char* who, uint32_t address)
    {
        CNetUser* name = ConnectedUser(who);
        name->SetAddress(address);
        Root().FindOrCreateNode(std::string("chars.") + who, false, NodeTypePlain)->SetOwner(name, true);
        int taken = 0;
        while (taken < 1000 && SendString(std::string("chars.") + who + ".s" + std::to_string(taken),
                                          std::string(8000, 'z'), name))
            ++taken;
        return taken;
    };
    // A fifth name of the first address has what is left of the ceiling, little as it is, and
    // its address no more than an even share of it then.
    const int fifth = fill("fifth", first);
    EXPECT_LT(fifth * 8000, 1 << 20);
    EXPECT_TRUE(log.Contains("the players' records hold as many bytes as they may together"));
    EXPECT_LE(holdings.OfAddress(first).bytes, CPlayerHoldings::kAllPlayersBytes / 2 + (1 << 20));
    // A name of a third address writes all it may though all players reach their ceiling.
    EXPECT_EQ(fill("other", third), 1000);
    EXPECT_GT(holdings.OfAllPlayers().bytes, CPlayerHoldings::kAllPlayersBytes);
    EXPECT_LE(holdings.OfAllPlayers().bytes, 2 * CPlayerHoldings::kAllPlayersBytes);
    // The second address, with room of its own, holds more than an even share: it is refused.
    log.lines.clear();
    EXPECT_EQ(fill("sixth", second), 0);
    EXPECT_TRUE(log.Contains("the players' records hold as many bytes as they may together"));

    // Names give back what they held when their records go.
    Root().FindNode("chars.name0", false)->Delete();
    Root().FindNode("chars.name1", false)->Delete();
    EXPECT_TRUE(SendString("chars.fifth.again", std::string(8000, 'z'), ConnectedUser("fifth")));
}

// A megabyte of markup the form does not keep costs what its parse builds: refused at the
// allowance before anything is built, as a megabyte of empty paragraphs is, and no record of it
// stays. An honest story is taken after them.
TEST_F(NodeSharingHost, AMegabyteOfMarkupTheFormDoesNotKeepIsRefusedAsEmptyParagraphsAre)
{
    CLogLines log;
    for (const char* piece : {"<x/>", "<P/>", "<x a=\"\"/>", "<p/>"})
    {
        SCOPED_TRACE(piece);
        std::string text;
        while (text.size() + std::strlen(piece) <= CFormattedTextValue::kMaxTextLength)
            text += piece;
        EXPECT_FALSE(SendText("chars.alice.odd", text, alice));
        EXPECT_EQ(Root().FindNode("chars.alice.odd", false), nullptr);
    }
    EXPECT_TRUE(log.Contains("the player's records hold as many bytes as they may"));
    std::string story;
    while (story.size() < 900000)
        story += "<p>" + std::string(100, 's') + "</p>\n";
    EXPECT_TRUE(SendText("chars.alice.story", story, alice));
}

// The form gives no element more than two attributes, and the parser checks each attribute of
// an element against all those before it: an element of more is refused before the parser reads
// it, however the text puts them (a story of a hundred thousand of them took the host half a
// minute), and no record of it stays. Attributes in quoted values, comments, CDATA sections and
// processing instructions are none; an element of two is read.
TEST_F(NodeSharingHost, AnElementOfMoreAttributesThanTheFormGivesAnyIsRefusedBeforeItIsRead)
{
    auto attributes = [](const char* element, int count)
    {
        std::string tag = "<" + std::string(element);
        for (int n = 0; n < count; ++n)
            tag += " a" + std::to_string(n) + "=\"\"";
        return tag + "/>";
    };
    struct Case
    {
        const char* what;
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {"a link's two", "<linklist><link class=\"npc\" recordname=\"id-1\">Orc</link></linklist>", true},
        {"two on a paragraph", "<p a=\"1\" b='2'>two</p>", true},
        {"'=' in quoted values", "<p title=\"a=b=c\" other='x=y=z'>quoted</p>", true},
        {"in a comment", "<p><!-- a=\"\" b=\"\" c=\"\" --></p>", true},
        {"in a CDATA section", "<p><![CDATA[<p a=\"\" b=\"\" c=\"\"/>]]></p>", true},
        {"in a processing instruction", "<p><?pi a=\"\" b=\"\" c=\"\"?></p>", true},
        {"in running text", "<p>a=\"\" b=\"\" c=\"\"</p>", true},
        {"three on a paragraph", "<p a=\"1\" b=\"2\" c=\"3\">three</p>", false},
        {"three unquoted", "<li indent=2 x=3 y=4>three</li>", false},
        {"three on a link", "<linklist><link class=\"npc\" recordname=\"id-1\" x=\"\">Orc</link></linklist>", false},
        {"many on an element the form does not have", attributes("x", 4000), false},
        {"many on a paragraph, deep in a story",
         "<p>Once.</p>" + std::string(20000, ' ') + "<list><li>" + attributes("b", 4000) + "</li></list>", false},
        {"many on a link, whose class the host looks up", attributes("link class=\"npc\" recordname=\"x\"", 4000),
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SendText("chars.alice.story", "<p>Before.</p>", alice));
        CLogLines log;
        SendText("chars.alice.story", c.text, alice);
        const CFormattedTextNode* tree =
            Root().FindNode("chars.alice.story", false)->GetValueAs<CFormattedTextValue>()->GetRoot();
        EXPECT_EQ(tree->PlainText() != "Before. ", c.read);
        EXPECT_EQ(log.Contains("Refused a change of \"chars.alice.story\" from 'alice': the value cannot be read"),
                  !c.read);
        // A new record for it is not made.
        CLogLines quiet;
        SendText("chars.alice.new", c.text, alice);
        EXPECT_EQ(Root().FindNode("chars.alice.new", false) != nullptr, c.read);
        if (c.read)
            Root().FindNode("chars.alice.new", false)->Delete();
    }
}

// A story that came in a form other than the program's (compact paragraphs, from a file made
// by hand) is counted as the host keeps it: taken, and taken again when the program sends it
// back in the host's own form, which is longer, with a word changed.
TEST_F(NodeSharingHost, ATextTheHostTookItTakesAgainInItsOwnForm)
{
    CLogLines log;
    std::string compact;
    for (int n = 0; compact.size() + 107 <= 1047863; ++n)
        compact += "<p>" + std::string(100, char('a' + n % 26)) + "</p>";
    EXPECT_TRUE(SendText("chars.alice.story", compact, alice));
    auto* value = Root().FindNode("chars.alice.story", false)->GetValueAs<CFormattedTextValue>();
    std::string kept = value->SerializeContent();
    EXPECT_GT(kept.size(), CFormattedTextValue::kMaxTextLength);
    kept.replace(kept.find("bbbb"), 4, "word");
    EXPECT_TRUE(SendText("chars.alice.story", kept, alice));
    EXPECT_EQ(value->SerializeContent(), kept);
    EXPECT_FALSE(log.Contains("Refused")) << log.lines.front();
    EXPECT_FALSE(log.Contains("too long"));
}
