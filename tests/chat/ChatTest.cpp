// Chat entries, their payload and delivery, the chat window's list and scrolling, and the
// chat log's lines, with a font whose every character is 8 pixels wide and 10 high.
#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatLog.h"
#include "chat/ChatMessages.h"
#include "chat/ChatRelayRate.h"
#include "chat/ChatWindow.h"
#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "net/RefusalAnswers.h"
#include "platform/Clock.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "tests/chat/ChatFixtures.h"
#include "tests/net/SourcePeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace chattest;

TEST_F(ChatTest, WrappedTextBreaksAtBlanksAndAlwaysMakesProgress)
{
    struct Case
    {
        const char* text;
        int width, lines, cx, cy;
    } cases[] = {
        {"", 100, 0, 0, 0},
        {"hello", 0, 0, 0, 0},
        {"hello", 100, 1, 40, kLine},
        {"hello world", 64, 2, 64, 2 * kLine},     // breaks at the blank, which the next line skips
        {"abcdefghij", 40, 2, 40, 2 * kLine},      // no blank: what fits
        {"abc", 3, 3, 3, 3 * kLine},               // not one character fits: one per line
        {"a   b", 16, 2, 16, 2 * kLine},           // blanks at the start of a line are skipped
    };
    for (const Case& c : cases)
    {
        SIZE size;
        EXPECT_EQ(MeasureWrappedText(c.text, size, m_graphics, c.width), c.lines) << c.text << " at " << c.width;
        EXPECT_EQ(size.cx, c.cx) << c.text;
        EXPECT_EQ(size.cy, c.cy) << c.text;
    }
}

TEST_F(ChatTest, EntriesMeasureLabelAndTextSideBySide)
{
    struct Case
    {
        const char* text;
        const char* sender;
        int width, height;
    } cases[] = {
        {"hi", "", 200, kLine},
        {"", "", 200, kLine},                       // an empty text is one line high
        {"hi", "Bob", 200, kLine},                  // "Bob:" beside the text
        {"one two three four five six", "Bob", 200, 2 * kLine},
        {"one two", "a very long name indeed", 200, 3 * kLine}, // the label wraps in half the width
    };
    for (const Case& c : cases)
    {
        CChatEntry entry(c.text, c.sender, "chatfont");
        EXPECT_EQ(entry.Measure(m_graphics, c.width), c.height) << c.text << " / " << c.sender;
    }
}

TEST_F(ChatTest, SenderAndMoodMakeTheLabelAndTravelWithoutTheColon)
{
    CChatEntry plain("x", "Bob", "chatfont");
    EXPECT_EQ(plain.Label(), "Bob:");
    CChatEntry colon("x", "Bob:", "chatfont");
    EXPECT_EQ(colon.Sender(), "Bob:"); // "Bob::" loses only its last colon
    CIdentity identity;
    identity.label = "Grim";
    identity.mood = "angry";
    CChatEntry spoken("x", identity);
    EXPECT_EQ(spoken.Label(), "Grim (angry):");
    EXPECT_EQ(spoken.Font(), m_font);

    CNetMessage message("CHATQ");
    spoken.WritePayload(message);
    auto fields = ReadStrings(message, 4);
    EXPECT_EQ(fields[0], "Grim (angry)");
    EXPECT_EQ(fields[1], "chatfont");
    EXPECT_EQ(fields[2], "x");
    EXPECT_EQ(fields[3], "");
    EXPECT_EQ(message.GetLength(), 13 + 9 + 2 + 1 + 1);
    EXPECT_EQ(message.Payload()[message.GetLength() - 1], 0); // no box

    // Long senders, fonts and icons from scripts or the network are cut to their fields.
    CChatEntry longOne("x", std::string(500, 's'), std::string(500, 'f'));
    longOne.SetIcon(std::string(500, 'i'));
    EXPECT_EQ(longOne.Label().size(), CChatEntry::kMaxLabel);
    EXPECT_EQ(longOne.FontName().size(), CChatEntry::kMaxFontName);
    EXPECT_EQ(longOne.IconName().size(), CChatEntry::kMaxIconName);
}

