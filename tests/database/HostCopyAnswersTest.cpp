// What a player hears when the host keeps its own copy against an honest-looking change: a
// player at its allowance is told in a chat line and gets the host's value back, without an
// offence; a change of a record another owns comes back quietly; a script's write to such a
// record goes to the host and says why on the player's console. What goes back follows what
// came in, per name, per address and for all players together, and the floors go round the
// players, the least refused first.
#include "DataBaseTestSupport.h"

#include "database/FormattedTextValue.h"
#include "database/NodeSharingReceiver.h"
#include "database/NumberValue.h"
#include "database/PlayerHoldings.h"
#include "database/StringValue.h"
#include "net/RefusalAnswers.h"
#include "platform/ByteCount.h"
#include "platform/Clock.h"

#include <algorithm>
#include <map>

using namespace dbtest;

namespace hostcopy
{
CNetMessage StringChange(const std::string& path, const std::string& text, const std::string& owner = "")
{
    CNetMessage m("DATAR");
    m.WriteStdString(path);
    const uint8_t type = NodeTypeString;
    m.WriteBytes(&type, 1);
    m.WriteStdString(owner);
    m.WriteStdString(text);
    return m;
}

// A formatted text of that many paragraphs of 600 characters (1700: about a megabyte) at the
// path, as the game master wrote it.
void PutStory(const char* path, int paragraphs)
{
    std::string story = "<v type=\"formattedtext\">";
    for (int n = 0; n < paragraphs; ++n)
        story += "<p>" + std::string(600, char('a' + n % 26)) + "</p>";
    story += "</v>";
    std::unique_ptr<CDataNode> element(ParseXmlText(story.c_str(), "story", nullptr));
    CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypeFormattedText);
    node->GetValue()->ReadXml(*element, nullptr, 2002);
}

std::string TextAt(const char* path)
{
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    return node ? node->GetValueAs<CStringValue>()->Text() : "(none)";
}

// The texts of a message's payload, in order.
std::vector<std::string> Texts(const CNetMessage& sent, int count)
{
    CNetMessage copy = sent;
    copy.SetReadPosition(0);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(copy.ReadString());
    return texts;
}

// A host on a clock of its own, whose answers start afresh.
class CAnswersTest : public CDataBaseTest
{
protected:
    void StartAnswers(INetSender& sender)
    {
        clock.Set(1000);
        qv::SetClock(&clock);
        CRefusalAnswers::Instance().Clear();
        SetNetSender(&sender);
    }
    void TearDown() override
    {
        CRefusalAnswers::Instance().Clear();
        qv::SetClock(nullptr);
        CDataBaseTest::TearDown();
    }

    qv::CFakeClock clock;
};

// A host whose game master gave lore a sheet (named "Lore") and lets it see a motto it does
// not own; the game master's plan lore does not hold.
class HostKeepsItsCopy : public CAnswersTest
{
protected:
    void SetUp() override
    {
        CDataBaseTest::SetUp();
        StartAnswers(sender);
        lore = ConnectedUser("lore");
        lore->SetAddress(0x0A000101);
        lore->SetPutsBackRefusedChanges(true); // lore plays this program
        sender.loggedIn = {lore};
        CDataBaseNode* name = Root().FindOrCreateNode("charsheet.given.name", false, NodeTypeString);
        name->GetValueAs<CStringValue>()->SetText("Lore");
        name->GetParent()->AddHolder("lore", true, true);
        CDataBaseNode* motto = Root().FindOrCreateNode("shared.motto", false, NodeTypeString);
        motto->GetValueAs<CStringValue>()->SetText("Steady");
        motto->GetParent()->AddHolder("lore", false, true);
        Root()
            .FindOrCreateNode("gm.plan", false, NodeTypeString)
            ->GetValueAs<CStringValue>()
            ->SetText("Ambush");
        ClearSent();
    }

    // lore's program writes notes on the sheet until the host takes no more, and then makes the
    // first ones longer until not one more character fits. What earlier sessions left on the
    // sheet holds all but the last megabyte of lore's allowance.
    void FillToTheAllowance()
    {
        CLogLines quiet;
        CDataBaseNode* earlier = Root().FindOrCreateNode("charsheet.given.earlier", false, NodeTypeString);
        earlier->GetValueAs<CStringValue>()->SetText(
            std::string(size_t(CPlayerHoldings::kMaxBytes - (1 << 20)), 'e'));
        CPlayerHoldings::Instance().Adopt(*earlier, lore, true);
        CPlayerHoldings::Instance().Recount(*earlier);
        const size_t kNote = 7000;
        for (int n = 0; n < 1000; ++n)
        {
            CNetMessage note =
                StringChange("charsheet.given.note" + std::to_string(n), std::string(kNote, 'n'));
            if (!CNodeSharingReceiver::ReceiveNode(note, lore))
                break;
        }
        for (int n = 0; n < 8; ++n)
        {
            size_t length = kNote;
            for (size_t step = 1024; step > 0; step /= 2)
            {
                CNetMessage longer =
                    StringChange("charsheet.given.note" + std::to_string(n), std::string(length + step, 'n'));
                if (CNodeSharingReceiver::ReceiveNode(longer, lore))
                    length += step;
            }
        }
        // What the filling met is told and sent back before the test goes on.
        clock.Advance(60000);
        CRefusalAnswers::Instance().Flush();
        ClearSent();
    }
    // Sends a formatted text in the pieces lore's program sends it in, the last one flagged
    // unless the text is to stay unfinished.
    void SendPieces(const std::string& path, const std::string& text, bool finished = true)
    {
        const std::vector<std::string_view> pieces = CFormattedTextValue::SplitIntoChunks(text);
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            CNetMessage piece("DATAR");
            piece.WriteStdString(path);
            const uint8_t head[2] = {NodeTypeFormattedText, 0};
            piece.WriteBytes(head, 2);
            const uint8_t final = finished && i + 1 == pieces.size() ? 1 : 0;
            piece.WriteBytes(&final, 1);
            piece.WriteStdString(std::string(pieces[i]));
            // Handled as the network layer handles it: its bytes pay for what a refusal answers.
            CRefusalAnswers::CQuestion question(lore, size_t(piece.GetLength()) + CNetMessage::kHeaderSize);
            CNodeSharingReceiver::ReceiveNode(piece, lore);
        }
    }
    void ClearSent()
    {
        sender.sent.clear();
        sender.messages.clear();
    }
    // The value parts of the DATAR messages sent of the path since the message numbered from: an
    // announcement is an empty part, a piece of a text its final flag, its text and a 0.
    std::vector<std::string> ValuePartsSent(const std::string& path, size_t from = 0) const
    {
        std::vector<std::string> parts;
        for (size_t i = from; i < sender.messages.size(); ++i)
        {
            CNetMessage message = sender.messages[i];
            message.SetReadPosition(0);
            if (!message.HasCode("DATAR") || message.ReadString() != path)
                continue;
            message.ReadBytes(1);
            message.ReadString();
            parts.emplace_back(reinterpret_cast<const char*>(message.Payload() + message.GetReadPosition()),
                               size_t(message.Remaining()));
        }
        return parts;
    }
    // The chat lines lore was sent.
    std::vector<std::string> LinesToLore() const
    {
        std::vector<std::string> lines;
        for (size_t i = 0; i < sender.sent.size(); ++i)
            if (sender.sent[i].rfind("one lore CHATR", 0) == 0)
            {
                const std::vector<std::string> texts = Texts(sender.messages[i], 4);
                EXPECT_EQ(texts[0], "") << "the host's line has no sender";
                EXPECT_EQ(texts[1], "systemfont");
                lines.push_back(texts[2]);
            }
        return lines;
    }
    // lore's program connects again: it holds nothing the host sent it before, and a refusal
    // brings the host's whole copy.
    void ConnectAgain()
    {
        lore->SetConnection(reinterpret_cast<CNetConnection*>(&connections[++connected % 2]));
    }
    std::vector<std::string> SentExceptLines() const
    {
        std::vector<std::string> sent;
        std::copy_if(sender.sent.begin(), sender.sent.end(), std::back_inserter(sent),
                     [](const std::string& s) { return s.find(" CHATR ") == std::string::npos; });
        return sent;
    }

    CRecordingSender sender;
    CNetUser* lore = nullptr;
    char connections[2] = {};
    int connected = 0;
};
} // namespace hostcopy

