// The die box and the poll box of chat entries: totals, the dice string both ways, entries
// laid out in each mode with their boxes (a test font 8x10, die icons 32x32), payloads that
// would not fit a frame, and polls between a real host and raw players on 127.0.0.1.
#include "chat/ChatBoxSettings.h"
#include "chat/ChatDiceResults.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindow.h"
#include "chat/DieBox.h"
#include "chat/DieShape.h"
#include "chat/PollBox.h"
#include "database/DataNode.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "net/NetMessageTable.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "tests/chat/ChatFixtures.h"
#include "tests/net/NetTestHelpers.h"
#include "windows/ControlPicture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <cmath>

using namespace chattest;

namespace
{
constexpr int kIcon = 32, kMargin = 16, kTail = 4, kPollIcon = 16, kPollMargin = 4;

void PutIcon(const std::string& name, int size)
{
    auto bitmap = std::make_unique<CBitmap>();
    bitmap->Create(size, size, false, false);
    TheAssetManager().Icons().PutObject(name, std::move(bitmap));
}

// A die of the ruleset whose icon has its name.
void PutDie(const std::string& name)
{
    const std::string xml = "<die name='" + name + "'><icon>" + name + "</icon></die>";
    TiXmlDocument document;
    document.Parse(xml.c_str());
    CDataNode node(document.RootElement());
    node.BuildChildren();
    auto shape = std::make_unique<CDieShape>();
    shape->ReadDefinition(node, false, TheAssetManager().DieShapes());
    TheAssetManager().DieShapes().PutObject(name, std::move(shape));
    PutIcon(name, kIcon);
}

std::unique_ptr<CDieBox> Dice(std::vector<int> results, int modifier = 0, const char* shape = "d6")
{
    auto box = std::make_unique<CDieBox>();
    for (int result : results)
        box->AddDieWithResult(result, shape, "", false);
    box->SetModifier(modifier);
    return box;
}

class ChatBoxTest : public ChatTest
{
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        for (const char* name : {"d6", "d20", "d100"})
            PutDie(name);
        PutIcon("pollempty", kPollIcon);
        for (const char* name : {"menuhub", "equals", "crossed", "halve", "double", "negate"})
            PutIcon(name, 24);
        PutIcon("pollchecked", kPollIcon);
        DieBoxSettings& dice = TheDieBoxSettings();
        dice.margin = kMargin;
        dice.numberTailMargin = kTail;
        dice.secretDie = "d20";
        PollBoxSettings& poll = ThePollBoxSettings();
        poll.margin = kPollMargin;
        poll.emptyIcon = "pollempty";
        poll.checkedIcon = "pollchecked";
    }
    void TearDown() override
    {
        ResetDieBoxSettings();
        ResetPollBoxSettings();
        ChatTest::TearDown();
    }
};
} // namespace

TEST_F(ChatBoxTest, TotalsAndDisplayModes)
{
    struct Case
    {
        std::vector<int> results;
        int modifier, mode, total, shown;
    } cases[] = {
        {{3, 4}, 0, CDieBox::DisplayPlain, 7, 7},
        {{3, 4}, 0, CDieBox::DisplayHalve, 7, 3},
        {{-3, -4}, 0, CDieBox::DisplayHalve, -7, -3},
        {{3, 4}, 2, CDieBox::DisplayDouble, 9, 18},
        {{3, 4}, 2, CDieBox::DisplayNegate, 9, -9},
        {{}, 5, CDieBox::DisplaySum, 5, 5},
        // Results from the network are any 32-bit numbers: the sum holds to the range.
        {{INT_MAX, INT_MAX}, 0, CDieBox::DisplayDouble, INT_MAX, INT_MAX},
        {{INT_MIN}, 0, CDieBox::DisplayNegate, INT_MIN, INT_MAX},
    };
    for (const Case& c : cases)
    {
        auto box = Dice(c.results, c.modifier);
        box->SetDisplayMode(c.mode);
        EXPECT_EQ(box->GetTotal(), c.total) << c.mode;
        EXPECT_EQ(box->GetDisplayValue(), c.shown) << c.mode;
    }
}

