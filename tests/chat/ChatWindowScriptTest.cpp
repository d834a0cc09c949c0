// The chat window's script side: messagedata read by addMessage and deliverMessage with their
// errors, a received line rewritten by onReceiveMessage, and dice thrown by throwDice through
// the real scene until they land, handed to onDiceLanded or posted as a results line; numbers
// from scripts that no integer can hold are refused.
#include "chat/ChatDiceResults.h"
#include "chat/ChatEntry.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindow.h"
#include "chat/DieShape.h"
#include "chat/Scene.h"
#include "database/DataNode.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "ruleset/AssetManager.h"
#include "tests/chat/PlainDieShapes.h"
#include "tests/chat/RecordingSender.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <regex>

using namespace qvtest;

namespace
{
// Wraps the fragment in a root element so several top-level elements parse as one document. A
// parse failure is reported with the text, and the null result is still returned.
std::unique_ptr<CDataNode> Parse(const std::string& xml)
{
    std::unique_ptr<CDataNode> document(
        ParseXmlText(("<root>" + xml + "</root>").c_str(), "test.xml", nullptr));
    EXPECT_TRUE(document) << xml;
    return document;
}

// Skips non-element children such as whitespace text. Returns null when the document has no
// element.
CDataNode* FirstElement(CDataNode& document)
{
    for (CDataNode* child : document.Children())
        if (child->IsElement())
            return child;
    return nullptr;
}

// Flattens each entry into "label|text|font|icon", so one vector comparison checks order and all
// four fields at once. An empty field leaves two bars side by side; for example, an entry with
// only font 7 reads "||7|".
std::vector<std::string> Shown(const CChatWindow& window)
{
    std::vector<std::string> shown;
    for (size_t i = 0; i < window.EntryCount(); ++i)
        shown.push_back(window.EntryAt(i).Label() + "|" + window.EntryAt(i).Text() + "|" +
                        window.EntryAt(i).FontName() + "|" + window.EntryAt(i).IconName());
    return shown;
}

// A chat window whose script table holds the given script, plain dice and a scene that throws
// them with a fake clock, the host's sends recorded.
class ChatWindowScript : public ::testing::Test
{
protected:
    // Die shapes are registered before the scene initializes. The sender, two remote users and the
    // local name "gm" are set before any window exists; "gm" later shows as the label "gm:" on a
    // thrown results line.
    void SetUp() override
    {
        RegisterPlainDieShapes(TheAssetManager().DieShapes());
        SetNetSender(&host);
        host.users.push_back(std::make_unique<CNetUser>("ann"));
        host.users.push_back(std::make_unique<CNetUser>("bob"));
        SetLocalUserName("gm");
        clock.Set(1ull << 40);
        scene.SetViewport(1024, 800);
        scene.Dice().SetThrowScreenRect(200, 150, 800, 600);
        scene.Dice().SetResultSink(&results);
        scene.Initialize(true);
        SetTheScene(&scene);
    }
    // Undoes SetUp in reverse order, with the scene detached before it is shut down. Clearing the
    // asset manager drops shapes added by a test, such as "huge", so none leak into the next test.
    void TearDown() override
    {
        SetTheScene(nullptr);
        scene.Shutdown();
        window.reset();
        SetNetSender(nullptr);
        SetLocalUserName("");
        TheAssetManager().Clear();
    }
    void Open(const std::string& script)
    {
        // The parsed definition stays in the fixture, so it lives as long as the window built from
        // it.
        definition = Parse("<chatwindow name='chat'><script>" + script + "</script></chatwindow>");
        window = std::make_unique<CChatWindow>(nullptr);
        ASSERT_EQ(window->ReadDefinition(FirstElement(*definition), nullptr), 0);
        window->rect = RECT{100, 100, 400, 500};
        // Bounds are set and announced before the window is bound into the script environment as
        // "chat".
        window->OnBoundsChanged(0);
        env.Bind("chat", *window);
    }
    // Lets the dice roll until every throw has reported (at most a simulated minute).
    void RollOut()
    {
        // 3600 frames of 16 ms each make 57.6 simulated seconds. The loop stops as soon as no
        // throw is open.
        for (int frame = 0; frame < 60 * 60 && scene.Dice().GetOpenThrowCount() > 0; ++frame)
        {
            clock.Advance(16);
            scene.Step();
        }
        ASSERT_EQ(scene.Dice().GetOpenThrowCount(), 0u);
    }
    // A global of the chat window's own script.
    std::string Field(const char* name)
    {
        // Copies the window's own global into a global of the test environment, then reads its
        // string form.
        EXPECT_EQ(env.Run(std::string("field = chat.") + name), 0);
        return env.Get("field");
    }
    std::string Error(const std::string& call)
    {
        // Runs the call inside pcall, so a raised error is caught and Run still returns 0. err
        // holds the message, which the tests search for a fixed phrase.
        EXPECT_EQ(env.Run("ok, err = pcall(function() " + call + " end)"), 0);
        return env.Get("err");
    }