using hostcopy::HostKeepsItsCopy;

TEST_F(HostKeepsItsCopy, APlayerAtItsAllowanceIsToldAndGetsTheHostsValueBackWithoutOffence)
{
    FillToTheAllowance();
    CLogLines log;
    for (int n = 0; n < 50; ++n)
    {
        CNetMessage rename = hostcopy::StringChange("charsheet.given.name", "Lore the Bold of the Mill");
        EXPECT_FALSE(CNodeSharingReceiver::ReceiveNode(rename, lore));
    }
    EXPECT_EQ(hostcopy::TextAt("charsheet.given.name"), "Lore");
    // Fifty refusals of what an honest program sends: notices, no offence.
    for (const std::string& line : log.lines)
        EXPECT_NE(line.find("Network Notice: Refused a change of \"charsheet.given.name\" from 'lore'"),
                  std::string::npos)
            << line;
    EXPECT_EQ(log.lines.size(), 50u);
    // A few lines tell lore what was not taken and why.
    const std::vector<std::string> told = LinesToLore();
    ASSERT_GE(told.size(), 1u);
    EXPECT_LE(told.size(), size_t(CRefusalAnswers::kLinesAtOnce));
    // Of lore in the second person, with what the name would hold and what the host keeps.
    EXPECT_EQ(told[0],
              "The host did not take your change of \"charsheet.given.name\": it holds 286 bytes as the host "
              "keeps it, and your records hold as many bytes as they may (32.0 MB, of which the others hold "
              "32.0 MB).");
    // The host's name goes back once, however many times it was refused.
    EXPECT_TRUE(SentExceptLines().empty());
    CRefusalAnswers::Instance().Flush();
    ASSERT_EQ(SentExceptLines(), (std::vector<std::string>{"one lore DATAR charsheet.given.name"}));
    const CNetMessage& back = sender.messages.back();
    CNetMessage read = back;
    read.SetReadPosition(0);
    read.ReadString();
    read.ReadBytes(1);
    read.ReadString();
    EXPECT_EQ(std::string(read.ReadString()), "Lore");

    // What was not told at once is told when lore's lines allow one again.
    ClearSent();
    clock.Advance(CRefusalAnswers::kLineEveryMs);
    CRefusalAnswers::Instance().Flush();
    const std::vector<std::string> later = LinesToLore();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_NE(later[0].find("more changes not taken)"), std::string::npos) << later[0];

    // A program that keeps on past the pace of such refusals is refused as every flood is.
    log.lines.clear();
    for (int n = 0; n <= CRefusalAnswers::kRefusalsAtOnce; ++n)
    {
        CNetMessage rename = hostcopy::StringChange("charsheet.given.name", "Lore the Bold of the Mill");
        CNodeSharingReceiver::ReceiveNode(rename, lore);
    }
    EXPECT_TRUE(log.Contains("Network Warning: Refused a change of \"charsheet.given.name\""));
}

TEST_F(HostKeepsItsCopy, ARefusedNewRecordIsTakenBackFromThePlayer)
{
    FillToTheAllowance();
    CLogLines log;
    CNetMessage item = hostcopy::StringChange("charsheet.given.bag.rope", std::string(8000, 'r'));
    EXPECT_FALSE(CNodeSharingReceiver::ReceiveNode(item, lore));
    EXPECT_EQ(Root().FindNode("charsheet.given.bag", false), nullptr);
    const std::vector<std::string> told = LinesToLore();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("your new record \"charsheet.given.bag.rope\""), std::string::npos) << told[0];
    CRefusalAnswers::Instance().Flush();
    EXPECT_EQ(SentExceptLines(), (std::vector<std::string>{"one lore DATDR charsheet.given.bag"}));
}