TEST_F(ChatBoxTest, TheDiceStringTravelsBothWays)
{
    auto two = Dice({3, 5}, 2);
    two->AddDieWithResult(17, "d20", "", true);
    EXPECT_EQ(two->Encode(), "d20=17,d6=3,d6=5:2");
    auto none = Dice({}, 3);
    EXPECT_EQ(none->Encode(), ":3");
    none->SetSecret(true);
    EXPECT_EQ(none->Encode(), "?:3");
    auto unknown = Dice({4}, 0, "d7"); // no such shape: nothing added
    EXPECT_EQ(unknown->Encode(), ":0");
    // A die without a result ends the items; the last written takes ",".
    auto partial = Dice({6}, -1);
    partial->AddDie("d6", "", false);
    EXPECT_EQ(partial->Encode(), "d6=6,-1");

    struct Case
    {
        const char* text;
        std::vector<std::string> dice;
        std::vector<int> results;
        int modifier;
        bool secret;
    } cases[] = {
        {"d20=17,d6=3,d6=5:2", {"d20", "d6", "d6"}, {17, 3, 5}, 2, false},
        {"?d6=1:0", {"d6"}, {1}, 0, true},
        {":3", {}, {}, 3, false},
        {"d6=6,-1", {"d6"}, {6}, -1, false},
        // A die no shape holds has no result either: the total and the pairs of the known dice
        // stay right.
        {"d6=2,d7=5:1", {"d6"}, {2}, 1, false},
        {"d7=5,d6=2,d20=11:0", {"d6", "d20"}, {2, 11}, 0, false},
        {"d6=2=9,,x:", {"d6"}, {2}, 0, false},
        {"12", {}, {}, 12, false},
    };
    for (const Case& c : cases)
    {
        auto box = CDieBox::Decode(c.text);
        ASSERT_NE(box, nullptr) << c.text;
        EXPECT_EQ(box->Dice(), c.dice) << c.text;
        EXPECT_EQ(box->Results(), c.results) << c.text;
        EXPECT_EQ(box->Modifier(), c.modifier) << c.text;
        EXPECT_EQ(box->IsSecret(), c.secret) << c.text;
    }
    EXPECT_EQ(CDieBox::Decode(""), nullptr);
    EXPECT_EQ(CDieBox::Decode(std::string(300, 'd') + "=4:0")->Results(), std::vector<int>{});
}

// Die box sizes: 2m + icons + the number, rows when the width runs out.
TEST_F(ChatBoxTest, DieBoxesMeasureTheirIconsAndNumber)
{
    struct Case
    {
        const char* what;
        std::vector<int> results;
        int modifier, mode, width;
        bool secret;
        SIZE size;
    } cases[] = {
        {"two dice", {3, 4}, 0, 0, 300, false, {2 * kMargin + kIcon, 2 * kMargin}},
        {"a modifier", {3, 4}, 3, 0, 300, false, {2 * kMargin + kIcon + 16 + kTail, 2 * kMargin}},
        {"the sum shown", {3, 4}, 0, 1, 300, false, {2 * kMargin + kIcon + 16 + kTail, 2 * kMargin}},
        {"no dice", {}, 0, 0, 300, false, {2 * kMargin + 8, 2 * kMargin}},
        {"a secret roll", {3}, 0, 0, 300, true, {2 * kMargin + kIcon, 2 * kMargin}},
        // Ten dice in 3 * 32 pixels: rows of three, the width of three icons less one.
        {"rows",
         {1, 2, 3, 4, 5, 6, 1, 2, 3, 4},
         0,
         0,
         3 * kIcon,
         false,
         {2 * kMargin + 2 * kIcon, 2 * kMargin + 3 * kIcon}},
        {"narrower than an icon", {1, 2}, 0, 0, 10, false, {2 * kMargin, 2 * kMargin + kIcon}},
    };
    for (const Case& c : cases)
    {
        auto box = Dice(c.results, c.modifier);
        box->SetDisplayMode(c.mode);
        box->SetSecret(c.secret);
        SIZE size;
        box->Measure(size, m_graphics, c.width);
        EXPECT_EQ(size.cx, c.size.cx) << c.what;
        EXPECT_EQ(size.cy, c.size.cy) << c.what;
    }
}