TEST_F(ChatTest, ALongTextIsCutSoTheFrameFits)
{
    for (size_t length : {size_t(8000), size_t(8183), size_t(10000), size_t(100000)})
    {
        CChatEntry entry(std::string(length, 'w'), "Bob", "chatfont");
        entry.SetIcon("someicon");
        CNetMessage message("CHATQ");
        entry.WritePayload(message);
        EXPECT_FALSE(message.IsBad()) << length;
        EXPECT_LE(message.GetLength(), CNetMessage::kMaxFramePayload) << length;
        auto fields = ReadStrings(message, 4);
        EXPECT_EQ(fields[3], "someicon");
        EXPECT_EQ(fields[2], std::string(fields[2].size(), 'w'));
        EXPECT_GT(fields[2].size(), size_t(7000));
    }
}

TEST_F(ChatTest, DeliveryShowsAndSendsAsTheModeAsks)
{
    CChatWindow window(nullptr);
    EXPECT_EQ(CChatEntry::Deliver(std::make_unique<CChatEntry>("x", "", "chatfont"), nullptr, nullptr), -1);

    SetChatLocalMode(true);
    CRecordingSender local(false);
    SetNetSender(&local);
    CChatEntry::Deliver(std::make_unique<CChatEntry>("alone", "Me", "chatfont"), &window, nullptr);
    EXPECT_EQ(window.EntryCount(), 1u);
    EXPECT_TRUE(local.sent.empty());
    SetChatLocalMode(false);

    CRecordingSender client(false);
    SetNetSender(&client);
    CChatEntry::Deliver(std::make_unique<CChatEntry>("to all", "Me", "chatfont"), &window, nullptr);
    std::set<std::string> names{"ann", "bob"};
    CChatEntry::Deliver(std::make_unique<CChatEntry>("psst", "Me", "chatfont"), &window, &names);
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(client.sent[0].to, "host");
    EXPECT_EQ(client.sent[0].message.CodeString(), "CHATQ");
    EXPECT_EQ(client.sent[1].to, "host"); // one whisper, to the host only
    EXPECT_EQ(client.sent[1].message.CodeString(), "MESGQ");
    EXPECT_EQ(window.EntryCount(), 1u); // the host's CHATR brings it back

    CRecordingSender host(true);
    for (const char* name : {"ann", "bob", "cid"})
        host.users.push_back(std::make_unique<CNetUser>(name));
    SetNetSender(&host);
    CChatEntry::Deliver(std::make_unique<CChatEntry>("hello", "", "chatfont"), &window, nullptr);
    EXPECT_EQ(window.EntryCount(), 2u);
    CChatEntry::Deliver(std::make_unique<CChatEntry>("secret", "", "chatfont"), &window, &names);
    EXPECT_EQ(window.EntryCount(), 2u); // a host's whisper is not shown on the host
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[0].to, "all");
    EXPECT_EQ(host.sent[0].message.CodeString(), "CHATR");
    EXPECT_EQ(host.sent[1].to, "ann");
    EXPECT_EQ(host.sent[2].to, "bob");
}

TEST_F(ChatTest, TheWindowKeepsFiftyEntriesAndAScrolledViewStays)
{
    CChatWindow window(nullptr);
    for (int i = 0; i < 51; ++i)
        window.AddEntry(std::make_unique<CChatEntry>(std::to_string(i), "", "chatfont"), false);
    ASSERT_EQ(window.EntryCount(), CChatWindow::kEntryLimit);
    EXPECT_EQ(window.EntryAt(0).Text(), "1");
    EXPECT_EQ(window.EntryAt(49).Text(), "50");

    auto add = [&](const char* text)
    { window.AddEntry(std::make_unique<CChatEntry>(text, "", "chatfont"), false); };
    add("51");
    EXPECT_EQ(window.BottomEntry()->Text(), "51"); // the newest view follows
    window.OnMouseWheel(1, 0);                      // the first notch holds the newest entry
    EXPECT_EQ(window.BottomEntry()->Text(), "51");
    add("52");
    EXPECT_EQ(window.BottomEntry()->Text(), "51"); // ...and the view stays on it
    window.ScrollPage(true);
    EXPECT_EQ(window.BottomEntry()->Text(), "46");
    for (int i = 0; i < 100; ++i)
        window.OnMouseWheel(1, 0);
    EXPECT_EQ(window.BottomEntry()->Text(), "3"); // the oldest
    add("53");                                     // the oldest goes: the next one is at the bottom
    EXPECT_EQ(window.BottomEntry()->Text(), "4");
    for (int i = 0; i < 100; ++i)
        window.OnMouseWheel(-1, 0);
    add("54");
    EXPECT_EQ(window.BottomEntry()->Text(), "54");
}