TEST_F(HostKeepsItsCopy, ATextTooLongIsToldAndTheHostsTextGoesBack)
{
    // A new story of over a megabyte, compact and in the host's own form, and one too long to be
    // collected at all. The record its first piece made goes again: the host answers with the
    // record's deletion, and nothing of it is saved.
    const struct
    {
        const char* what;
        std::string text;
        const char* told;
    } cases[] = {
        {"compact", "<p>" + std::string(CFormattedTextValue::kMaxTextLength, 's') + "</p>",
         "it is 1,048,583 bytes long and the host takes 1,048,576 bytes of a text at most."},
        {"with the host's line breaks", "<p>" + std::string(CFormattedTextValue::kMaxTextLength, 's') + " </p>\n",
         "it is 1,048,585 bytes long, 1,048,583 bytes as the host keeps it, and the host takes 1,048,576 "
         "bytes of a text at most."},
        {"past what is collected", "<p>" + std::string(CFormattedTextValue::kMaxReceivedText, 's') + "</p>",
         "it is 1,572,871 bytes long and the host takes 1,048,576 bytes of a text at most."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CLogLines log;
        ClearSent();
        SendPieces("charsheet.given.story", c.text);
        EXPECT_TRUE(log.Contains(
            "Network Notice: The formatted text of \"charsheet.given.story\" from 'lore' is too long"));
        EXPECT_FALSE(log.Contains("Warning"));
        // lore reads how long the text is and what the host takes.
        EXPECT_EQ(LinesToLore(),
                  (std::vector<std::string>{"The host did not take your text of \"charsheet.given.story\": " +
                                            std::string(c.told)}));
        EXPECT_FALSE(CampaignRoot().FindNode("charsheet.given.story", false)) << "no empty record stays";
        ClearSent();
        CRefusalAnswers::Instance().Flush();
        EXPECT_EQ(sender.sent, (std::vector<std::string>{"one lore DATDR charsheet.given.story"}));
        std::string saved;
        CampaignRoot().FindNode("charsheet", false)->WriteXml(saved, 1);
        EXPECT_EQ(saved.find("story"), std::string::npos) << saved;
        // A line for each try.
        clock.Advance(CRefusalAnswers::kLineEveryMs);
    }
}

// lore reads of its own unfinished texts in the second person; the host's log says it of lore.
TEST_F(HostKeepsItsCopy, APlayerIsToldOfItsOwnUnfinishedTextsAsYou)
{
    CLogLines log;
    const std::string unfinished(CFormattedTextValue::kMaxTextLength - CFormattedTextValue::kBufferCost, 's');
    SendPieces("charsheet.given.a", unfinished, false);
    SendPieces("charsheet.given.b", unfinished, false);
    SendPieces("charsheet.given.c", "<p>more</p>", false);
    EXPECT_TRUE(log.Contains("from 'lore' comes while its sender has too much unfinished text"));
    EXPECT_EQ(LinesToLore(),
              (std::vector<std::string>{"The host did not take your text of \"charsheet.given.c\": "
                                        "it comes while you have too much unfinished text."}));
}

// lore's own story, a megabyte on the host, and lore sends a longer one, in pieces, as its
// program does: refused as too long, or at the allowance of what lore holds. Its program
// connects again before each try, so that it holds no copy the host knows of. Every piece pays
// toward the answer, not the last alone, so the host's whole copy comes back at once however
// often lore tries, whatever the floors hold.
TEST_F(HostKeepsItsCopy, EveryPieceOfARefusedTextPaysTowardItsAnswer)
{
    hostcopy::PutStory("charsheet.given.story", 1700);
    const std::string story = CampaignRoot()
                                  .FindNode("charsheet.given.story", false)
                                  ->GetValueAs<CFormattedTextValue>()
                                  ->SerializeContent();
    auto longer = [&](size_t by) { return story + "<p>" + std::string(by, 'l') + "</p>"; };
    // The copies of the story lore was sent: the last piece of each.
    auto copiesBack = [&]
    {
        int copies = 0;
        for (size_t i = 0; i < sender.sent.size(); ++i)
            if (sender.sent[i] == "one lore DATAR charsheet.given.story")
            {
                CNetMessage piece = sender.messages[i];
                piece.SetReadPosition(0);
                piece.ReadString();
                piece.ReadBytes(2);
                piece.ReadString();
                copies += *piece.ReadBytes(1) == 1;
            }
        return copies;
    };
    struct Case
    {
        const char* refused; // what the host's console says of it
        size_t longerBy;
        bool fillFirst;
    };
    for (const Case& c : {Case{"from 'lore' is too long", CFormattedTextValue::kMaxReceivedText, false},
                          Case{"Refused a change of \"charsheet.given.story\" from 'lore'", 4000, true}})
    {
        SCOPED_TRACE(c.refused);
        if (c.fillFirst)
            FillToTheAllowance();
        int expected = copiesBack();
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            CLogLines quiet;
            ConnectAgain();
            SendPieces("charsheet.given.story", longer(c.longerBy));
            EXPECT_TRUE(quiet.Contains(c.refused));
            CRefusalAnswers::Instance().Flush();
            EXPECT_EQ(copiesBack(), ++expected) << "attempt " << attempt;
        }
    }
    EXPECT_EQ(CampaignRoot()
                  .FindNode("charsheet.given.story", false)
                  ->GetValueAs<CFormattedTextValue>()
                  ->SerializeContent(),
              story);
    // The text refused at the allowance is told by its own length beside what the host counts.
    const std::string ownLength = qv::ExactByteCountText(int64_t(longer(4000).size()));
    const std::vector<std::string> told = LinesToLore();
    EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                            [&](const std::string& line)
                            {
                                return line.find("it is " + ownLength + " long and holds ") != std::string::npos &&
                                       line.find(" as the host counts it, and your records hold") != std::string::npos;
                            }))
        << ::testing::PrintToString(told);
}