// Entries of each mode as the entry box makes them, with and without boxes: height and
// where the box is drawn (its rectangle, in the picture).
TEST_F(ChatBoxTest, EntriesLayOutTheirBoxesBesideOrBelowTheText)
{
    const int kDiceWidth = 2 * kMargin + kIcon; // two d6
    struct Case
    {
        const char* mode;
        const char* text;
        const char* sender;
        int box; // 0 none, 1 two d6, 2 poll of three rows
        int height;
        RECT boxRect;
    } cases[] = {
        {"chat", "hi", "Bob", 0, kLine, {}},
        // "Bob:" and 10 pixels, "hi" and 5, then 5 more before the box.
        {"chat", "hi", "Bob", 1, 2 * kMargin, {42 + 21 + 5, 0, 42 + 21 + 5 + kDiceWidth, 2 * kMargin}},
        {"chat", "hi", "Bob (Grim)", 1, 2 * kMargin, {98 + 21 + 5, 0, 98 + 21 + 5 + kDiceWidth, 2 * kMargin}},
        // An emote has no label; a poll of three 16-pixel icons beside the text.
        {"emote",
         "Grim waves",
         "",
         2,
         kLine,
         {85 + 5, 0, 85 + 5 + 2 * kPollMargin + 3 * kPollIcon, 2 * kPollMargin}},
        // A long story text and a box: the text wraps to leave the box its room.
        {"story",
         "the night is dark and the road is long and the inn is far away",
         "",
         1,
         2 * kMargin,
         {221 + 5, 0, 221 + 5 + kDiceWidth, 2 * kMargin}},
        // A label of two lines puts the box below the row (the tallest field gets 5 more).
        {"ooc",
         "hi",
         "a very long player name (Grim)",
         1,
         3 * kLine + 5 + 2 * kMargin,
         {0, 3 * kLine + 5, kDiceWidth, 3 * kLine + 5 + 2 * kMargin}},
        // A die box alone, posted from a roll: the empty text is one line high.
        {"chat", "", "Bob", 1, 2 * kMargin, {42, 0, 42 + kDiceWidth, 2 * kMargin}},
    };
    CRecordingSender host(true);
    for (const char* name : {"ann", "bob", "cid"})
        host.users.push_back(std::make_unique<CNetUser>(name));
    SetNetSender(&host);
    for (const Case& c : cases)
    {
        CChatEntry entry(c.text, c.sender, "chatfont");
        if (c.box == 1)
            entry.SetBox(Dice({3, 4}));
        else if (c.box == 2)
            entry.SetBox(std::make_unique<CPollBox>());
        const int height = entry.Measure(m_graphics, 300);
        EXPECT_EQ(height, c.height) << c.mode << ": " << c.text;
        entry.Draw(m_graphics, RECT{0, 0, 300, height}, RECT{0, 0, 300, 400});
        if (entry.Box())
            EXPECT_EQ(entry.Box()->LayoutRect(), c.boxRect) << c.mode << ": " << c.text;
    }
}

// A dice list that would not fit a frame is refused with a notice and never sent; a list
// that fits goes whole, and the text gives way to it.
TEST_F(ChatBoxTest, DiceThatDoNotFitAFrameAreRefusedAndTheTextIsCutForThem)
{
    CChatWindow window(nullptr);
    CRecordingSender client(false);
    SetNetSender(&client);

    auto many = std::make_unique<CChatEntry>("roll", "Bob", "chatfont");
    many->SetBox(Dice(std::vector<int>(1000, 100), 0, "d100")); // "d100=100," a thousand times
    CNetMessage probe("CHATQ");
    EXPECT_FALSE(many->WritePayload(probe));
    CChatEntry::Deliver(std::move(many), &window, nullptr);
    EXPECT_TRUE(client.sent.empty());
    ASSERT_EQ(window.EntryCount(), 1u);
    EXPECT_EQ(window.EntryAt(0).Text(), "The dice of this message are too many to send.");

    auto fits = std::make_unique<CChatEntry>(std::string(9000, 'w'), "Bob", "chatfont");
    fits->SetBox(Dice(std::vector<int>(300, 100), 5, "d100"));
    const std::string dice = static_cast<CDieBox*>(fits->Box())->Encode();
    CChatEntry::Deliver(std::move(fits), &window, nullptr);
    ASSERT_EQ(client.sent.size(), 1u);
    CNetMessage& sent = client.sent[0].message;
    EXPECT_FALSE(sent.IsBad());
    EXPECT_LE(sent.GetLength(), CNetMessage::kMaxFramePayload);
    sent.SetReadPosition(0);
    auto back = CChatEntry::ReadPayload(sent, false);
    ASSERT_NE(back, nullptr);
    EXPECT_GT(back->Text().size(), 4000u);
    ASSERT_NE(back->Box(), nullptr);
    EXPECT_EQ(static_cast<CDieBox*>(back->Box())->Encode(), dice);
    EXPECT_EQ(static_cast<CDieBox*>(back->Box())->GetTotal(), 30005);
}