TEST_F(ChatTest, TheLogEscapesTextAndMasksColours)
{
    CChatEntry hostile("<script>alert('x')</script> & \"q\"\x01\x1b\n\r\x7f" "end", "<b>Eve</b>", "chatfont");
    const std::string line = ChatLogEntryLine(hostile, 0xFF123456);
    EXPECT_EQ(line, "<font color=\"#123456\">&lt;b&gt;Eve&lt;/b&gt;: &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; "
                    "&amp; &quot;q&quot;     end</font><br />\n");

    const std::string path = FreshChatLog("chatlog-test");
    CChatWindow window(nullptr);
    window.SetLogging(true);
    window.AddEntry(std::make_unique<CChatEntry>("a < b", "Ann", "chatfont"), false);
    window.AddEntry(std::make_unique<CChatEntry>("notice", "", "systemfont"), false);
    window.AddEntry(std::make_unique<CChatEntry>("odd", "", "nofont"), false);
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string log = all.str();
    EXPECT_EQ(log.find("<br />\n<b>Chat log started at "), 0u);
    EXPECT_NE(log.find("</b><br/>\n<br />\n<font color=\"#123456\">Ann: a &lt; b</font><br />\n"
                       "<font color=\"#000080\">notice</font><br />\n"
                       "<font color=\"#000000\">odd</font><br />\n"),
              std::string::npos)
        << log;
}

namespace
{
// Types the text into the box as characters and presses Enter with the keys held.
void TypeAndSend(CChatEntryBox& box, const std::string& text, std::initializer_list<uint32_t> held = {})
{
    for (char c : text)
        box.OnKeyMessage(qv::kWmChar, static_cast<unsigned char>(c), 0);
    for (uint32_t key : held)
        qv::InputState().SetDown(key, true);
    box.OnKeyMessage(qv::kWmKeyDown, qv::kVkReturn, 0);
    qv::InputState().Reset();
}
} // namespace

TEST_F(ChatTest, TheEntryBoxPicksTheModeFromTheKeysHeldAtEnter)
{
    CChatWindow window(nullptr);
    CChatEntryBox box(nullptr);
    box.SetChatWindow(&window);
    SetLocalUserName("alice");
    CRecordingSender client(false);
    SetNetSender(&client);
    struct Case
    {
        std::initializer_list<uint32_t> held;
        const char* font;
    } cases[] = {
        {{}, "oocfont"},                                    // no identity: everything out of character
        {{qv::kVkMenu}, "oocfont"},
        {{qv::kVkControl}, "oocfont"},
    };
    for (const Case& c : cases)
        TypeAndSend(box, "line", c.held);
    std::vector<CNetMessage> lines;
    std::vector<std::string> states;
    for (auto& sent : client.sent)
        if (sent.message.CodeString() == "CHATQ")
            lines.push_back(sent.message);
        else
            states.push_back(sent.message.CodeString());
    // The typing state goes to the host at the first key of each line and back at the send.
    EXPECT_EQ(states, std::vector<std::string>(6, "CHINQ"));
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        auto fields = ReadStrings(lines[i], 3);
        EXPECT_EQ(fields[0], "alice");
        EXPECT_EQ(fields[1], cases[i].font);
        EXPECT_EQ(fields[2], "line");
    }
    EXPECT_EQ(box.Line(), "");
    EXPECT_FALSE(box.IsTyping());
    SetLocalUserName("");
}

