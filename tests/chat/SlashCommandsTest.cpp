// The slash commands as a table of lines typed on the host or a player (with or without an
// identity) and what each shows, sends, logs and calls; the "/mood" parsing; and the chat import
// file with its limits.
#include "chat/SlashCommands.h"
#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatImport.h"
#include "chat/ChatWindow.h"
#include "chat/DieBox.h"
#include "database/DataNode.h"
#include "database/ImageUpdateFolder.h"
#include "desktop/DesktopLighting.h"
#include "net/IdentityManager.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "ruleset/AssetManager.h"
#include "tests/chat/EntryBoxText.h"
#include "tests/chat/PlainDieShapes.h"
#include "tests/chat/RecordingSender.h"
#include "tests/render/RenderFixtures.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace qvtest;

namespace
{
// Turns each recorded message into one line: "CODE to", then "from|font|text" for frames whose
// code starts with CHAT or is MESGQ. CLRPR and CHCLR stay bare, and every other code is dropped.
// For example, the host's "/s  once upon" gives "CHATR all gm|oocfont|once upon".
std::vector<std::string> ChatFrames(const CRecordingSender& sender)
{
    std::vector<std::string> frames;
    for (const auto& sent : sender.sent)
    {
        // A local copy, since the sender is const and rewinding and reading move a read position.
        CNetMessage message = sent.message;
        const std::string code = message.CodeString();
        std::string line = code + " " + sent.to;
        // rfind at position 0 is a prefix test, so both CHATR from the host and CHATQ from a
        // player match.
        if (code.rfind("CHAT", 0) == 0 || code == "MESGQ")
        {
            // Rewinds so that the three strings read are the first three in the frame: sender,
            // font and text, in that order.
            message.SetReadPosition(0);
            const std::string from = message.ReadString();
            const std::string font = message.ReadString();
            line += " " + from + "|" + font + "|" + message.ReadString();
        }
        else if (code != "CLRPR" && code != "CHCLR")
            continue; // typing states, identity requests
        // Only chat frames and the two clearing codes reach here; the continue above skips the
        // rest.
        frames.push_back(line);
    }
    return frames;
}

// One line per window entry as "label|text|font". An entry with no label starts with the bar, as
// in "|Campaign saved.|systemfont".
std::vector<std::string> ShownEntries(const CChatWindow& window)
{
    std::vector<std::string> shown;
    for (size_t i = 0; i < window.EntryCount(); ++i)
    {
        const CChatEntry& entry = window.EntryAt(i);
        shown.push_back(entry.Label() + "|" + entry.Text() + "|" + entry.FontName());
    }
    return shown;
}

// Joins the entry box to a window and swaps the campaign services for recorders. Tests can then
// check the calls list instead of saving, opening a console or reloading.
class SlashCommands : public RecordingCoreTest
{
protected:
    void SetUp() override
    {
        RecordingCoreTest::SetUp();
        box.SetChatWindow(&window);
        SlashCommandServices services;
        // Records "save" and answers whatever saves holds, so a test can set saves to false to
        // follow the failure path.
        services.saveCampaign = [this]
        {
            calls.push_back("save");
            return saves;
        };
        services.openConsole = [this] { calls.push_back("console"); };
        // Records the two flags as digits after "reload". A bool passed to to_string gives "1" or
        // "0", so a ruleset-only reload reads "reload 10".
        services.requestReload = [this](bool ruleset, bool data)
        { calls.push_back("reload " + std::to_string(ruleset) + std::to_string(data)); };
        SetSlashCommandServices(std::move(services));
        // Image folder updates and desktop lighting are process-wide. They are set to known values
        // here so that no earlier test's "/imagecheck off" or "/night" carries over.
        SetImageFolderUpdatesEnabled(true);
        DesktopLighting().Reset();
    }
    void TearDown() override
    {
        // Puts every process-wide setting the commands can touch back to its default, including
        // the net sender and user name. Later fixtures then start clean; the base TearDown runs
        // last.
        SetSlashCommandServices({});
        SetImageFolderUpdatesEnabled(true);
        DesktopLighting().Reset();
        IdentityManager().Clear();
        SetNetSender(nullptr);
        SetLocalUserName("");
        RecordingCoreTest::TearDown();
    }
    // A player's identity "Hero" that it speaks as.
    void TakeIdentity()
    {
        // Builds the identity "hero" owned by "alice" and labels it "Hero". The assertion checks
        // that these steps made it the current identity the player speaks as.
        IdentityManager().OnIdentityReply(0, "hero", "hero", 0);
        IdentityManager().AddIdentity("hero", "alice", 0);
        const std::string label = "Hero";
        IdentityManager().SetIdentityLabel("hero", &label);
        ASSERT_TRUE(IdentityManager().CurrentIdentity());
    }