// The host answers a refused change of a text with what lore's program needs to hold the host's
// text again: where the host sent that program the text as it is now, the node's announcement,
// which puts back what it holds; where it may hold another, or is a program that said at login
// nothing of putting back (an announcement changes no value there), the whole text. Which of
// them is decided when the answer goes.
TEST_F(HostKeepsItsCopy, TheAnswerPutsBackTheTextLoresProgramHoldsAndSendsItWhereItMayHoldAnother)
{
    auto share = [this](CDataBaseNode& story) { story.ShareWithUser(lore, false); };
    auto replace = [](CDataBaseNode& story) { hostcopy::PutStory(story.GetPathString(true).c_str(), 31); };
    struct Case
    {
        const char* what;
        const char* path;
        std::function<void(CDataBaseNode&)> before; // after the story is put, before the refusal
        std::function<void(CDataBaseNode&)> after;  // after the refusal, before the answer goes
        bool putBack;
    };
    const Case cases[] = {
        {"sent to its program as it is", "shared.story", share, {}, true},
        {"never sent to its program", "shared.story", [](CDataBaseNode&) {}, {}, false},
        {"sent, then its program connected again",
         "shared.story",
         [&](CDataBaseNode& story)
         {
             share(story);
             ConnectAgain();
         },
         {},
         false},
        {"sent, then replaced on the host",
         "shared.story",
         [&](CDataBaseNode& story)
         {
             share(story);
             replace(story);
         },
         {},
         false},
        {"sent, then edited by the game master, who shares the edit",
         "shared.story",
         [&](CDataBaseNode& story)
         {
             share(story);
             auto* text = story.GetValueAs<CFormattedTextValue>();
             text->GetRoot()->Children().front()->Children().front()->text = "edited ";
             text->NotifyChanged(false);
         },
         {},
         true},
        {"sent, then changed by lore's program, whose change the host took",
         "charsheet.given.story",
         [&](CDataBaseNode& story)
         {
             share(story);
             SendPieces("charsheet.given.story", "<p>lore's own words</p>");
         },
         {},
         false},
        {"sent as it is to a program that keeps no copy to put back",
         "shared.story",
         [&](CDataBaseNode& story)
         {
             share(story);
             lore->SetPutsBackRefusedChanges(false);
         },
         {},
         false},
        {"sent as it is, then replaced before the answer goes", "shared.story", share, replace, false},
        {"never sent, then sent as it is before the answer goes", "shared.story", [](CDataBaseNode&) {},
         share, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRefusalAnswers::Instance().Clear();
        lore->SetPutsBackRefusedChanges(true);
        hostcopy::PutStory(c.path, 30);
        CDataBaseNode& story = *Root().FindNode(c.path, false);
        c.before(story);
        ClearSent();
        {
            CLogLines quiet;
            CNodeSharingReceiver::KeepHostCopy(lore, LogNetwork, "refused", "", c.path);
        }
        if (c.after)
            c.after(story);
        const size_t before = sender.messages.size();
        CRefusalAnswers::Instance().Flush();
        // What the answer sent lore's program of the story.
        const std::vector<std::string> parts = ValuePartsSent(c.path, before);
        if (c.putBack)
        {
            EXPECT_EQ(parts, std::vector<std::string>{""}) << "one announcement";
            continue;
        }
        std::string whole;
        for (const std::string& part : parts)
            whole += part.substr(1, part.size() - 2);
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.back().front(), '\1') << "the last piece";
        EXPECT_EQ(whole, story.GetValueAs<CFormattedTextValue>()->SerializeContent());
    }
}

// lore's program keeps the text the host last sent it, which the node's announcement puts back
// after a change of its: once the host took lore's change, that text is older than the host's,
// and the host sends the text itself where it would announce the node (another player announced
// it, the text became empty), until lore's program has the host's text again.
TEST_F(HostKeepsItsCopy, AnAnnouncementNeverPutsBackATextOlderThanTheHosts)
{
    hostcopy::PutStory("charsheet.given.story", 3);
    CDataBaseNode& story = *Root().FindNode("charsheet.given.story", false);
    auto* text = story.GetValueAs<CFormattedTextValue>();
    story.ShareWithUser(lore, false);
    SendPieces("charsheet.given.story", "<p>lore's own words</p>");
    const std::string taken = text->SerializeContent();
    ASSERT_NE(taken.find("lore's own words"), std::string::npos) << "the host took lore's change";
    ClearSent();
    story.ShareWithUser(lore, true);
    EXPECT_EQ(ValuePartsSent("charsheet.given.story"), std::vector<std::string>{"\1" + taken + std::string(1, '\0')})
        << "the text, not an announcement";
    ClearSent();
    story.ShareWithUser(lore, true);
    EXPECT_EQ(ValuePartsSent("charsheet.given.story"), std::vector<std::string>{""})
        << "lore's program holds the host's text again: an announcement";

    // Emptied on the host after another change of lore's: the empty text itself.
    SendPieces("charsheet.given.story", "<p>more of lore's words</p>");
    ClearSent();
    hostcopy::PutStory("charsheet.given.story", 0);
    text->NotifyChanged(false);
    EXPECT_EQ(ValuePartsSent("charsheet.given.story"), std::vector<std::string>{std::string("\1\0", 2)});
}

// An answer that became dearer between the refusal and its turn (the text was replaced, so
// lore's program no longer holds it as it is) asks the floors again: once lore's have paid for a
// whole copy, the next waits, and lore is told so.
TEST_F(HostKeepsItsCopy, AnAnswerThatBecameDearerAsksTheFloorsAgain)
{
    hostcopy::PutStory("shared.story", 1700);
    CDataBaseNode& story = *Root().FindNode("shared.story", false);
    CLogLines quiet;
    CNodeSharingReceiver::KeepHostCopy(lore, LogNetwork, "refused", "", "shared.story");
    CRefusalAnswers::Instance().Flush();
    ASSERT_FALSE(SentExceptLines().empty()) << "a whole copy, paid by lore's floors";
    story.ShareWithUser(lore, false);
    ClearSent();
    CNodeSharingReceiver::KeepHostCopy(lore, LogNetwork, "refused", "", "shared.story");
    hostcopy::PutStory("shared.story", 1699);
    CRefusalAnswers::Instance().Flush();
    EXPECT_TRUE(SentExceptLines().empty());
    EXPECT_EQ(LinesToLore(),
              std::vector<std::string>{"Your copy of \"shared.story\" is not the host's: the host sends "
                                       "its own again in a while, and keeps its own of what you "
                                       "change there."});
}

// What lore reads while the host's copy waits for the floors says whose record it is and what
// lore can do: of its own, change it again once the host's copy came; of another's, that the
// host keeps its own of what lore changes there. No share that would not come is promised.
TEST_F(HostKeepsItsCopy, WhileTheHostsCopyWaitsTheLineSaysWhoseRecordItIs)
{
    struct Case
    {
        const char* path;
        const char* told;
    };
    for (const Case& c :
         {Case{"charsheet.given.story",
               "Your copy of \"charsheet.given.story\" is not the host's: the host "
               "sends its own again in a while; change it again once that has come."},
          Case{"shared.story",
               "Your copy of \"shared.story\" is not the host's: the host sends its own again in a "
               "while, and keeps its own of what you change there."}})
    {
        SCOPED_TRACE(c.path);
        CRefusalAnswers::Instance().Clear();
        hostcopy::PutStory(c.path, 1700);
        ClearSent();
        // The first copy empties lore's floor; the second, to a program that connected again,
        // waits for it.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            CLogLines quiet;
            ConnectAgain();
            CNodeSharingReceiver::KeepHostCopy(lore, LogNetwork, "refused", "", c.path);
            clock.Advance(CRefusalAnswers::kTurnAfterMs);
            CRefusalAnswers::Instance().Flush();
        }
        EXPECT_EQ(LinesToLore(), std::vector<std::string>{c.told});
    }
}