TEST_F(ChatTest, TheEntryBoxKeepsTenLinesOfHistoryAndASecondLine)
{
    CChatWindow window(nullptr);
    CChatEntryBox box(nullptr);
    box.SetChatWindow(&window);
    SetChatLocalMode(true); // shown, not sent
    for (int i = 0; i < 11; ++i)
        box.DeliverTyped(std::to_string(i), "", "", "chatfont", "", "chat");
    EXPECT_EQ(window.EntryCount(), 11u);
    SetChatLocalMode(false);
    CRecordingSender client(false);
    SetNetSender(&client);
    for (int i = 0; i < 11; ++i)
        TypeAndSend(box, "line " + std::to_string(i));
    ASSERT_EQ(box.History().size(), CChatEntryBox::kHistory);
    EXPECT_EQ(box.History().front(), "line 1");

    auto key = [&](uint32_t vk) { box.OnKeyMessage(qv::kWmKeyDown, vk, 0); };
    key(qv::kVkUp);
    EXPECT_EQ(box.Line(), "line 10");
    key(qv::kVkUp);
    EXPECT_EQ(box.Line(), "line 9");
    key(qv::kVkDown);
    key(qv::kVkDown);
    EXPECT_EQ(box.Line(), ""); // past the newest: an empty line
    key(qv::kVkDown);
    EXPECT_EQ(box.Line(), "");

    for (char c : std::string("draft"))
        box.OnKeyMessage(qv::kWmChar, static_cast<unsigned char>(c), 0);
    EXPECT_TRUE(box.IsTyping());
    qv::InputState().SetDown(qv::kVkControl, true);
    key(qv::kVkUp);
    EXPECT_EQ(box.Line(), "");
    key(qv::kVkDown);
    qv::InputState().Reset();
    EXPECT_EQ(box.Line(), "draft");
    box.OnKeyMessage(qv::kWmChar, 0x1B, 0); // Escape empties the line
    EXPECT_EQ(box.Line(), "");
    EXPECT_FALSE(box.IsTyping());

    // A line set by a script is cut to the line buffer.
    box.SetText(std::string(5000, 'x').c_str(), false);
    EXPECT_EQ(box.Line().size(), CChatEntryBox::kMaxLine);
}

TEST_F(ChatTest, TheWindowsPictureFollowsTheControlsSize)
{
    CChatWindow window(nullptr);
    window.AddEntry(std::make_unique<CChatEntry>("hello", "Ann", "chatfont"), false);
    CGraphics screen(kWidth, kHeight);
    for (const RECT& bounds : {RECT{0, 0, 120, 60}, RECT{0, 0, 200, 90}, RECT{10, 10, 60, 40}})
    {
        window.rect = bounds;
        window.OnBoundsChanged(0);
        screen.BeginDraw();
        window.Draw(screen, nullptr);
        screen.EndDraw();
        ASSERT_NE(window.Picture(), nullptr);
        EXPECT_EQ(window.Picture()->GetWidth(), bounds.Width());
        EXPECT_EQ(window.Picture()->GetHeight(), bounds.Height());
    }
}

TEST_F(ChatTest, TheHostsMenuPostsIndicatorsClearsTheChatAndTogglesTheLog)
{
    CChatWindow window(nullptr);
    CRecordingSender client(false);
    SetNetSender(&client);
    EXPECT_EQ(window.BuildRadialMenu(), nullptr); // a player gets no menu

    CRecordingSender host(true);
    SetNetSender(&host);
    std::unique_ptr<CRadialMenu> menu = window.BuildRadialMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Label(0), "Clear");
    EXPECT_EQ(menu->Label(4), "Start chat log");

    window.OnMenuCommand(2); // the halt indicator, with the bell
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].message.CodeString(), "CHATR");
    EXPECT_EQ(ReadStrings(host.sent[0].message, 4)[3], "indicator_stop");
    EXPECT_EQ(host.sent[1].message.CodeString(), "BELLR");
    EXPECT_EQ(window.EntryCount(), 1u);

    window.OnMenuCommand(3);
    EXPECT_EQ(host.sent.back().message.CodeString(), "CHCLR");
    EXPECT_EQ(host.sent.back().message.GetLength(), 0);
    EXPECT_EQ(window.EntryCount(), 0u);

    window.OnMenuCommand(4);
    EXPECT_TRUE(window.IsLogging());
    EXPECT_EQ(window.BuildRadialMenu()->Label(4), "Stop chat log");
    window.OnMenuCommand(4);
    EXPECT_FALSE(window.IsLogging());
}