TEST_F(ChatBoxTest, SecretRollsStayOnTheHostAndThrowsBecomeDieBoxes)
{
    SetLocalUserName("GM");
    CChatWindow window(nullptr);
    window.ReadDefinition(nullptr, nullptr);
    CRecordingSender host(true);
    SetNetSender(&host);
    CChatDiceResults results;
    results.OnDiceLanded({{"d6", 4}, {"d20", 17}, {"gone", 3}}, nullptr);
    ASSERT_EQ(window.EntryCount(), 1u);
    const auto* box = static_cast<const CDieBox*>(window.EntryAt(0).Box());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsSecret()); // the host's roll is its own
    EXPECT_EQ(box->Dice(), (std::vector<std::string>{"d6", "d20"}));
    EXPECT_EQ(box->GetTotal(), 21);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(ChatLogEntryLine(window.EntryAt(0), 0),
              "<font color=\"#000000\">GM: </font> [2d6 = 21]<br />\n");

    CRecordingSender client(false);
    SetNetSender(&client);
    results.OnDiceLanded({{"d6", 2}}, nullptr);
    ASSERT_EQ(client.sent.size(), 1u);
    CNetMessage& sent = client.sent[0].message;
    sent.SetReadPosition(0);
    auto back = CChatEntry::ReadPayload(sent, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<CDieBox*>(back->Box())->Encode(), "d6=2:0");
}

// The host numbers polls and takes each voter from the connection; rows are capped.
TEST_F(ChatBoxTest, VotesTravelThroughTheHostUnderTheConnectionsName)
{
    using namespace nettest;
    SetLocalUserName("GM");
    CNetManager host{true};
    ASSERT_EQ(host.StartListening(0), 0);
    RegisterChatHandlers();
    CChatWindow window(nullptr);
    window.ReadDefinition(nullptr, nullptr);
    auto join = [&](const std::string& name)
    {
        auto peer = std::make_unique<RawPeer>(host.ListeningPort());
        peer->SendFrame("CONNQ", LoginPayload(name, ""));
        EXPECT_TRUE(PumpUntil([&] { return peer->Count("CONNR") == 1 && host.FindUser(name.c_str()); },
                              {&host}, {peer.get()}));
        return peer;
    };
    auto ann = join("ann");
    auto bob = join("bob");

    // ann starts a poll with her own id 77: the host gives it its own.
    PollCounter() = 5;
    ann->SendFrame("CHATQ", std::string("ann\0chatfont\0vote?\0\0\x02", 21) + std::string("\x4d\0\0\0", 4));
    ASSERT_TRUE(PumpUntil([&] { return bob->Count("CHATR") == 1; }, {&host}, {ann.get(), bob.get()}));
    const std::string relayed = bob->frames.back().payload;
    EXPECT_EQ(relayed.substr(relayed.size() - 4), std::string("\x05\0\0\0", 4));
    ASSERT_EQ(window.EntryCount(), 1u);
    const auto* poll = static_cast<const CPollBox*>(window.EntryAt(0).Box());
    ASSERT_NE(poll, nullptr);
    EXPECT_EQ(poll->Id(), 5);
    EXPECT_EQ(poll->Votes().size(), 2u);
    EXPECT_EQ(ChatLogEntryLine(window.EntryAt(0), 0),
              "<font color=\"#000000\">ann: (POLL) vote?</font><br />\n");

    // bob votes in ann's name, with a vote of 0: the host counts bob's yes.
    CNetMessage vote = PollVoteMessage("POLLQ", 5, 0, "ann");
    bob->SendFrame("POLLQ",
                   std::string(reinterpret_cast<const char*>(vote.Payload()), size_t(vote.GetLength())));
    ASSERT_TRUE(PumpUntil([&] { return ann->Count("POLLR") == 1 && bob->Count("POLLR") == 1; }, {&host},
                          {ann.get(), bob.get()}));
    EXPECT_EQ(poll->Votes().at("bob"), 1);
    EXPECT_EQ(poll->Votes().at("ann"), 0);
    EXPECT_EQ(ann->frames.back().payload, std::string("\x05\0\0\0\x01\0\0\0bob\0", 12));
    // A vote for a poll no entry holds goes nowhere.
    bob->SendFrame("POLLQ", std::string("\x09\0\0\0\x01\0\0\0bob\0", 12));
    PumpUntil([] { return false; }, {&host}, {ann.get(), bob.get()}, 200);
    EXPECT_EQ(ann->Count("POLLR"), 1);

    // A player takes the host's id and shows only the votes that come.
    CNetMessage relayedMessage("CHATR");
    relayedMessage.WriteBytes(relayed.data(), int(relayed.size()));
    relayedMessage.SetReadPosition(0);
    auto onPlayer = CChatEntry::ReadPayload(relayedMessage, false);
    ASSERT_NE(onPlayer, nullptr);
    const auto* playerPoll = static_cast<const CPollBox*>(onPlayer->Box());
    ASSERT_NE(playerPoll, nullptr);
    EXPECT_EQ(playerPoll->Id(), 5);
    EXPECT_TRUE(playerPoll->Votes().empty());

    // However many names votes bring, a poll keeps a bounded number of rows.
    CPollBox full(40);
    for (size_t i = 0; i < CPollBox::kMaxRows + 50; ++i)
        full.SetVote("user" + std::to_string(i), 1);
    EXPECT_EQ(full.Votes().size(), CPollBox::kMaxRows);
    EXPECT_EQ(PollCounter(), 41);
    CPollBox last(INT32_MAX); // a host's id may be any number: the next one wraps
    EXPECT_EQ(PollCounter(), INT32_MIN);
    for (const char* code : {"CHAT", "MESGQ", "POLLQ", "POLLR", "CHCLR"})
        CNetMessageTable::Instance().ResetHandler(code);
}