// Refusals beyond lore's lines are counted in the next line it reads, in their number: "1 more
// change", "2 more changes", and so for every kind.
TEST_F(HostKeepsItsCopy, TheNextLineCountsWhatWasNotToldInItsNumber)
{
    struct Case
    {
        int untold;
        const char* kinds;
        const char* count;
    };
    for (const Case& c : {Case{2, "changes not taken", " (and 1 more change not taken)"},
                          Case{3, "changes not taken", " (and 2 more changes not taken)"},
                          Case{2, "lines not relayed", " (and 1 more line not relayed)"}})
    {
        SCOPED_TRACE(c.count);
        CRefusalAnswers::Instance().Clear();
        // Told at once: a person's pace of what lore says, then lore's lines.
        const int told = CRefusalAnswers::kSaidAtOnce + CRefusalAnswers::kLinesAtOnce;
        for (int n = 0; n < told + c.untold; ++n)
            CRefusalAnswers::Instance().Tell(lore, "Not taken " + std::to_string(n), c.kinds);
        ClearSent();
        clock.Advance(CRefusalAnswers::kLineEveryMs);
        CRefusalAnswers::Instance().Flush();
        EXPECT_EQ(LinesToLore(),
                  std::vector<std::string>{"Not taken " + std::to_string(told + c.untold - 1) + c.count});
    }
}

// A chat line the host does not pass on is told as lore says it, however many refused changes
// lore was told of before; a flood of such lines is told a few lines a second, and every line
// of it is named or counted.
TEST_F(HostKeepsItsCopy, ARefusedChatLineIsToldAtOnceAtAPersonsPace)
{
    CLogLines quiet;
    for (int n = 0; n < CRefusalAnswers::kLinesAtOnce + 1; ++n)
        CRefusalAnswers::Instance().Report(lore, LogNetwork,
                                           {"refused", "Change " + std::to_string(n) + " not taken", "", {}});
    ASSERT_EQ(LinesToLore().size(), size_t(CRefusalAnswers::kLinesAtOnce));
    auto say = [&](int n)
    { CRefusalAnswers::Instance().Tell(lore, "Line " + std::to_string(n), "lines not relayed"); };

    // A line a second for half a minute, the host's pump ticking between: each is told at once.
    for (int n = 0; n < 30; ++n)
    {
        ClearSent();
        say(n);
        EXPECT_EQ(LinesToLore(), std::vector<std::string>{"Line " + std::to_string(n)});
        clock.Advance(1000);
        CRefusalAnswers::Instance().Flush();
    }

    // Ten lines every tenth of a second for ten seconds: a few lines a second are told.
    ClearSent();
    int said = 0;
    for (int tick = 0; tick < 100; ++tick)
    {
        for (int n = 0; n < 10; ++n)
            say(said++);
        clock.Advance(100);
        CRefusalAnswers::Instance().Flush();
    }
    clock.Advance(CRefusalAnswers::kLineEveryMs);
    CRefusalAnswers::Instance().Flush();
    const std::vector<std::string> lines = LinesToLore();
    EXPECT_LE(lines.size(), size_t(CRefusalAnswers::kSaidAtOnce + 10 + CRefusalAnswers::kLinesAtOnce + 2));
    int accounted = 0;
    for (const std::string& line : lines)
    {
        const size_t more = line.find(" (and ");
        accounted += 1 + (more == std::string::npos ? 0 : std::atoi(line.c_str() + more + 6));
    }
    EXPECT_EQ(accounted, said);
    EXPECT_NE(lines.back().find("more lines not relayed)"), std::string::npos) << lines.back();
}

TEST_F(HostKeepsItsCopy, AChangeOfARecordTheHostLetThePlayerSeeComesBackQuietly)
{
    CLogLines log;
    CNetMessage scribble = hostcopy::StringChange("shared.motto", "Scribbled");
    EXPECT_FALSE(CNodeSharingReceiver::ReceiveNode(scribble, lore));
    EXPECT_EQ(hostcopy::TextAt("shared.motto"), "Steady");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Network Notice"), std::string::npos) << log.lines[0];
    // The player's own program said why: the host adds no chat line.
    EXPECT_TRUE(sender.sent.empty());
    CRefusalAnswers::Instance().Flush();
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one lore DATAR shared.motto"}));

    // A script that writes what it reads changes nothing: nothing to log or send back.
    ClearSent();
    log.lines.clear();
    CNetMessage same = hostcopy::StringChange("shared.motto", "Steady");
    EXPECT_FALSE(CNodeSharingReceiver::ReceiveNode(same, lore));
    CRefusalAnswers::Instance().Flush();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(sender.sent.empty());

    // A record the player does not hold is no honest program's to send: a warning, and nothing
    // of it goes to the player.
    CNetMessage plan = hostcopy::StringChange("gm.plan", "Peace");
    EXPECT_FALSE(CNodeSharingReceiver::ReceiveNode(plan, lore));
    CRefusalAnswers::Instance().Flush();
    EXPECT_TRUE(log.Contains("Network Warning: Refused a change of \"gm.plan\" from 'lore'"));
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_EQ(hostcopy::TextAt("gm.plan"), "Ambush");
}