// One address's chat is held to a rate far above what people type: the lines of a flood from its
// names are refused, never shown, relayed or logged, while other addresses' lines pass.
TEST_F(ChatTest, TheHostHoldsEachAddressToAChatRate)
{
    qv::CFakeClock clock;
    clock.Set(5000000);
    qv::SetClock(&clock);
    CNetManager host(true);
    RegisterChatHandlers();
    CChatWindow window(nullptr);
    window.ReadDefinition(nullptr, nullptr);
    auto player = [](const std::string& name, uint32_t address)
    {
        CNetUser* user = FindOrAddKnownUser(name);
        user->SetAddress(address);
        return user;
    };
    CNetUser* ann = player("rate_ann", 0x0D000001);
    CNetUser* annAgain = player("rate_ann2", 0x0D000001);
    CNetUser* bob = player("rate_bob", 0x0D000002);
    const std::string text(4000, 'w');
    // Whether the host took a line from the user: it shows it.
    auto say = [&](CNetUser* from)
    {
        CNetMessage message("CHATQ");
        CChatEntry(text, from->GetName(), "chatfont").WritePayload(message);
        window.Clear();
        host.Dispatch(message, nullptr, from);
        return window.EntryCount() == 1;
    };
    const int64_t lineCost = int64_t(text.size()) + 30 + kChatLineBytes;

    // A long line every two seconds for a minute is all taken.
    for (int n = 0; n < 30; ++n, clock.Advance(2000))
        EXPECT_TRUE(say(ann)) << n;
    // A flood from two names of one address is cut at the burst, and another address speaks on.
    clock.Advance(60000);
    int taken = 0;
    for (int n = 0; n < 100; ++n)
        taken += say(n % 2 ? ann : annAgain);
    EXPECT_GE(taken, kChatBurstBytes / lineCost - 1);
    EXPECT_LE(taken, kChatBurstBytes / lineCost + 1);
    EXPECT_TRUE(say(bob));
    // Ten seconds later the address's names have ten seconds' worth again.
    clock.Advance(10000);
    taken = 0;
    for (int n = 0; n < 100; ++n)
        taken += say(n % 2 ? ann : annAgain);
    EXPECT_LE(taken, 10 * kChatBytesPerSecond / lineCost + 1);
    EXPECT_GE(taken, 10 * kChatBytesPerSecond / lineCost - 1);
    qv::SetClock(nullptr);
}

namespace
{
// The chat handlers, each line they handle counted: a flood's lines are sent a step of time at a
// time, and the next step waits until the host has taken or refused them all.
class CCountedChat
{
public:
    CCountedChat()
    {
        RegisterChatHandlers();
        NetMessageHandler chat = CNetMessageTable::Instance().Find("CHATQ")->handler;
        RegisterNetMessageHandler("CHAT",
                                  [this, chat](NetIncoming& in)
                                  {
                                      ++handled;
                                      return chat(in);
                                  });
    }
    ~CCountedChat() { RegisterChatHandlers(); }
    int handled = 0;
};

struct SFakeTime
{
    explicit SFakeTime(uint64_t at)
    {
        clock.Set(at);
        qv::SetClock(&clock);
    }
    ~SFakeTime() { qv::SetClock(nullptr); }
    qv::CFakeClock clock;
};

// A host with its chat window and chat log, on a clock of its own, and players on connections
// from loopback addresses (every 127.0.x.y is this machine).
class CChatCrowd
{
public:
    CChatCrowd(uint64_t at, const std::string& logFolder) : m_time(at), logPath(FreshChatLog(logFolder))
    {
        window.ReadDefinition(nullptr, nullptr);
    }
    ~CChatCrowd() { SetChatLogPath(""); }