namespace
{
void Type(CChatEntryBox& box, const std::string& text)
{
    for (char c : text)
        box.OnKeyMessage(qv::kWmChar, static_cast<unsigned char>(c), 0);
}

void Key(CChatEntryBox& box, uint32_t key, bool control = false)
{
    if (control)
        qv::InputState().SetDown(qv::kVkControl, true);
    box.OnKeyMessage(qv::kWmKeyDown, key, 0);
    qv::InputState().Reset();
}

std::unique_ptr<CDragDropToken> Number(float value)
{
    auto token = std::make_unique<CDragDropToken>();
    token->SetType("number");
    token->SetNumberData(value);
    return token;
}

const CDieBox* DiceOf(const CChatEntry& entry)
{
    return entry.Box() && entry.Box()->Kind() == ChatBoxDice ? static_cast<const CDieBox*>(entry.Box())
                                                             : nullptr;
}

// The packed main-window point at the middle of a box as last drawn.
intptr_t AtBox(const CChatWindow& window, const CChatEntry& entry)
{
    const RECT& r = entry.Box()->LayoutRect();
    const POINT origin = window.GetScreenPosition();
    return qv::PackPoint(origin.x + (r.left + r.right) / 2, origin.y + (r.top + r.bottom) / 2);
}

// The chat lines among what was sent.
size_t Chats(const CRecordingSender& sender)
{
    size_t count = 0;
    for (const auto& sent : sender.sent)
        count += sent.message.CodeString() == "CHATR" || sent.message.CodeString() == "CHATQ";
    return count;
}

// The command of the menu item in that slot, as a click on it chooses it.
int Choose(CRadialMenu& menu, int slot)
{
    std::vector<int> path;
    IMouseTarget* owner = nullptr;
    return menu.OnButtonUp(POINT{}, menu.SlotOffset(slot), path, owner);
}
} // namespace