// lore's program: what its scripts write to a record the host let it see goes to the host, and
// its console says once why the value will not hold; what lives only here stays here.
TEST_F(HostKeepsItsCopy, AScriptWriteToARecordOfAnothersGoesToTheHostAndSaysWhyOnce)
{
    DeleteAllTopLevelNodes();
    sender.host = false;
    ProgramMode = ModeClient;
    SetLocalUserName("lore");
    clock.Advance(600000);
    CNetMessage given = hostcopy::StringChange("shared.motto", "Steady");
    ASSERT_TRUE(CNodeSharingReceiver::ReceiveNode(given, nullptr));
    CDataBaseNode* motto = Root().FindNode("shared.motto", false);
    CDataBaseNode* scratch = Root().FindOrCreateNode("scratch.count", false, NodeTypeNumber);
    ClearSent();

    CLogLines log;
    for (const char* text : {"Scribbled", "Scribbled again", "Scribbled once more"})
    {
        motto->GetValueAs<CStringValue>()->SetText(text);
        motto->GetValue()->NotifyChanged(false);
    }
    scratch->GetValueAs<CNumberValue>()->Set(3);
    scratch->GetValue()->NotifyChanged(false);
    EXPECT_EQ(sender.sent, std::vector<std::string>(3, "host - DATAR shared.motto"));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "Database Notice: The host keeps its own value of \"shared.motto\": the record is not "
              "this player's own");
    // The next line, ten seconds on, counts the changes it did not say, in their number.
    for (const char* count : {" (and 2 more changes)", " (and 1 more change)"})
    {
        clock.Advance(10000);
        log.lines.clear();
        for (const char* text : {"Scribbled later", "Scribbled last"})
        {
            motto->GetValueAs<CStringValue>()->SetText(text);
            motto->GetValue()->NotifyChanged(false);
        }
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0],
                  std::string("Database Notice: The host keeps its own value of \"shared.motto\": the "
                              "record is not this player's own") +
                      count);
    }

    // The host's answer: the copy shows the host's value again.
    CNetMessage answer = hostcopy::StringChange("shared.motto", "Steady");
    ASSERT_TRUE(CNodeSharingReceiver::ReceiveNode(answer, nullptr));
    EXPECT_EQ(hostcopy::TextAt("shared.motto"), "Steady");
}

namespace hostcopy
{
// A sender that counts what goes to each user instead of keeping it: the answers of a test
// below run to megabytes.
class CCountingSender : public CRecordingSender
{
public:
    std::map<const CNetUser*, int64_t> bytes;
    std::map<const CNetUser*, std::vector<std::string>> lines;
    std::map<const CNetUser*, int> copies; // DATAR of the path watched
    // Of those, what gives the player the host's copy: the announcement that puts back the one
    // its program holds, or the last piece of the whole text.
    std::map<const CNetUser*, int> putBacks;
    std::map<const CNetUser*, int> wholeCopies;
    std::string watched;

    int Send(const CNetMessage& message, CNetUser* user) override
    {
        bytes[user] += message.GetLength() + CNetMessage::kHeaderSize;
        CNetMessage copy = message;
        copy.SetReadPosition(0);
        if (message.HasCode("CHATR"))
        {
            copy.ReadString();
            copy.ReadString();
            lines[user].push_back(copy.ReadString());
        }
        else if (message.HasCode("DATAR") && copy.ReadString() == watched)
        {
            ++copies[user];
            copy.ReadBytes(1);
            copy.ReadString();
            if (copy.Remaining() == 0)
                ++putBacks[user];
            else
                wholeCopies[user] += *copy.ReadBytes(1) == 1;
        }
        return 0;
    }
    // The answers that gave the player the host's copy.
    int HostCopies(const CNetUser* user) { return putBacks[user] + wholeCopies[user]; }
    int SendToAll(const CNetMessage&) override { return 0; }
};

// A host whose game master shares a story of 300 KB (or a megabyte) with players on a few addresses,
// and a motto with lore, on an address of its own. The players' programs change the story,
// which is not theirs, with a last piece of a few bytes, again and again.
class AnswersFollowQuestions : public CAnswersTest
{
protected:
    void SetUp() override
    {
        CDataBaseTest::SetUp();
        StartAnswers(sender);
        PutStory("shared.story", 500);
        Root()
            .FindOrCreateNode("shared.motto", false, NodeTypeString)
            ->GetValueAs<CStringValue>()
            ->SetText("Steady");
        lore = Holder("lore", 0x0A000201);
        sender.watched = "shared.motto";
    }
    CNetUser* Holder(const std::string& name, uint32_t address)
    {
        CNetUser* user = ConnectedUser(name);
        user->SetAddress(address);
        sender.loggedIn.push_back(user);
        Root().FindNode("shared", false)->AddHolder(name, false, true);
        return user;
    }
    // The player's program sends the message; the host handles it as its network layer does.
    // The bytes it cost.
    int64_t Ask(CNetUser* user, CNetMessage message)
    {
        const int64_t cost = message.GetLength() + CNetMessage::kHeaderSize;
        CRefusalAnswers::CQuestion question(user, size_t(cost));
        CLogLines quiet;
        CNodeSharingReceiver::ReceiveNode(message, user);
        return cost;
    }
    static CNetMessage StoryPiece(std::string_view text = "<p>x</p>", bool final = true)
    {
        CNetMessage piece("DATAR");
        piece.WriteStdString("shared.story");
        const uint8_t head[3] = {NodeTypeFormattedText, 0, uint8_t(final ? 1 : 0)};
        piece.WriteBytes(head, 3);
        piece.WriteStdString(std::string(text));
        return piece;
    }
    // A program written to the protocol's letter sends its whole text with each change, in
    // pieces: the story as the host sent it with its first letter changed. The bytes it cost.
    int64_t AskWithWholeStory(CNetUser* user)
    {
        std::string text = Root().FindNode("shared.story", false)->GetValueAs<CFormattedTextValue>()->SerializeContent();
        text[text.find('>') + 1] = 'Z';
        const std::vector<std::string_view> pieces = CFormattedTextValue::SplitIntoChunks(text);
        int64_t cost = 0;
        for (size_t i = 0; i < pieces.size(); ++i)
            cost += Ask(user, StoryPiece(pieces[i], i + 1 == pieces.size()));
        return cost;
    }
    // Ten pump ticks a second.
    void Tick()
    {
        CRefusalAnswers::Instance().Flush();
        clock.Advance(100);
    }

    CCountingSender sender;
    CNetUser* lore = nullptr;
};
} // namespace hostcopy

using hostcopy::AnswersFollowQuestions;