    ScriptFixtureState state;
    ScriptEnv env{state.L()};
    CRecordingSender host{true};
    qv::CFakeClock clock;
    qv::CRandom random{7};
    CScene scene{clock, random};
    CChatDiceResults results;
    std::unique_ptr<CDataNode> definition;
    std::unique_ptr<CChatWindow> window;
};
} // namespace

TEST_F(ChatWindowScript, MessageDataMakesEntriesAndBadDataRaisesTheFixedErrors)
{
    Open("");
    // A number text is shown as digits. A sender with a mood becomes the label "Ann (sly):". A
    // table text or a boolean sender shows as empty, while a number font shows as "7".
    ASSERT_EQ(
        env.Run(
            "chat.addMessage({ text = 42, sender = 'Ann', mood = 'sly', font = 'chatfont', icon = 'hand' })\n"
            "chat.addMessage({ text = {}, sender = true, font = 7 })\n"
            "chat.addMessage({ sender = 'Bob', font = 'oocfont', mood = 'calm' })"),
        0);
    EXPECT_EQ(Shown(*window),
              (std::vector<std::string>{"Ann (sly):|42|chatfont|hand", "||7|", "Bob (calm):||oocfont|"}));
    EXPECT_TRUE(host.sent.empty()); // addMessage shows on this machine only

    EXPECT_NE(Error("chat.addMessage({ text = 'no font' })").find("Invalid messagedata - addMessage failed"),
              std::string::npos);
    EXPECT_NE(Error("chat.addMessage()").find("Invalid parameter to addMessage"), std::string::npos);
    EXPECT_NE(Error("chat.deliverMessage('x')").find("Invalid parameter to deliverMessage"),
              std::string::npos);
    EXPECT_NE(Error("chat.deliverMessage({ font = 'f' }, 5)").find("Invalid parameter to deliverMessage"),
              std::string::npos);
    EXPECT_NE(
        Error("chat.deliverMessage({ text = 'x' })").find("Invalid messagedata - deliverMessage failed"),
        std::string::npos);
    // A recipient list holding a non-string entry raises an error whose wording is not checked,
    // only that one exists.
    EXPECT_NE(Error("chat.deliverMessage({ font = 'f' }, { 'ann', 3 })"), "nil");
    // These throwDice calls differ from the accepted ones later: the first has only three
    // arguments, and the second passes its dice as a string.
    EXPECT_NE(Error("chat.throwDice('dice', { 'd6' }, 0)").find("Invalid arguments to throwDice"),
              std::string::npos);
    EXPECT_NE(Error("chat.throwDice('dice', 'd6', 0, nil)").find("Invalid arguments to throwDice"),
              std::string::npos);
    // None of the refused calls reached the network.
    EXPECT_TRUE(host.sent.empty());

    // The host whispers to the named users only, and does not see it.
    const size_t shown = window->EntryCount();
    // A table, a single string and no recipient give the targets "bob", "ann" and "all".
    ASSERT_EQ(env.Run("chat.deliverMessage({ text = 'psst', font = 'chatfont' }, { 'bob' })\n"
                      "chat.deliverMessage({ text = 'hi', font = 'chatfont' }, 'ann')\n"
                      "chat.deliverMessage({ text = 'all', font = 'chatfont' })"),
              0);
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[0].to, "bob");
    EXPECT_EQ(host.sent[1].to, "ann");
    EXPECT_EQ(host.sent[2].to, "all");
    // Of the three sends, only the one to all adds a local entry.
    EXPECT_EQ(window->EntryCount(), shown + 1);

    // Dice of unknown shapes are skipped; results and modifiers no integer can hold are refused.
    window->Clear();
    // Traced: d6=4, the "nope" die is dropped, and the d8 has no result so it reads -1, giving 4 -
    // 1 + 2 = 5. In the second call, NaN and -1e12 read -1, 3.9 truncates to 3, and the 1e300
    // modifier is dropped, giving -1 - 1 + 3 = 1. In the third, infinity reads -1.
    ASSERT_EQ(
        env.Run(
            "chat.addMessage({ text = 'Hit', font = 'chatfont', diemodifier = 2,\n"
            "  dice = { { type = 'd6', result = 4 }, { type = 'nope', result = 1 }, { type = 'd8' } } })\n"
            "chat.addMessage({ font = 'chatfont', diemodifier = 1e300,\n"
            "  dice = { { type = 'd6', result = 0/0 }, { type = 'd6', result = -1e12 }, { type = 'd4', "
            "result = 3.9 } } })\n"
            "chat.addMessage({ font = 'chatfont', diemodifier = -(0/0), dice = { { type = 'd20', result = "
            "1/0 } } })"),
        0);
    EXPECT_EQ(Shown(*window), (std::vector<std::string>{"|Hit d6=4, d8=-1 +2 (total 5)|chatfont|",
                                                        "|d6=-1, d6=-1, d4=3 (total 1)|chatfont|",
                                                        "|d20=-1 (total -1)|chatfont|"}));
}