// A roll made while a line is being typed waits with that line, takes dropped numbers into
// its modifier, and goes out with the line; with an empty line it goes at once.
TEST_F(ChatBoxTest, TheEntryBoxKeepsARollForTheLineBeingTyped)
{
    SetLocalUserName("GM");
    CRecordingSender host(true);
    SetNetSender(&host);
    CChatWindow window(nullptr);
    CChatEntryBox box(nullptr);
    ASSERT_EQ(box.ReadDefinition(nullptr, nullptr), 0);
    box.SetChatWindow(&window);

    Type(box, "att");
    box.SetPendingDieBox(Dice({4}), "Attack");
    EXPECT_EQ(window.EntryCount(), 0u);
    ASSERT_NE(box.PendingDieBox(), nullptr);
    EXPECT_EQ(box.OnDrop(qv::kWmLButtonUp, 0, 0, Number(2).get()), kMouseHandled);
    box.OnDrop(qv::kWmLButtonUp, qv::kMkControl, 0, Number(5).get());
    EXPECT_EQ(box.PendingDieBox()->Modifier(), -3);
    // Numbers from scripts may be anything: the modifier stays a number of its range.
    for (float huge : {3e38f, 3e38f})
        box.OnDrop(qv::kWmLButtonUp, 0, 0, Number(huge).get());
    EXPECT_EQ(box.PendingDieBox()->Modifier(), INT_MAX);
    box.OnDrop(qv::kWmLButtonUp, 0, 0, Number(-3e38f).get()); // INT_MAX + INT_MIN
    box.OnDrop(qv::kWmLButtonUp, 0, 0, Number(std::nanf("")).get());
    EXPECT_EQ(box.PendingDieBox()->Modifier(), -1);
    box.OnDrop(qv::kWmLButtonUp, 0, 0, Number(-2).get());
    // The second line has no roll of its own; the first keeps its roll.
    Key(box, qv::kVkUp, true);
    EXPECT_EQ(box.Line(), "");
    EXPECT_EQ(box.PendingDieBox(), nullptr);
    Key(box, qv::kVkDown, true);
    EXPECT_EQ(box.Line(), "att");
    ASSERT_NE(box.PendingDieBox(), nullptr);

    Key(box, qv::kVkReturn);
    ASSERT_EQ(window.EntryCount(), 1u);
    EXPECT_EQ(window.EntryAt(0).Text(), "att");
    ASSERT_NE(DiceOf(window.EntryAt(0)), nullptr);
    EXPECT_EQ(DiceOf(window.EntryAt(0))->GetTotal(), 1);
    EXPECT_EQ(box.PendingDieBox(), nullptr);
    EXPECT_EQ(Chats(host), 1u);

    // An empty line: the roll is posted at once under its description.
    box.SetPendingDieBox(Dice({6}, 1), "Damage");
    ASSERT_EQ(window.EntryCount(), 2u);
    EXPECT_EQ(window.EntryAt(1).Text(), "Damage");
    EXPECT_EQ(window.EntryAt(1).Label(), "GM:");
    EXPECT_EQ(window.EntryAt(1).FontName(), "systemfont");
    EXPECT_EQ(DiceOf(window.EntryAt(1))->GetTotal(), 7);
    EXPECT_EQ(box.History().size(), 1u); // only the typed line

    // Escape throws the waiting roll away with the line.
    Type(box, "x");
    box.SetPendingDieBox(Dice({2}), "");
    box.OnKeyMessage(qv::kWmChar, 0x1B, 0);
    EXPECT_EQ(box.PendingDieBox(), nullptr);
    EXPECT_EQ(window.EntryCount(), 2u);

    // Dropped text is typed in at the cursor unless the line would grow too long.
    Type(box, "ab");
    auto text = std::make_unique<CDragDropToken>();
    text->SetType("string");
    text->SetStringData("cd");
    box.OnDrop(qv::kWmLButtonUp, 0, 0, text.get());
    EXPECT_EQ(box.Line(), "abcd");
    text->SetStringData(std::string(CChatEntryBox::kMaxLine - 3, 'z').c_str());
    box.OnDrop(qv::kWmLButtonUp, 0, 0, text.get());
    EXPECT_EQ(box.Line(), "abcd");
    SetLocalUserName("");
}