// Sixteen names of one address and two of each of six others change the story once a second
// for ten seconds: what goes back to each name, each address and all players together is no
// more than four times what they sent and a small floor, and each is told its copy is not the
// host's. lore, on an address of its own, writes the motto now and then and gets the host's
// motto back every time.
TEST_F(AnswersFollowQuestions, WhatGoesBackFollowsWhatCameInPerNameAddressAndAllPlayers)
{
    std::vector<CNetUser*> names;
    for (int n = 0; n < 16; ++n)
        names.push_back(Holder("one" + std::to_string(n), 0x0A000101));
    for (int a = 0; a < 6; ++a)
        for (int n = 0; n < 2; ++n)
            names.push_back(Holder("other" + std::to_string(a) + "_" + std::to_string(n), 0x0A000102 + a));
    std::map<const CNetUser*, int64_t> in;
    int loreWrote = 0;
    constexpr int kSeconds = 10;
    for (int second = 0; second < kSeconds; ++second)
    {
        for (CNetUser* name : names)
            in[name] += Ask(name, hostcopy::AnswersFollowQuestions::StoryPiece());
        if (second % 3 == 0)
        {
            in[lore] +=
                Ask(lore, hostcopy::StringChange("shared.motto", "Scribbled " + std::to_string(second)));
            ++loreWrote;
        }
        for (int tick = 0; tick < 10; ++tick)
            Tick();
    }
    EXPECT_EQ(hostcopy::TextAt("shared.motto"), "Steady");
    // lore's motto came back after each of its writes.
    EXPECT_EQ(sender.copies[lore], loreWrote);

    auto out = [&](auto&& which)
    {
        int64_t sentBack = 0, came = 0;
        for (CNetUser* name : names)
            if (which(name))
            {
                sentBack += sender.bytes[name];
                came += in[name];
            }
        return std::pair{sentBack, came};
    };
    const int64_t k = CRefusalAnswers::kAnswerBytesPerByte;
    for (CNetUser* name : names)
        EXPECT_LE(sender.bytes[name], k * in[name] + CRefusalAnswers::kNameFloorBytes +
                                          CRefusalAnswers::kNameFloorPerSecond * kSeconds)
            << name->GetName();
    const auto [oneOut, oneIn] = out([](CNetUser* name) { return name->GetAddress() == 0x0A000101; });
    EXPECT_LE(oneOut, k * oneIn + (2 << 20)) << "one address of sixteen names";
    const auto [allOut, allIn] = out([](CNetUser*) { return true; });
    EXPECT_LE(allOut, k * allIn + CRefusalAnswers::kAllPlayersFloorBytes +
                          CRefusalAnswers::kAllPlayersFloorPerSecond * kSeconds)
        << "all players";
    // The story went back to some, and every other was told its copy is not the host's.
    int toldDiffers = 0;
    for (CNetUser* name : names)
        for (const std::string& line : sender.lines[name])
            toldDiffers +=
                line.rfind("Your copy of \"shared.story\" is not the host's: the host sends its own "
                           "again in a while, and keeps its own of what you change there.",
                           0) == 0;
    EXPECT_GE(toldDiffers, int(names.size()) / 2);
}

// Names of twenty addresses, sixteen each, change the game master's story of a megabyte once a
// second, each at its moment, and three honest holders, each on an address of its own, race the
// host on it once: each gets the host's copy within a second. So do six racing at once with
// nobody else asking.
TEST_F(AnswersFollowQuestions, HonestRacersGetTheHostsCopyWithinASecondWhoeverElseAsks)
{
    hostcopy::PutStory("shared.story", 1700);
    sender.watched = "shared.story";
    struct Case
    {
        int crowdAddresses;
        int racers;
        int raceAtSecond;
    };
    int round = 0;
    for (const Case& c : {Case{20, 3, 20}, Case{0, 6, 2}})
    {
        SCOPED_TRACE(std::to_string(c.crowdAddresses) + " addresses asking");
        CRefusalAnswers::Instance().Clear();
        ++round;
        std::vector<CNetUser*> crowd, racers;
        for (int a = 0; a < c.crowdAddresses; ++a)
            for (int n = 0; n < 16; ++n)
                crowd.push_back(Holder("crowd" + std::to_string(round) + "_" + std::to_string(a) + "_" +
                                           std::to_string(n),
                                       0x0B000000u + (uint32_t(round) << 16) + (uint32_t(a) << 8)));
        for (int r = 0; r < c.racers; ++r)
            racers.push_back(Holder("racer" + std::to_string(round) + "_" + std::to_string(r),
                                    0x0C000000u + (uint32_t(round) << 8) + uint32_t(r)));
        std::map<CNetUser*, int> tookMs;
        for (int tick = 0; tick < (c.raceAtSecond + 5) * 10; ++tick)
        {
            // Each name at its moment of the second, as a crowd's programs come.
            for (size_t n = tick % 10; n < crowd.size(); n += 10)
                Ask(crowd[n], StoryPiece());
            if (tick == c.raceAtSecond * 10)
                for (CNetUser* racer : racers)
                    Ask(racer, StoryPiece());
            Tick();
            for (CNetUser* racer : racers)
                if (!tookMs.count(racer) && sender.copies[racer] > 0)
                    tookMs[racer] = (tick + 1 - c.raceAtSecond * 10) * 100;
        }
        for (CNetUser* racer : racers)
        {
            EXPECT_TRUE(tookMs.count(racer)) << racer->GetName() << " never got the host's copy";
            if (tookMs.count(racer))
                EXPECT_LE(tookMs[racer], 1000) << racer->GetName();
        }
    }
}