    qv::CFakeClock& Clock() { return m_time.clock; }
    void Step()
    {
        host.Pump();
        for (auto& peer : peers)
            peer->Step();
    }
    // Logs in a player from the source address. The logins go in groups, so that they never fill
    // the host's table of those waiting.
    nettest::SourcePeer* Join(const std::string& name, const std::string& source)
    {
        peers.push_back(std::make_unique<nettest::SourcePeer>(source, host.ListeningPort()));
        peers.back()->SendFrame("CONNQ", nettest::LoginPayload(name, ""));
        if (peers.size() % 50 == 0)
            EXPECT_TRUE(AllLoggedIn());
        return peers.back().get();
    }
    bool AllLoggedIn()
    {
        return nettest::Until([&] { return host.LoggedInUsers().size() == peers.size(); }, [&] { Step(); });
    }
    // Sends the lines, waits until the host has taken or refused them all, and lets the time pass.
    bool Say(const std::vector<std::pair<nettest::SourcePeer*, std::string>>& lines, uint64_t thenMs)
    {
        for (const auto& [peer, bytes] : lines)
            peer->Send(bytes);
        m_sent += int(lines.size());
        const bool handled = nettest::Until([&] { return counted.handled == m_sent; }, [&] { Step(); });
        Clock().Advance(thenMs);
        return handled;
    }
    // A player's chat line as its program sends it.
    static std::string Line(const std::string& sender, const std::string& text)
    {
        CNetMessage message("CHATQ");
        CChatEntry(text, sender, "chatfont").WritePayload(message);
        return nettest::FrameBytes(
            "CHATQ", std::string(reinterpret_cast<const char*>(message.Payload()), size_t(message.GetLength())));
    }
    // The players' lines relayed to the peer that hold the text (not the host's own lines, which
    // have no sender).
    static int Heard(const nettest::SourcePeer* peer, const std::string& text)
    {
        int n = 0;
        for (const nettest::Frame& frame : peer->frames)
            n += frame.code == "CHATR" && frame.payload.rfind(std::string(1, '\0'), 0) != 0 &&
                 frame.payload.find(text) != std::string::npos;
        return n;
    }

private:
    SFakeTime m_time;

public:
    const std::string logPath;
    CNetManager host{true};
    CCountedChat counted;
    CChatWindow window{nullptr};
    std::vector<std::unique_ptr<nettest::SourcePeer>> peers;

private:
    int m_sent = 0;
};
} // namespace

// A dozen players behind one router chat and roll, one pastes a long text: every line is
// taken. Then fifty addresses each send chat just under their own rate: all players' chat
// together keeps to its rate, so that what every reader gets and the chat log grow by no more
// than it allows, nobody is let go, and a player who says a line now and then, from an address
// that sends little, is heard every time.
TEST_F(ChatTest, ChatFromManyAddressesKeepsToOneRateAndAQuietPlayerIsAlwaysHeard)
{
    using nettest::Frame;
    using nettest::SourcePeer;
    CChatCrowd crowd(7000000, "chatflood-test");
    ASSERT_EQ(crowd.host.StartListening(0), 0);
    std::vector<SourcePeer*> club, flood;
    for (int n = 0; n < 12; ++n)
        club.push_back(crowd.Join("club" + std::to_string(n), "127.0.0.3"));
    SourcePeer* quiet = crowd.Join("quiet", "127.0.0.2");
    for (int a = 0; a < 50; ++a)
        flood.push_back(crowd.Join("flood" + std::to_string(a), "127.0.1." + std::to_string(a + 1)));
    ASSERT_TRUE(crowd.AllLoggedIn());
    const std::string& logPath = crowd.logPath;
    auto step = [&] { crowd.Step(); };
    auto line = &CChatCrowd::Line;
    auto heard = &CChatCrowd::Heard;
    auto chatBytes = [](const SourcePeer* peer)
    {
        int64_t bytes = 0;
        for (const Frame& frame : peer->frames)
            bytes += frame.code == "CHATR" ? int64_t(frame.payload.size()) : 0;
        return bytes;
    };
    auto say = [&](const std::vector<std::pair<SourcePeer*, std::string>>& lines, uint64_t thenMs)
    { return crowd.Say(lines, thenMs); };

    // A minute of the dozen: each says a line and rolls every ten seconds; one pastes a page.
    for (int second = 0; second < 60; ++second)
    {
        std::vector<std::pair<SourcePeer*, std::string>> lines;
        for (int n = 0; n < 12; ++n)
            if ((second + n) % 10 == 0)
            {
                const std::string who = "club" + std::to_string(n);
                lines.push_back({club[n], line(who, who + " says something at " + std::to_string(second))});
                lines.push_back({club[n], line(who, who + " rolls 1d20+3 = 17 at " + std::to_string(second))});
            }
        if (second == 30)
            lines.push_back({club[5], line("club5", "club5 pastes " + std::string(4000, 'p'))});
        ASSERT_TRUE(say(lines, 1000)) << second;
    }
    auto clubHeardAll = [&]
    {
        for (int n = 0; n < 12; ++n)
        {
            const std::string who = "club" + std::to_string(n);
            if (heard(club[n], who + " says something") != 6 || heard(club[n], who + " rolls") != 6)
                return false;
        }
        return heard(club[0], "club5 pastes") == 1;
    };
    EXPECT_TRUE(nettest::Until(clubHeardAll, step));

    // Twenty seconds of the flood, six lines a second from each address, just under its rate;
    // the quiet player says a line every three seconds.
    const std::string floodLine = line("flood", std::string(1000, 'f'));
    const int64_t floodCost = int64_t(floodLine.size()) - CNetMessage::kHeaderSize + kChatLineBytes;
    ASSERT_LT(6 * floodCost, kChatBytesPerSecond);
    ASSERT_GT(7 * floodCost, kChatBytesPerSecond);
    const int64_t before = chatBytes(quiet);
    const uintmax_t logBefore = std::filesystem::file_size(logPath);
    constexpr int kSeconds = 20, kStepsPerSecond = 6;
    int quietSaid = 0;
    for (int n = 0; n < kSeconds * kStepsPerSecond; ++n)
    {
        std::vector<std::pair<SourcePeer*, std::string>> lines;
        for (SourcePeer* peer : flood)
            lines.push_back({peer, floodLine});
        if (n % (3 * kStepsPerSecond) == 0)
            lines.push_back({quiet, line("quiet", "my turn " + std::to_string(quietSaid++))});
        ASSERT_TRUE(say(lines, 1000 / kStepsPerSecond)) << n;
    }
    EXPECT_TRUE(nettest::Until([&] { return heard(quiet, "my turn") == quietSaid; }, step));
    // What relaying all players' chat may cost in that time, and two windows' worth at once, in
    // the bytes of lines that each go to the least number of players a line is counted for.
    const int64_t allowed = (2 * kChatRelayBytesPerSecond * kSeconds +
                             2 * kChatRelayBytesPerSecond * int64_t(kChatRelayWindowMs) / 1000) /
                            kChatLeastRecipients;
    EXPECT_LE(chatBytes(quiet) - before, allowed);
    EXPECT_LE(int64_t(std::filesystem::file_size(logPath) - logBefore), allowed);
    // A line beyond an address's share is no offence: nobody was let go.
    EXPECT_EQ(crowd.host.LoggedInUsers().size(), crowd.peers.size());
}