    // Supplies the script state for ScriptEnv and the data folder that the import tests write
    // their files into.
    ScriptFixtureState state;
    CChatWindow window{nullptr};
    CChatEntryBox box{nullptr};
    // Filled by the service recorders in SetUp, in call order.
    std::vector<std::string> calls;
    bool saves = true; // what the save service answers
};
} // namespace

// Each case types one line as the host, a player, or a player speaking as Hero. It then compares
// what the window shows, the chat frames sent, the services called, what the ruleset's handler
// heard and an optional console line.
TEST_F(SlashCommands, EveryCommandShowsSendsAndCallsWhatItShould)
{
    // Binds the box into the script, so a command the box does not handle lands in onSlashCommand.
    // That handler writes "command|parameters" into the global heard.
    ScriptEnv env(state.L());
    env.Bind("box", box);
    ASSERT_EQ(
        env.Run(
            "box.onSlashCommand = function(command, parameters) heard = command .. '|' .. parameters end"),
        0);
    // The host's help lists the gamemaster-only commands after their own heading.
    const std::vector<std::string> hostHelp = {"|SLASH COMMANDS:|systemfont",
                                               "| /die [NdN+N] [message]|systemfont",
                                               "| /vote [message]|systemfont",
                                               "| /ooc [message]|systemfont",
                                               "| /emote [message]|systemfont",
                                               "| /mood [mood] [message]|systemfont",
                                               "| /mood ([multiword mood]) [message]|systemfont",
                                               "|Gamemaster only:|systemfont",
                                               "| /story [message]|systemfont",
                                               "| /identity [name]|systemfont",
                                               "| /whisper [character] [message]|systemfont",
                                               "| /export [module_filename] [description]|systemfont",
                                               "| /save|systemfont",
                                               "| /clear|systemfont",
                                               "| /night|systemfont",
                                               "| /day|systemfont"};
    // The player's help has /action, a /whisper without a character, and no gamemaster section.
    const std::vector<std::string> playerHelp = {
        "|SLASH COMMANDS:|systemfont",         "| /die [NdN+N] [message]|systemfont",
        "| /vote [message]|systemfont",        "| /ooc [message]|systemfont",
        "| /action [message]|systemfont",      "| /emote [message]|systemfont",
        "| /mood [mood] [message]|systemfont", "| /mood ([multiword mood]) [message]|systemfont",
        "| /whisper [message]|systemfont"};
    enum Role
    {
        Host,
        Player,
        Hero, // a player speaking as its identity "Hero"
    };
    struct Case
    {
        Role role;
        const char* line;
        std::vector<std::string> shown, frames, calls;
        // Null means the handler must not run, so heard stays "nil".
        const char* heard; // what onSlashCommand received, or null
        const char* log;   // a console line, or null
    } cases[] = {
        {Host, "/", hostHelp, {}, {}, nullptr, nullptr},
        {Player, "/he", playerHelp, {}, {}, nullptr, nullptr},
        // The word /s tells a story on the host and saves on a player.
        {Host,
         "/s  once upon",
         {"gm:|once upon|oocfont"},
         {"CHATR all gm|oocfont|once upon"},
         {},
         nullptr,
         nullptr},
        {Player, "/s hello", {"|Campaign saved.|systemfont"}, {}, {"save"}, nullptr, nullptr},
        {Host, "/save", {"|Campaign saved.|systemfont"}, {}, {"save"}, nullptr, nullptr},
        {Hero, "/story waves", {}, {}, {}, "/story|waves", nullptr}, // the host's alone, falls through
        {Hero, "/action waves", {}, {"CHATQ host Hero|emotefont|waves"}, {}, nullptr, nullptr},
        {Player, "/a waves", {}, {"CHATQ host alice|oocfont|waves"}, {}, nullptr, nullptr},
        {Hero, "/ooc brb", {}, {"CHATQ host alice (Hero)|oocfont|brb"}, {}, nullptr, nullptr},
        {Player, "/o brb", {}, {"CHATQ host alice|oocfont|brb"}, {}, nullptr, nullptr},
        {Hero, "/emote smiles", {}, {"CHATQ host |emotefont|Hero smiles"}, {}, nullptr, nullptr},
        {Player, "/emote smiles", {}, {"CHATQ host alice|oocfont|smiles"}, {}, nullptr, nullptr},
        {Hero, "/vote Rest now?", {}, {"CHATQ host Hero|chatfont|Rest now?"}, {}, nullptr, nullptr},
        {Host,
         "/v Rest now?",
         {"gm:|Rest now?|oocfont"},
         {"CHATR all gm|oocfont|Rest now?"},
         {},
         nullptr,
         nullptr},
        {Player, "/console", {}, {}, {"console"}, nullptr, nullptr},
        {Host, "/c auto", {}, {}, {"console"}, nullptr, nullptr},
        {Host, "/night", {}, {"CLRPR all"}, {}, nullptr, nullptr},
        {Host, "/day", {}, {"CLRPR all"}, {}, nullptr, nullptr},
        // The word /n on a player is no "/night": the ruleset hears it unchanged.
        {Player, "/n", {}, {}, {}, "/n|", nullptr},
        {Player, "/night", {}, {}, {}, "/night|", nullptr},
        {Player, "/clear", {}, {}, {}, nullptr, nullptr}, // the host's alone: nothing at all
        {Player, "/openwindow notes", {}, {}, {}, nullptr, nullptr},
        {Host, "/clear", {}, {"CHCLR all"}, {}, nullptr, nullptr},
        {Host, "/reload", {}, {}, {"reload 10"}, nullptr, "Runtime Notice: Reloading ruleset"},
        {Host, "/reload DATA", {}, {}, {"reload 01"}, nullptr, "Runtime Notice: Reloading data"},
        {Host, "/reload all", {}, {}, {"reload 11"}, nullptr, "Runtime Notice: Reloading ruleset and data"},
        {Host,
         "/reload some",
         {},
         {},
         {},
         nullptr,
         "Runtime Notice: Invalid parameter. Valid parameters are 'all', 'data' and 'ruleset'"},
        {Host, "/imagecheck", {"|Image folder updates are: ON|systemfont"}, {}, {}, nullptr, nullptr},
        {Host, "/imagecheck OFF", {"|Image folder updates are: OFF|systemfont"}, {}, {}, nullptr, nullptr},
        {Player,
         "/imagecheck maybe",
         {"|Valid values are 'on' and 'off'|systemfont"},
         {},
         {},
         nullptr,
         nullptr},
        {Player, "/imagecheck on", {"|Image folder updates are: ON|systemfont"}, {}, {}, nullptr, nullptr},
        {Player, "/mood happy hi", {}, {}, {}, nullptr, nullptr}, // no identity, no host: nothing
        {Hero, "/mood (very tired) yawns", {}, {"CHATQ host Hero (very tired)||yawns"}, {}, nullptr, nullptr},
        {Host,
         "/m grim Enough.",
         {"gm (grim):|Enough.|oocfont"},
         {"CHATR all gm (grim)|oocfont|Enough."},
         {},
         nullptr,
         nullptr},
        {Player, "/roll 2d6  +1", {}, {}, {}, "/roll|2d6  +1", nullptr},
    };
    // Everything a case can change is reset inside the loop, so no case depends on the one before
    // it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // The flag is true only for the Host role, the same form the other tests use for the host.
        CRecordingSender sender(c.role == Host);
        SetNetSender(&sender);
        SetLocalUserName(c.role == Host ? "gm" : "alice");
        // The identity is cleared for every role and rebuilt only for Hero, so Host and Player
        // cases always speak without an identity.
        IdentityManager().Clear();
        if (c.role == Hero)
            TakeIdentity();
        sender.sent.clear();
        window.Clear();
        calls.clear();
        LogCapture log;
        // Resets heard so a case that never reaches the handler compares against the string "nil".
        env.Run("heard = nil");
        box.SetText(c.line, false);
        // Sends the line as if Enter were pressed. A command is run and not sent as text.
        box.Send(false);

        EXPECT_EQ(ShownEntries(window), c.shown);
        EXPECT_EQ(ChatFrames(sender), c.frames);
        EXPECT_EQ(calls, c.calls);
        // Parameters arrive untouched after the first space. For example, "/roll 2d6  +1" gives
        // "/roll|2d6  +1", with the double space kept.
        EXPECT_EQ(env.Get("heard"), c.heard ? c.heard : "nil");
        if (c.log)
            EXPECT_TRUE(log.Contains(c.log)) << (log.lines.empty() ? "" : log.lines[0]);
        EXPECT_EQ(box.Line(), "");
        // Even lines taken as commands are pushed onto the typing history.
        EXPECT_EQ(box.History().back(), c.line); // commands enter the history too
        SetNetSender(nullptr);
    }
}