TEST_F(ChatWindowScript, AReceivedLineIsRewrittenByOnReceiveMessage)
{
    // The handler sees the sender already labelled, as "ann:". Returning true replaces the
    // received line with whatever the script added; returning nothing lets the line through
    // unchanged.
    Open("function onReceiveMessage(m)\n"
         "  seen = m.sender .. '|' .. m.text .. '|' .. m.font .. '|' .. tostring(m.icon)\n"
         "  if m.text == 'knock knock' then\n"
         "    addMessage({ text = string.upper(m.text), sender = 'Door', font = m.font })\n"
         "    return true\n"
         "  end\n"
         "  if m.text == 'boom' then error('handler broke') end\n"
         "end");
    // Fills the message table, so the lookup of "CHATR" below finds its handler.
    RegisterChatHandlers();
    CNetManager manager(false);
    const NetMessageEntry* chatr = CNetMessageTable::Instance().Find("CHATR");
    ASSERT_TRUE(chatr && chatr->handler);
    // Writes the fields in the order the handler reads them: sender, font, text, icon, then one
    // zero byte. The read position is rewound to 0 so reading starts at the sender.
    auto receive = [&](const std::string& text, const std::string& icon)
    {
        CNetMessage message("CHATR");
        message.WriteStdString("ann");
        message.WriteStdString("chatfont");
        message.WriteStdString(text);
        message.WriteStdString(icon);
        const uint8_t noBox = 0;
        message.WriteBytes(&noBox, 1);
        message.SetReadPosition(0);
        NetIncoming in{manager, message, nullptr, nullptr};
        chatr->handler(in);
    };
    receive("knock knock", "");
    // An empty icon string reaches the script as nil.
    EXPECT_EQ(Field("seen"), "ann:|knock knock|chatfont|nil");
    receive("hello", "hand");
    EXPECT_EQ(Field("seen"), "ann:|hello|chatfont|hand");
    LogCapture log;
    receive("boom", ""); // a failing handler is logged and the line is shown as it came
    EXPECT_TRUE(log.Contains("handler broke"));
    EXPECT_EQ(Shown(*window), (std::vector<std::string>{"Door:|KNOCK KNOCK|chatfont|",
                                                        "ann:|hello|chatfont|hand", "ann:|boom|chatfont|"}));
    // Entries a script adds itself do not pass through it again.
    window->AddEntry(std::make_unique<CChatEntry>("local", "", "systemfont"), false);
    // "seen" still holds the values from the "boom" line, so an entry added with false did not run
    // the handler.
    EXPECT_EQ(Field("seen"), "ann:|boom|chatfont|nil");
}