// A hundred and fifty addresses each say a long line every 2.2 seconds, far more than relaying
// to all of them may cost: what each reader gets is priced by the players it goes to, every line
// of bob's, a person on an address of his own, is relayed or its refusal told, and a player who
// says far more than its share reads at once in a line from the host which of its lines, and its
// roll, did not go out and why.
TEST_F(ChatTest, ACrowdsChatCostsWhatRelayingItCostsAndARefusedLineIsToldAtOnce)
{
    using nettest::Frame;
    using nettest::SourcePeer;
    CChatCrowd crowd(9000000, "chatpace-test");
    ASSERT_EQ(crowd.host.StartListening(0), 0);
    constexpr int kAddresses = 150;
    std::vector<SourcePeer*> many;
    for (int a = 0; a < kAddresses; ++a)
        many.push_back(crowd.Join("crowd" + std::to_string(a), "127.0.4." + std::to_string(1 + a)));
    SourcePeer* bob = crowd.Join("bob", "127.0.0.2");
    SourcePeer* chatter = crowd.Join("chatter", "127.0.0.9");
    ASSERT_TRUE(crowd.AllLoggedIn());
    const int64_t players = int64_t(crowd.peers.size());
    ASSERT_GT(players, kChatLeastRecipients);
    auto step = [&] { crowd.Step(); };
    auto heard = &CChatCrowd::Heard;
    auto line = &CChatCrowd::Line;
    // A roll as a player's program sends it: its text and a die box of one d6 that came up 3.
    const std::string roll =
        nettest::FrameBytes("CHATQ", std::string("chatter\0chatfont\0chatter rolls\0\0\1d6=3:0\0\0", 41));
    // The host's own lines to the peer: no sender, the system font.
    auto told = [](const SourcePeer* peer)
    {
        std::vector<std::string> lines;
        const std::string head = std::string(1, '\0') + "systemfont" + std::string(1, '\0');
        for (const Frame& frame : peer->frames)
            if (frame.code == "CHATR" && frame.payload.rfind(head, 0) == 0)
                lines.push_back(
                    frame.payload.substr(head.size(), frame.payload.find('\0', head.size()) - head.size()));
        return lines;
    };
    auto chatBytes = [](const SourcePeer* peer)
    {
        int64_t bytes = 0;
        for (const Frame& frame : peer->frames)
            bytes += frame.code == "CHATR" ? int64_t(frame.payload.size()) : 0;
        return bytes;
    };
    // Thirty seconds in steps of a fifth of a second: the crowd's lines every 2.2 seconds, bob's
    // every two; from the tenth second on the chatter pastes five pages and rolls every second.
    const std::string page(1000, 'p');
    int bobSaid = 0;
    constexpr int kSteps = 150;
    for (int n = 0; n < kSteps; ++n)
    {
        std::vector<std::pair<SourcePeer*, std::string>> lines;
        for (int a = 0; a < kAddresses; ++a)
            if ((n + a) % 11 == 0)
                lines.push_back({many[a], line("crowd", "crowd says " + page)});
        if (n % 10 == 0)
            lines.push_back(
                {bob, line("bob", "bob says " + std::to_string(bobSaid++) + " " + std::string(88, 'h'))});
        if (n >= 50 && n % 5 == 0)
        {
            for (int pages = 0; pages < 5; ++pages)
                lines.push_back({chatter, line("chatter", "chatter pastes " + page)});
            lines.push_back({chatter, roll});
        }
        ASSERT_TRUE(crowd.Say(lines, 0)) << n;
        // The chatter's first refusal is told at once, before any time passes.
        if (n == 50)
            ASSERT_TRUE(nettest::Until([&] { return !told(chatter).empty(); }, step));
        crowd.Clock().Advance(200);
    }
    // What was not told yet is told once the host's lines to a player allow one again.
    crowd.Clock().Advance(CRefusalAnswers::kLineEveryMs);

    // What bob read of the others' chat: relaying it cost no more than relaying may, each line
    // priced by the players it went to.
    const int64_t relayBound = 2 * kChatRelayBytesPerSecond * kSteps / 5 +
                               2 * kChatRelayBytesPerSecond * int64_t(kChatRelayWindowMs) / 1000;
    EXPECT_LE(chatBytes(bob) * players, relayBound);
    // Each of bob's lines went out, or he read that it did not: named, or counted in a later line.
    int relayed = 0;
    auto accounted = [&]
    {
        relayed = 0;
        for (int n = 0; n < bobSaid; ++n)
            relayed += heard(bob, "bob says " + std::to_string(n) + " ");
        int named = 0, counted = 0;
        for (const std::string& text : told(bob))
        {
            named += text.rfind("The host did not take your line \"bob says ", 0) == 0;
            const size_t more = text.find("(and ");
            counted += more == std::string::npos ? 0 : std::atoi(text.c_str() + more + 5);
        }
        return relayed + named + counted;
    };
    EXPECT_TRUE(nettest::Until([&] { return accounted() == bobSaid; }, step)) << accounted();
    EXPECT_GT(relayed, 0);

    // The chatter reads why its lines and its roll did not go out, and later how many more did not.
    ASSERT_TRUE(nettest::Until([&] { return told(chatter).size() >= 2; }, step));
    const std::vector<std::string> lines = told(chatter);
    const std::string why =
        "\": all players together say more than the host passes on to everyone, and you more "
        "than your share; say it again in a moment.";
    bool toldPage = false, toldRoll = false, countedMore = false;
    for (const std::string& text : lines)
    {
        EXPECT_NE(text.find(why), std::string::npos) << text;
        toldPage = toldPage || text.rfind("The host did not take your line \"chatter pastes pppp", 0) == 0;
        toldRoll = toldRoll || text.rfind("The host did not take your roll \"chatter rolls", 0) == 0;
        countedMore = countedMore || text.find("more lines not relayed)") != std::string::npos;
    }
    EXPECT_TRUE(toldPage) << lines.back();
    EXPECT_TRUE(toldRoll || countedMore) << lines.back();
    // A line beyond a player's share is no offence: nobody was let go.
    EXPECT_EQ(crowd.host.LoggedInUsers().size(), crowd.peers.size());
}