// Checks the commands' effects outside the chat frames: lighting, the image folder flag, the
// window, the graphics device and the reload refusal.
TEST_F(SlashCommands, EffectsBeyondTheChat)
{
    CRecordingSender host(true);
    SetNetSender(&host);
    box.RunSlashCommand("/night");
    // Only the colour at index 1 is compared before and after "/day".
    EXPECT_EQ(DesktopLighting().Colours()[1], 0xFFA4B8FFu);
    box.RunSlashCommand("/day");
    EXPECT_EQ(DesktopLighting().Colours()[1], 0xFFFFFFFFu);

    box.RunSlashCommand("/imagecheck off");
    EXPECT_FALSE(ImageFolderUpdatesEnabled());
    box.RunSlashCommand("/imagecheck On");
    EXPECT_TRUE(ImageFolderUpdatesEnabled());

    // One old entry is added so that "/clear" has something to remove.
    window.AddEntry(std::make_unique<CChatEntry>("old", "", "chatfont"), false);
    box.RunSlashCommand("/clear");
    EXPECT_EQ(window.EntryCount(), 0u);

    // The device is reset: every device object hears it.
    auto resets = [this]
    {
        return std::count_if(recorder->Calls().begin(), recorder->Calls().end(),
                             [](const auto& call) { return call.op == qv::gfx::RecordingDevice::Op::Reset; });
    };
    const auto before = resets();
    box.RunSlashCommand("/reset");
    EXPECT_EQ(resets(), before + 1);

    // A save that fails says so instead of "Campaign saved.".
    saves = false;
    box.RunSlashCommand("/save");
    ASSERT_EQ(window.EntryCount(), 1u);
    EXPECT_EQ(window.EntryAt(0).Text(), "The campaign could not be saved: see the Console.");
    window.Clear();
    calls.clear();

    // A player connected: the reload is refused, in the log only.
    host.users.push_back(std::make_unique<CNetUser>("alice"));
    LogCapture log;
    box.RunSlashCommand("/reload data");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(log.Contains("Data can't be reloaded when players are connected."));
    // The refusal goes to the log only: nothing is shown in the window and no reload service is
    // called.
    EXPECT_EQ(window.EntryCount(), 0u);
}