TEST_F(ChatWindowScript, ThrownDiceLandInTheScriptOrAsAResultsLine)
{
    // As the sample ruleset's chat window does with a pool: the landed faces come back to it.
    Open("function onDiceLanded(d)\n"
         "  if not d.isType('pool') then return false end\n"
         "  local total = 0\n"
         "  for _, die in ipairs(d.getDieList()) do total = total + die.result end\n"
         "  landed = d.getDescription() .. ':' .. #d.getDieList() .. ':' .. total .. ':' .. "
         "tostring(d.getCustomData())\n"
         "  deliverMessage({ text = d.getDescription() .. ' total ' .. total, font = 'systemfont' })\n"
         "  return true\n"
         "end");
    // The unknown "nope" and the number 7 are dropped, leaving three d6, so the handler should see
    // 3 dice totalling 3 to 18.
    ASSERT_EQ(env.Run("chat.throwDice('pool', { 'd6', 'nope', 'd6', 7, 'd6' }, 0, 'Fight', 'extra')"), 0);
    RollOut();
    const std::string landed = Field("landed");
    // "Fight:3:" is 8 characters, and stoi then reads the total up to the next colon.
    ASSERT_EQ(landed.substr(0, 8), "Fight:3:") << landed;
    const int total = std::stoi(landed.substr(8));
    EXPECT_GE(total, 3);
    EXPECT_LE(total, 18);
    // The part after the last colon is the custom data passed as the fifth argument.
    EXPECT_EQ(landed.substr(landed.rfind(':')), ":extra");
    // The handler returned true, so the only entry is its own delivered line; no results line is
    // added.
    EXPECT_EQ(Shown(*window),
              std::vector<std::string>{"|Fight total " + std::to_string(total) + "|systemfont|"});

    // A throw of type "dice" the handler leaves alone becomes a results line with its modifier.
    window->Clear();
    host.sent.clear();
    // 2.7 is truncated to +2, the 1e300 modifier is dropped, and a nil description leaves the text
    // starting with the dice.
    ASSERT_EQ(env.Run("chat.throwDice('dice', { 'd20', 'd4' }, 2.7, 'Attack')\n"
                      "chat.throwDice('dice', { 'd6' }, 1e300, nil)"),
              0);
    RollOut();
    ASSERT_EQ(window->EntryCount(), 2u);
    // The throws land in their own time.
    const bool attackFirst = window->EntryAt(0).Text().rfind("Attack", 0) == 0;
    const CChatEntry& attackEntry = window->EntryAt(attackFirst ? 0 : 1);
    std::smatch match;
    const std::string attack = attackEntry.Text();
    ASSERT_TRUE(
        std::regex_match(attack, match, std::regex(R"(Attack d20=(\d+), d4=(\d) \+2 \(total (\d+)\))")))
        << attack;
    // The total is the two faces plus the modifier; for example, 17 + 3 + 2 = 22.
    EXPECT_EQ(std::stoi(match[3]), std::stoi(match[1]) + std::stoi(match[2]) + 2);
    EXPECT_EQ(attackEntry.Label(), "gm:");
    const std::string plain = window->EntryAt(attackFirst ? 1 : 0).Text();
    // The back-reference \1 requires the total to equal the single d6 face.
    EXPECT_TRUE(std::regex_match(plain, std::regex(R"(d6=([1-6]) \(total \1\))"))) << plain;
}

TEST_F(ChatWindowScript, ACustomDiesValueNoIntegerCanSumIsRefused)
{
    Open("");
    // The script state is made here, before the custom die's script is read.
    ASSERT_EQ(env.Run("chat.addMessage({ font = 'f' })"), 0); // the script state is made
    window->Clear();
    // onValue always returns 2147483647, so two such dice cannot be summed in an int.
    auto document = Parse("<customdie name='huge'><model>d6</model><script>"
                          "function onValue(v) return 2147483647 end</script></customdie>");
    auto shape = std::make_unique<CDieShape>();
    shape->ReadDefinition(*FirstElement(*document), true, TheAssetManager().DieShapes());
    // Registered under "huge" so throwDice can find it. TearDown clears it again.
    TheAssetManager().DieShapes().PutObject("huge", std::move(shape));
    ASSERT_EQ(env.Run("chat.throwDice('dice', { 'huge', 'huge' }, 0, 'Big')"), 0);
    RollOut();
    ASSERT_EQ(window->EntryCount(), 1u);
    const std::string text = window->EntryAt(0).Text();
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(text, match, std::regex(R"(Big huge=([1-6]), huge=([1-6]) \(total (\d+)\))")))
        << text;
    // Because the custom value is refused, each die reports its d6 model face, and the total is
    // the plain sum of those faces.
    EXPECT_EQ(std::stoi(match[3]), std::stoi(match[1]) + std::stoi(match[2]));
}