// A die box in the chat: its menu changes how its total shows here, its total is dragged
// out as a number (let go on the chat it becomes a new roll), and the host reveals a secret.
TEST_F(ChatBoxTest, DieBoxesInTheChatHaveAMenuAndTheirTotalsAreDragged)
{
    SetLocalUserName("GM");
    CRecordingSender host(true);
    SetNetSender(&host);
    CChatWindow window(nullptr);
    ASSERT_EQ(window.ReadDefinition(nullptr, nullptr), 0);
    CChatEntryBox entryBox(nullptr);
    ASSERT_EQ(entryBox.ReadDefinition(nullptr, nullptr), 0);
    entryBox.SetChatWindow(&window);
    window.rect = RECT{0, 0, 300, 200};
    window.OnBoundsChanged(0);
    auto roll = std::make_unique<CChatEntry>("Attack", "Bob", "chatfont");
    roll->SetBox(Dice({3, 4}));
    window.AddEntry(std::move(roll), false);
    window.AddEntry(std::make_unique<CChatEntry>("a line", "Ann", "chatfont"), false);
    CGraphics screen(kWidth, kHeight);
    auto draw = [&]
    {
        screen.BeginDraw();
        window.Draw(screen, nullptr);
        screen.EndDraw();
    };
    draw();
    const CChatEntry& entry = window.EntryAt(0);
    const intptr_t atBox = AtBox(window, entry);
    EXPECT_EQ(window.HitBox(atBox), &entry);
    EXPECT_EQ(window.HitBox(qv::PackPoint(299, 5)), nullptr);

    const POINT at = UnpackPoint(atBox);
    MouseCursor().SetPointerPosition(at.x, at.y);
    auto menu = window.BuildRadialMenu();
    ASSERT_NE(menu, nullptr);
    window.OnMenuCommand(Choose(*menu, 3)); // "Halve value"
    EXPECT_EQ(DiceOf(entry)->GetDisplayValue(), 3);
    EXPECT_EQ(window.MenuTarget(), nullptr);
    draw();
    menu = window.BuildRadialMenu();
    window.OnMenuCommand(Choose(*menu, 1)); // "Reset", offered now that the total shows halved
    EXPECT_EQ(DiceOf(entry)->DisplayMode(), CDieBox::DisplayPlain);
    menu = window.BuildRadialMenu();
    window.OnMenuCommand(Choose(*menu, 3));
    EXPECT_EQ(Chats(host), 0u); // display modes are this machine's own

    // The halved total dragged out and let go on the chat: a roll of modifier 3 is posted.
    EXPECT_EQ(window.OnDrag(qv::kWmMouseMove, qv::kMkLButton, atBox, atBox), kMouseHandled);
    ASSERT_NE(MouseCursor().GetDragData(), nullptr);
    EXPECT_EQ(MouseCursor().GetDragData()->GetNumberData(false), 3.0f);
    EXPECT_EQ(MouseCursor().GetDragData()->GetDescription(), "Attack");
    window.OnDrag(qv::kWmLButtonUp, 0, atBox, qv::PackPoint(150, 100));
    MouseCursor().ClearDragData();
    ASSERT_EQ(window.EntryCount(), 3u);
    EXPECT_EQ(window.EntryAt(2).Text(), "Attack");
    EXPECT_EQ(DiceOf(window.EntryAt(2))->Modifier(), 3);
    // A number dropped with Ctrl held goes in negated.
    window.OnDrop(qv::kWmLButtonUp, qv::kMkControl, qv::PackPoint(150, 100), Number(4).get());
    EXPECT_EQ(DiceOf(window.EntryAt(3))->Modifier(), -4);

    // The host's secret roll: a middle click posts its total for everybody.
    auto secret = std::make_unique<CChatEntry>("Ambush", "", "chatfont");
    auto hidden = Dice({5, 6});
    hidden->SetSecret(true);
    secret->SetBox(std::move(hidden));
    window.AddEntry(std::move(secret), false);
    draw();
    const size_t before = Chats(host);
    window.OnMouseButton(520, 0, AtBox(window, window.EntryAt(4)));
    ASSERT_EQ(window.EntryCount(), 6u);
    EXPECT_EQ(DiceOf(window.EntryAt(5))->Modifier(), 11);
    EXPECT_FALSE(DiceOf(window.EntryAt(5))->IsSecret());
    EXPECT_EQ(Chats(host), before + 1);

    // A player cannot take the total of the host's secret roll; a string drop is the host's.
    CRecordingSender client(false);
    SetNetSender(&client);
    draw();
    EXPECT_EQ(window.OnDrag(qv::kWmMouseMove, qv::kMkLButton, AtBox(window, window.EntryAt(4)),
                            AtBox(window, window.EntryAt(4))),
              kMouseNotHandled);
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    window.OnDrag(qv::kWmLButtonUp, 0, 0, 0);
    auto text = std::make_unique<CDragDropToken>();
    text->SetType("string");
    text->SetStringData("read aloud");
    EXPECT_EQ(window.OnDrop(qv::kWmLButtonUp, 0, 0, text.get()), kMouseNotHandled);
    SetNetSender(&host);
    EXPECT_EQ(window.OnDrop(qv::kWmLButtonUp, 0, 0, text.get()), kMouseHandled);
    EXPECT_EQ(window.EntryAt(window.EntryCount() - 1).Text(), "read aloud");
    EXPECT_EQ(window.EntryAt(window.EntryCount() - 1).FontName(), "narratorfont");
    SetLocalUserName("");
}