// Six honest players whose programs hold the game master's story of a megabyte, as the host
// sent it to them, race the host on it three times, fifteen seconds apart: on addresses of their
// own and behind one, alone and beside names of a hundred addresses that change the story every
// three seconds without a copy of it. Three play this program, which said at login that it puts
// back what it holds: after every race each is told at once to put back the text it holds, an
// answer that costs less than its question, whatever the text's size and however often it comes.
// Three play a program written to the protocol's letter, where an announcement changes no value
// and a change sends the whole text: after every race each is sent the host's text at once, paid
// by the text it sent.
TEST_F(AnswersFollowQuestions, RacersWhoHoldTheHostsTextHaveItBackAtOnceEveryRace)
{
    hostcopy::PutStory("shared.story", 1700);
    sender.watched = "shared.story";
    CDataBaseNode* story = Root().FindNode("shared.story", false);
    struct Case
    {
        const char* what;
        int crowdAddresses;
        bool oneAddress;
    };
    constexpr int kRaceTicks[] = {20, 170, 320};
    int round = 0;
    for (const Case& c :
         {Case{"own addresses", 0, false}, Case{"one address", 0, true},
          Case{"own addresses beside a crowd", 100, false}, Case{"one address beside a crowd", 100, true}})
    {
        SCOPED_TRACE(c.what);
        CRefusalAnswers::Instance().Clear();
        ++round;
        const std::string named = std::to_string(round) + "_";
        std::vector<CNetUser*> crowd, racers;
        for (int a = 0; a < c.crowdAddresses; ++a)
            crowd.push_back(Holder("crowd" + named + std::to_string(a),
                                   0x0B000000u + (uint32_t(round) << 16) + uint32_t(a)));
        for (int r = 0; r < 6; ++r)
        {
            CNetUser* racer =
                Holder("racer" + named + std::to_string(r),
                       0x0C000000u + (uint32_t(round) << 8) + (c.oneAddress ? 0u : uint32_t(r) + 1));
            racer->SetPutsBackRefusedChanges(r % 2 == 0);
            story->ShareWithUser(racer, false);
            racers.push_back(racer);
            sender.bytes[racer] = 0;
            sender.putBacks[racer] = sender.wholeCopies[racer] = 0;
        }
        std::map<CNetUser*, int64_t> asked;
        int races = 0;
        for (int tick = 0; tick <= kRaceTicks[2]; ++tick)
        {
            for (size_t n = tick % 30; n < crowd.size(); n += 30)
                Ask(crowd[n], StoryPiece());
            const bool race =
                std::find(std::begin(kRaceTicks), std::end(kRaceTicks), tick) != std::end(kRaceTicks);
            if (race)
            {
                ++races;
                for (CNetUser* racer : racers)
                    asked[racer] += racer->PutsBackRefusedChanges() ? Ask(racer, StoryPiece()) : AskWithWholeStory(racer);
            }
            Tick();
            if (race)
                for (CNetUser* racer : racers)
                    EXPECT_EQ(sender.HostCopies(racer), races) << racer->GetName() << " at race " << races;
        }
        for (CNetUser* racer : racers)
        {
            if (racer->PutsBackRefusedChanges())
            {
                EXPECT_EQ(sender.putBacks[racer], races) << racer->GetName();
                EXPECT_LE(sender.bytes[racer], asked[racer]) << racer->GetName();
            }
            else
            {
                EXPECT_EQ(sender.wholeCopies[racer], races) << racer->GetName();
                EXPECT_EQ(sender.putBacks[racer], 0) << racer->GetName();
                EXPECT_LE(sender.bytes[racer], CRefusalAnswers::kAnswerBytesPerByte * asked[racer]) << racer->GetName();
            }
        }
    }
}

// When the floors pay one copy of the megabyte story at a time, it goes to the player refused
// least: a player refused once, then a script that met fifty refusals, before names refused a
// thousand times each that waited longer.
TEST_F(AnswersFollowQuestions, TheFloorsServeThePlayerRefusedLeastFirst)
{
    hostcopy::PutStory("shared.story", 1700);
    sender.watched = "shared.story";
    std::vector<CNetUser*> everyone;
    for (int n = 0; n < 8; ++n)
        everyone.push_back(Holder("hammer" + std::to_string(n), 0x0A000301 + n));
    for (int k = 0; k < 1000; ++k)
        for (CNetUser* hammer : everyone)
            Ask(hammer, StoryPiece());
    // The hammers take what the floors give them now.
    for (int tick = 0; tick < 20; ++tick)
        Tick();
    CNetUser* script = Holder("script", 0x0A000401);
    CNetUser* once = Holder("once", 0x0A000402);
    for (int k = 0; k < 50; ++k)
        Ask(script, StoryPiece());
    Ask(once, StoryPiece());
    everyone.push_back(script);
    everyone.push_back(once);
    std::map<CNetUser*, int> before;
    for (CNetUser* who : everyone)
        before[who] = sender.copies[who];
    std::vector<std::string> order;
    for (int tick = 0; tick < 3000 && order.size() < 3; ++tick)
    {
        Tick();
        for (CNetUser* who : everyone)
            if (sender.copies[who] > before[who])
            {
                order.push_back(who->GetName());
                before[who] = sender.copies[who];
            }
    }
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "once");
    EXPECT_EQ(order[1], "script");
    EXPECT_EQ(order[2].rfind("hammer", 0), 0u) << order[2];
}

// Four players on addresses of their own, each refused more than a person's few times, wait at
// once for the megabyte story when the all-players floor pays one more copy: it goes to the one
// refused least, whichever of them that is, and the others are told that theirs waits.
TEST_F(AnswersFollowQuestions, OfThoseWaitingAtOnceTheFloorsServeTheLeastRefused)
{
    sender.watched = "shared.story";
    std::vector<CNetUser*> before, waiting;
    for (int n = 0; n < 2; ++n)
        before.push_back(Holder("before" + std::to_string(n), 0x0A000501 + n));
    for (int n = 0; n < 4; ++n)
        waiting.push_back(Holder("waiting" + std::to_string(n), 0x0A000601 + n));
    const int refusals[] = {5, 8, 12, 20};
    for (size_t least = 0; least < waiting.size(); ++least)
    {
        SCOPED_TRACE(waiting[least]->GetName() + " refused least");
        CRefusalAnswers::Instance().Clear();
        // Nobody's program holds the story as it is now.
        hostcopy::PutStory("shared.story", 1700);
        CLogLines quiet;
        // Two copies leave the all-players floor one more above the part kept for the few
        // times refused.
        for (CNetUser* player : before)
            CNodeSharingReceiver::KeepHostCopy(player, LogNetwork, "refused", "", "shared.story");
        CRefusalAnswers::Instance().Flush();
        for (size_t n = 0; n < waiting.size(); ++n)
            for (int k = 0; k < refusals[(n + waiting.size() - least) % waiting.size()]; ++k)
                CNodeSharingReceiver::KeepHostCopy(waiting[n], LogNetwork, "refused", "", "shared.story");
        sender.wholeCopies.clear();
        sender.lines.clear();
        CRefusalAnswers::Instance().Flush();
        for (size_t n = 0; n < waiting.size(); ++n)
        {
            EXPECT_EQ(sender.wholeCopies[waiting[n]], n == least ? 1 : 0) << waiting[n]->GetName();
            EXPECT_EQ(sender.lines[waiting[n]].size(), n == least ? 0u : 1u) << waiting[n]->GetName();
        }
    }
}