// A bare "/mood" sets or clears the identity's mood. A mood in parentheses followed by a message
// travels only on that message, so the stored mood stays empty.
TEST_F(SlashCommands, MoodStaysWithTheIdentityUntilAMessageCarriesIt)
{
    CRecordingSender player(false);
    SetNetSender(&player);
    SetLocalUserName("alice");
    TakeIdentity();
    CIdentity& hero = *IdentityManager().CurrentIdentity();
    box.RunSlashCommand("/mood tired");
    EXPECT_EQ(hero.mood, "tired");
    box.RunSlashCommand("/mood");
    EXPECT_EQ(hero.mood, "");
    box.RunSlashCommand("/mood (very tired) yawns");
    EXPECT_EQ(hero.mood, "");
    EXPECT_EQ(ChatFrames(player), std::vector<std::string>{"CHATQ host Hero (very tired)||yawns"});

    struct Case
    {
        const char* parameters;
        const char* mood;
        const char* message;
    } cases[] = {
        {"(very tired) yawns", "very tired", "yawns"},
        {"(very tired)  yawns", "very tired", " yawns"},
        {"() hi", "", "hi"},
        {"(no end", "no end", ""},
        {"glad to see you", "glad", "to see you"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        // SplitMood takes the text up to ")" when the parameters open with "(". If no ")" comes,
        // the rest is the mood. Otherwise the mood is the first word. Only one space after the
        // mood is dropped, so "(very tired)  yawns" leaves " yawns".
        const auto [mood, message] = SplitMood(c.parameters);
        EXPECT_EQ(mood, c.mood) << c.parameters;
        EXPECT_EQ(message, c.message) << c.parameters;
    }
}

TEST_F(SlashCommands, ImportedLinesMakeEntriesWithTheirKinds)
{
    // Die names in the kind field such as d6 and d20 must resolve to shapes. "dx" does not, so
    // that case keeps only its modifier.
    RegisterPlainDieShapes(TheAssetManager().DieShapes());
    struct Case
    {
        const char* line;
        const char* label;
        const char* text;
        const char* font;
        const char* icon;
        bool separator;
    } cases[] = {
        {"Anna:chatfont:q:Stop here\n", "Anna:", "Stop here", "chatfont", "indicator_prompt", false},
        {"Bob:oocfont:s:Halt\r\n", "Bob:", "Halt", "oocfont", "indicator_stop", false},
        {":narratorfont:t:Chapter two", "", "Chapter two", "narratorfont", "indicator_flag", true},
        {":narratorfont:t: ", "", " ", "narratorfont", "", true},
        {"Cid:chatfont::plain:text", "Cid:", "plain", "chatfont", "", false},
        {"Cid:chatfont:d6=3,5+2:Attack", "Cid:", "Attack [d6=3,d6=5:2]", "chatfont", "", false},
        {"Cid:chatfont:?d20=0,17-1:", "Cid:", " [?d20=17:-1]", "chatfont", "", false},
        {"Cid:chatfont:d6=+4:x", "Cid:", "x [:0]", "chatfont", "", false},
        {"Cid:chatfont:dx=4,6+1:No such die", "Cid:", "No such die [:1]", "chatfont", "", false},
        {"Cid:chatfont:d6=99999999999,2:x", "Cid:", "x [:0]", "chatfont", "", false},
        {"Cid:chatfont:p:Ready?", "Cid:", "Ready? [poll]", "chatfont", "", false},
        {"only a sender", "only a sender:", "", "", "", false},
    };
    for (const Case& c : cases)
    {
        // Each line is read as "sender:font:kind:text". An empty sender with the t kind gives a
        // separator; a line with no colons becomes a sender with a colon added and nothing else.
        std::unique_ptr<CChatEntry> entry = MakeImportedEntry(ParseChatImportLine(c.line));
        EXPECT_EQ(entry->Label(), c.label) << c.line;
        // The die box's text is added to the entry's text, so a roll is checked as one string. For
        // example, "d6=3,5+2" on "Attack" becomes "Attack [d6=3,d6=5:2]".
        EXPECT_EQ(entry->Text() + BoxText(*entry), c.text) << c.line;
        EXPECT_EQ(entry->FontName(), c.font) << c.line;
        EXPECT_EQ(entry->IconName(), c.icon) << c.line;
        EXPECT_EQ(entry->HasSeparator(), c.separator) << c.line;
    }
    // The registered shapes live in the global asset manager and are cleared so no later test sees
    // them.
    TheAssetManager().Clear();
}

// Writes one import file of more than 10000 lines and checks that only whole lines are posted and
// that posting stops at kMaxImportLines.
TEST_F(SlashCommands, AnImportCannotFloodTheTableAndKeepsToWholeLines)
{
    CRecordingSender host(true);
    SetNetSender(&host);
    const std::string folder = state.data.Path() + "/";
    const std::string path = folder + "log.txt";
    {
        std::ofstream file(path, std::ios::binary);
        // A 5000-character line with "TAIL" near its end tests that the cut-off rest is skipped
        // rather than read as a new line.
        file << "Anna:chatfont::" << std::string(5000, 'a') << "TAIL:and:more\n";
        file << "Bob:chatfont::second\n";
        for (int i = 0; i < 10000; ++i)
            file << "Cid:chatfont::line " << i << "\n";
        // Never reached: the cap is hit within the Cid lines.
        file << "Dan:chatfont::never";
    }
    LogCapture log;
    box.RunSlashCommand("/chatimport " + path);
    const std::vector<std::string> frames = ChatFrames(host);
    ASSERT_EQ(frames.size(), kMaxImportLines);
    // The long line is cut at the buffer, its tail never becomes an entry of its own.
    EXPECT_EQ(frames[0].substr(0, 30), "CHATR all Anna|chatfont|aaaaaa");
    EXPECT_EQ(frames[0].find("TAIL"), std::string::npos);
    EXPECT_EQ(frames[1], "CHATR all Bob|chatfont|second");
    EXPECT_EQ(frames.back(), "CHATR all Cid|chatfont|line 47");
    EXPECT_TRUE(log.Contains("Chat import stopped after 50 lines"));

    // A missing file does nothing; a last line without a line break is read.
    host.sent.clear();
    box.RunSlashCommand("/chatimport " + folder + "missing.txt");
    EXPECT_TRUE(host.sent.empty());
    {
        std::ofstream file(path, std::ios::binary);
        // Rewrites the file with a final line that has no line break.
        file << "Eve:chatfont::first\nEve:chatfont::last";
    }
    box.RunSlashCommand("/chatimport " + path);
    EXPECT_EQ(ChatFrames(host),
              (std::vector<std::string>{"CHATR all Eve|chatfont|first", "CHATR all Eve|chatfont|last"}));

    // A NUL byte ends a line's text; the line after it is read whole.
    host.sent.clear();
    {
        std::ofstream file(path, std::ios::binary);
        // Explicit lengths keep the NUL bytes, which a plain literal would end at. The second
        // string is 8 + 1 + 7 + 1 + 17 = 34 bytes.
        file << std::string("\0junk\n", 6) << "Fay:chatfont::kept\n" << std::string("Gus:chat\0font::x\nHal:chatfont::end", 34);
    }
    box.RunSlashCommand("/chatimport " + path);
    // A NUL at the start of a line leaves all three fields empty. In the Gus line, the NUL cuts
    // the font to "chat" and the text to nothing.
    EXPECT_EQ(ChatFrames(host), (std::vector<std::string>{"CHATR all ||", "CHATR all Fay|chatfont|kept",
                                                          "CHATR all Gus|chat|", "CHATR all Hal|chatfont|end"}));
}

namespace
{
// A die box that carries only a modifier, enough to tell the boxes apart in BoxesSent.
std::unique_ptr<CDieBox> Roll(int modifier)
{
    auto box = std::make_unique<CDieBox>();
    box->SetModifier(modifier);
    return box;
}

// Feeds each character as a character message with one fixed scan code. The cast through unsigned
// char keeps bytes above 127 from turning negative.
void TypeLine(CChatEntryBox& box, const std::string& text)
{
    for (char c : text)
        box.OnKeyMessage(qv::kWmChar, static_cast<unsigned char>(c), 0x1E);
}

// For each chat frame, skips four strings and reads a one-byte marker. When the marker is 1, a die
// box string follows and is listed; otherwise "-" is listed. A missing byte also gives "-".
std::vector<std::string> BoxesSent(const CRecordingSender& sender)
{
    std::vector<std::string> out;
    for (const auto& sent : sender.sent)
    {
        CNetMessage message = sent.message;
        if (message.CodeString().rfind("CHAT", 0) != 0)
            continue;
        message.SetReadPosition(0);
        for (int i = 0; i < 4; ++i)
            message.ReadString();
        const uint8_t* kind = message.ReadBytes(1);
        out.push_back(kind && *kind == 1 ? message.ReadString() : "-");
    }
    return out;
}
} // namespace

// The key left of the digit one posts the turn indicator on the host: the stop with the bell,
// with Control the prompt; its characters are never typed.
TEST_F(SlashCommands, TheKeyLeftOfOnePostsTheTurnIndicator)
{
    // The scan code sent with the grave-accent key, both for the key press and its character.
    constexpr uint32_t kGraveScan = 0x29;
    CRecordingSender host(true);
    SetNetSender(&host);
    // A plain press posts the stop indicator and then rings the bell.
    box.OnKeyMessage(qv::kWmKeyDown, qv::kVkOem3, kGraveScan);
    // The character message that follows the key is swallowed, so the box stays empty.
    box.OnKeyMessage(qv::kWmChar, '`', kGraveScan);
    qv::InputState().SetDown(qv::kVkControl, true);
    box.OnKeyMessage(qv::kWmKeyDown, qv::kVkOem3, kGraveScan);
    // Clears the held Control so later key messages and tests see no modifier.
    qv::InputState().Reset();
    std::vector<std::string> codes;
    std::vector<std::string> icons;
    for (const auto& sent : host.sent)
    {
        CNetMessage message = sent.message;
        codes.push_back(message.CodeString());
        if (codes.back() == "CHATR")
        {
            message.SetReadPosition(0);
            // Skips sender, font and text; the fourth string is the icon name.
            for (int i = 0; i < 3; ++i)
                message.ReadString();
            icons.push_back(message.ReadString());
        }
    }
    // Only the stop rings the bell: the Control press sends its prompt with no BELLR.
    EXPECT_EQ(codes, (std::vector<std::string>{"CHATR", "BELLR", "CHATR"}));
    EXPECT_EQ(icons, (std::vector<std::string>{"indicator_stop", "indicator_prompt"}));
    EXPECT_EQ(box.Line(), "");

    // A player's key does nothing, and types nothing either.
    CRecordingSender player(false);
    SetNetSender(&player);
    box.OnKeyMessage(qv::kWmKeyDown, qv::kVkOem3, kGraveScan);
    box.OnKeyMessage(qv::kWmChar, '`', kGraveScan);
    EXPECT_TRUE(player.sent.empty());
    EXPECT_EQ(box.Line(), "");
}

TEST_F(SlashCommands, OnTabHearsWhetherShiftWasHeld)
{
    std::unique_ptr<CDataNode> definition(ParseXmlText(
        "<chatentry name='entry'><script>tabs = '' function onTab(forward) tabs = tabs .. tostring(forward) .. ' ' "
        "end</script></chatentry>",
        "test.xml", nullptr));
    ASSERT_TRUE(definition);
    // A result of 0 is required before any key reaches the script's onTab.
    ASSERT_EQ(box.ReadDefinition(definition.get(), nullptr), 0);
    // Character 9 is Tab, sent with its own scan code; the second call holds Shift.
    box.OnKeyMessage(qv::kWmChar, 9, 0x0F);
    qv::InputState().SetDown(qv::kVkShift, true);
    box.OnKeyMessage(qv::kWmChar, 9, 0x0F);
    qv::InputState().Reset();
    ScriptEnv env(state.L());
    env.Bind("box", box);
    ASSERT_EQ(env.Run("tabs = box.tabs"), 0);
    // An unshifted Tab passes true and a shifted one passes false, giving "true false ".
    EXPECT_EQ(env.Get("tabs"), "true false ");
}

// A roll waiting for the line being typed is not lost to a slash command: it goes out with the
// next line, or with a story line, which takes it.
TEST_F(SlashCommands, APendingRollWaitsThroughSlashCommandsAndGoesWithAStoryLine)
{
    CRecordingSender host(true);
    SetNetSender(&host);
    TypeLine(box, "/ooc hello");
    box.SetPendingDieBox(Roll(3), "Attack");
    // Enter runs "/ooc hello" but the Attack roll set while that line was typed keeps waiting.
    box.OnKeyMessage(qv::kWmKeyDown, qv::kVkReturn, 0x1C);
    ASSERT_TRUE(box.PendingDieBox());
    // A roll the command made lands on the empty line: it is posted, the other keeps waiting.
    box.SetPendingDieBox(Roll(5), "Damage");
    ASSERT_TRUE(box.PendingDieBox());
    TypeLine(box, "the next line");
    // The ordinary line now takes the waiting Attack roll.
    box.OnKeyMessage(qv::kWmKeyDown, qv::kVkReturn, 0x1C);
    EXPECT_FALSE(box.PendingDieBox());

    TypeLine(box, "/story Once upon a time");
    box.SetPendingDieBox(Roll(4), "Fate");
    // Unlike /ooc, a story line takes the waiting roll.
    box.OnKeyMessage(qv::kWmKeyDown, qv::kVkReturn, 0x1C);
    EXPECT_FALSE(box.PendingDieBox());
    // The frames in order: "/ooc hello" without a box, Damage posted alone, the next line with
    // Attack, and the story with Fate.
    EXPECT_EQ(BoxesSent(host), (std::vector<std::string>{"-", ":5", ":3", ":4"}));
}

TEST_F(SlashCommands, AnImportOfWhatNeverEndsReturnsAtOnce)
{
    CRecordingSender host(true);
    SetNetSender(&host);
    const std::string folder = state.data.Path() + "/";
    // A pipe nobody writes to would hold the open itself; a device and a file of one endless
    // line would hold the skip to the line's end.
    ASSERT_EQ(::mkfifo((folder + "pipe").c_str(), 0600), 0);
    {
        std::ofstream file(folder + "oneline.txt", std::ios::binary);
        file << "Anna:chatfont::first\n";
        // A block of 65536 bytes written 64 times makes a single line of 4 MiB.
        const std::string block(1 << 16, 'x');
        for (int i = 0; i < 64; ++i)
            file << block;
        // This line must never be reached, so no frame may contain "beyond".
        file << "\nBob:chatfont::beyond the bound\n";
    }
    struct Case
    {
        const char* what;
        std::string path;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"a device without end", "/dev/zero", {}},
        {"a pipe without a writer", folder + "pipe", {}},
        {"a folder", folder, {}},
        {"a line longer than the bound of the read",
         folder + "oneline.txt",
         {"CHATR all Anna|chatfont|first"}},
    };
    for (const Case& c : cases)
    {
        host.sent.clear();
        box.RunSlashCommand("/chatimport " + c.path);
        const std::vector<std::string> frames = ChatFrames(host);
        // The expected frames need only be a prefix, so a source may post more lines. The check
        // below still rules out anything past the overlong line.
        ASSERT_GE(frames.size(), c.frames.size()) << c.what;
        EXPECT_TRUE(std::equal(c.frames.begin(), c.frames.end(), frames.begin())) << c.what;
        for (const std::string& frame : frames)
            EXPECT_EQ(frame.find("beyond"), std::string::npos) << c.what;
    }
}
