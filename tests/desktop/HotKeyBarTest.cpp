// The hot key bar: its file byte for byte and back, one file per identity, the function keys'
// actions, drops and drags, label editing, and the narrow, hostile and out-of-range cases.
#include "desktop/HotKeyBar.h"
#include "app/ProgramState.h"
#include "chat/ChatDiceResults.h"
#include "chat/ChatWindow.h"
#include "chat/Scene.h"
#include "app/ProgramSteps.h"
#include "app/ShellSteps.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "database/StringValue.h"
#include "desktop/DragDropToken.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "render/Graphics.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "tests/chat/EntryBoxText.h"
#include "tests/chat/PlainDieShapes.h"
#include "tests/chat/RecordingSender.h"
#include "tests/desktop/DesktopFixtures.h"
#include "tests/script/ScriptTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <unistd.h>

using namespace qv;

namespace
{
// Every bank, and four keys holding a number, a text, dice, and a shortcut over a number layer.
const char kGolden[] = R"(<?xml version="1.0" encoding="iso-8859-1"?>
<hotkeys version="2.2">
	<bank number="0">
		<key number="0">
			<description>Might</description>
			<dbref>charsheet.id-00001.might</dbref>
			<data>
				<type>number</type>
				<slot number="0">
					<number>4</number>
				</slot>
			</data>
		</key>
		<key number="1">
			<data>
				<type>string</type>
				<slot number="0">
					<string>Hello &#38; &#60;you&#62;</string>
				</slot>
			</data>
		</key>
	</bank>
	<bank number="1">
		<key number="11">
			<description>Pool</description>
			<data>
				<type>dice</type>
				<slot number="0">
					<dice>
						<die>d6</die>
						<die>d6</die>
					</dice>
				</slot>
			</data>
		</key>
	</bank>
	<bank number="2" />
	<bank number="3" />
	<bank number="4" />
	<bank number="5" />
	<bank number="6" />
	<bank number="7">
		<key number="5">
			<description>Sheet</description>
			<icon>sheeticon</icon>
			<data>
				<type>shortcut</type>
				<slot number="0">
					<shortcut>
						<class>charsheet</class>
						<datasource>charsheet.id-00001</datasource>
					</shortcut>
				</slot>
				<data>
					<type>number</type>
					<slot number="0">
						<number>2.5</number>
					</slot>
					<slot number="1">
						<string>two</string>
					</slot>
				</data>
			</data>
		</key>
	</bank>
</hotkeys>
)";

// A new payload that has only its type set.
std::unique_ptr<CDragDropToken> Payload(const char* type)
{
    auto payload = std::make_unique<CDragDropToken>();
    payload->SetType(type);
    return payload;
}

// A number payload with a description.
std::unique_ptr<CDragDropToken> Number(const char* description, float number)
{
    auto payload = Payload("number");
    payload->SetDescription(description);
    payload->SetNumberData(number);
    return payload;
}

std::unique_ptr<CDragDropToken> Text(const char* text)
{
    auto payload = Payload("string");
    payload->SetStringData(text);
    return payload;
}

// Adds count d6 dice. d6 must already be registered as a die shape, as SetUp does, or the dice are
// dropped.
std::unique_ptr<CDragDropToken> Dice(int count)
{
    auto payload = Payload("dice");
    for (int i = 0; i < count; ++i)
        payload->AddDie("d6");
    return payload;
}

// Fixture for a bar in host mode. The bar's services write each action they are asked for into log
// and read identity, identityName and scriptTakes from the fixture, so a test steers them by
// setting those fields.
class HotKeys : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // The global ProgramMode is saved here and restored in TearDown. Host mode gives the file
        // name usersettings/hotkeys_host.xml.
        m_mode = ProgramMode;
        ProgramMode = ModeHost;
        // d6 and sheeticon are registered so that Dice() and SetIcon("sheeticon") are accepted.
        TheAssetManager().DieShapes().Put("d6", std::make_unique<CAsset>());
        PutIcon("sheeticon");
        bar = std::make_unique<CHotKeyBar>();
        HotKeyBarServices services;
        services.activeIdentity = [this] { return identity; };
        services.activeIdentityName = [this] { return identityName; };
        services.scriptTakes = [this](CDragDropToken&) { return scriptTakes; };
        services.openShortcut = [this](const std::string& windowClass, const std::string& record)
        {
            log.push_back("open " + windowClass + " " + record);
            // Opening fails only for the record "gone". A test uses this to see the key cleared.
            return record != "gone";
        };
        services.runSlashCommand = [this](const std::string& line) { log.push_back("slash " + line); };
        services.say = [this](const std::string& text) { log.push_back("say " + text); };
        services.rollNumber = [this](const std::string& description, float number)
        { log.push_back("roll " + description + " " + std::to_string(int(number))); };
        services.throwDice = [this](std::unique_ptr<CDragDropToken> payload, int x, int y)
        {
            // The log line records how many dice the payload holds and the point they are thrown
            // at.
            log.push_back("throw " + std::to_string(payload->GetLayerDice().size()) + " at " + std::to_string(x) +
                          "," + std::to_string(y));
        };
        bar->SetServices(services);
        // Gives the bar a height of 40. The tests press and drop at kHeight - 20, which they treat
        // as inside the bar.
        Define("<hotkeybar><location offset=\"0\" height=\"40\" /></hotkeybar>");
    }
    void TearDown() override
    {
        // The bar goes before the mode is restored.
        bar.reset();
        ProgramMode = m_mode;
        DesktopTest::TearDown();
    }
    void Define(const char* xml)
    {
        std::unique_ptr<CDataNode> element(ParseXmlText(xml, "base.xml", nullptr));
        ASSERT_TRUE(element);
        bar->ReadDefinition(*element);
    }
    std::string File(const std::string& name) const
    {
        // A missing file reads as "(none)", so comparisons against the golden text or searches in
        // it fail visibly instead of reading nothing.
        const std::string path = data.Path() + "usersettings/" + name;
        return std::filesystem::exists(path) ? qvtest::ReadFile(path) : std::string("(none)");
    }
    // The four payloads of the golden file.
    void FillGoldenSlots()
    {
        auto might = Number("Might", 4);
        might->SetDatabaseNodePath("charsheet.id-00001.might");
        bar->PutSlot(0, 0, std::move(might));
        // The ampersand and the angle brackets are written into the golden file as the character
        // references &#38;, &#60; and &#62;.
        bar->PutSlot(0, 1, Text("Hello & <you>"));
        auto pool = Dice(2);
        pool->SetDescription("Pool");
        bar->PutSlot(1, 11, std::move(pool));
        auto sheet = Payload("shortcut");
        sheet->SetDescription("Sheet");
        sheet->SetIcon("sheeticon");
        sheet->SetShortcutData("charsheet", "charsheet.id-00001");
        // The sheet key's number layer. Selecting it makes the sheet's own setters write into the
        // layer: 2.5 into slot 0 and, after SetSlot(1), "two" into slot 1.
        CDragDropToken* base = sheet->CreateBaseData();
        base->SetType("number");
        sheet->SelectLayer(*base);
        sheet->SetNumberData(2.5f);
        base->SetSlot(1);
        sheet->SetStringData("two");
        // The layer is put back on slot 0, and ResetType makes the root current again, so the key
        // is written with type shortcut and the layer nested under it.
        base->SetSlot(0);
        sheet->ResetType();
        bar->PutSlot(7, 5, std::move(sheet));
    }
    static void Hold(uint32_t key, bool down) { InputState().SetDown(key, down); }
    void Char(uint32_t c) { bar->OnKeyMessage(kWmChar, c, 0); }

    // A temporary data folder. Every file the bar reads or writes lies under data.Path().
    qvtest::ScopedDataFolder data;
    std::unique_ptr<CHotKeyBar> bar;
    std::string identity;
    std::string identityName;
    bool scriptTakes = false;
    std::vector<std::string> log;

private:
    // The program mode in force before the test, put back by TearDown.
    int m_mode = ModeNone;
};
} // namespace

TEST_F(HotKeys, TheHostFileIsWrittenByteForByteAndReadBack)
{
    FillGoldenSlots();
    ASSERT_EQ(bar->FileName(), std::optional<std::string>("usersettings/hotkeys_host.xml"));
    ASSERT_EQ(bar->Save(), 0);
    EXPECT_EQ(File("hotkeys_host.xml"), kGolden);

    // A second bar in the same host mode reads the file the first one wrote.
    CHotKeyBar other;
    ASSERT_EQ(other.Load(), 0);
    CDragDropToken* might = other.GetSlot(0, 0);
    ASSERT_TRUE(might);
    EXPECT_EQ(might->GetType(), "number");
    EXPECT_EQ(might->GetDescription(), "Might");
    EXPECT_EQ(might->GetDatabaseNodePath(), "charsheet.id-00001.might");
    EXPECT_EQ(might->GetNumberData(true), 4.0f);
    ASSERT_TRUE(other.GetSlot(0, 1) && other.GetSlot(0, 1)->GetStringData());
    EXPECT_EQ(*other.GetSlot(0, 1)->GetStringData(), "Hello & <you>");
    ASSERT_TRUE(other.GetSlot(1, 11));
    EXPECT_EQ(other.GetSlot(1, 11)->GetDieList(), (std::vector<std::string>{"d6", "d6"}));
    CDragDropToken* sheet = other.GetSlot(7, 5);
    // Next() being set shows that the nested number layer survived the round trip.
    ASSERT_TRUE(sheet && sheet->Next());
    EXPECT_EQ(sheet->GetIconName(), "sheeticon");
    EXPECT_TRUE(sheet->SelectType("number"));
    EXPECT_EQ(sheet->GetNumberData(true), 2.5f);
    int filled = 0;
    for (int bank = 0; bank < CHotKeyBar::kBanks; ++bank)
        for (int key = 0; key < CHotKeyBar::kKeys; ++key)
            filled += other.GetSlot(bank, key) != nullptr;
    // Only the four keys that were filled come back; the empty banks add none.
    EXPECT_EQ(filled, 4);

    // Written again, the file read back is the same file.
    ASSERT_EQ(other.Save(), 0);
    EXPECT_EQ(File("hotkeys_host.xml"), kGolden);
}

TEST_F(HotKeys, AZeroNumberIsNotWrittenAndReadsAsZero)
{
    bar->PutSlot(0, 2, Number("Nothing", 0));
    ASSERT_EQ(bar->Save(), 0);
    const std::string file = File("hotkeys_host.xml");
    // A number of 0 leaves its slot element empty and self-closing, with no number element.
    EXPECT_NE(file.find("\t\t\t\t<slot number=\"0\" />\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("<number>"), std::string::npos) << file;
    ASSERT_EQ(bar->Load(), 0);
    ASSERT_TRUE(bar->GetSlot(0, 2));
    EXPECT_EQ(bar->GetSlot(0, 2)->GetNumberData(true), 0.0f);
}

TEST_F(HotKeys, EachIdentityKeepsItsOwnBar)
{
    ProgramMode = ModeClient;
    // In client mode with no identity there is no file name, so Load and Save both answer -1 and
    // touch nothing.
    EXPECT_EQ(bar->Load(), -1); // no identity yet: nothing read, nothing written
    bar->PutSlot(0, 0, Number("Stray", 1));
    EXPECT_EQ(bar->Save(), -1);

    identity = "Ranger";
    ASSERT_EQ(bar->Load(), 0);
    // Ranger has no file yet, and Load empties every slot first, so the Stray key is gone.
    EXPECT_FALSE(bar->GetSlot(0, 0));
    bar->PutSlot(0, 0, Number("Bow", 3));
    ASSERT_EQ(bar->Save(), 0);

    // The second identity has no file yet: its bar starts empty, and its first key does not
    // carry the first identity's keys into its file.
    identity = "Wizard";
    ASSERT_EQ(bar->Load(), 0);
    EXPECT_FALSE(bar->GetSlot(0, 0));
    bar->PutSlot(0, 1, Number("Staff", 2));
    ASSERT_EQ(bar->Save(), 0);
    // The first identity's Bow key is not written into Wizard's file.
    EXPECT_EQ(File("hotkeys_Wizard.xml").find("Bow"), std::string::npos);
    EXPECT_NE(File("hotkeys_Wizard.xml").find("Staff"), std::string::npos);

    identity = "Ranger";
    ASSERT_EQ(bar->Load(), 0);
    ASSERT_TRUE(bar->GetSlot(0, 0));
    EXPECT_EQ(bar->GetSlot(0, 0)->GetDescription(), "Bow");
    // Ranger's file reads back only its own Bow key, not Wizard's Staff key.
    EXPECT_FALSE(bar->GetSlot(0, 1));
    EXPECT_EQ(File("hotkeys_Ranger.xml").find("Staff"), std::string::npos);
}

TEST_F(HotKeys, AnIdentityNameThatWouldLeaveTheFolderWritesNothing)
{
    ProgramMode = ModeClient;
    // A file outside usersettings, which must come through the loop unchanged.
    qvtest::WriteFile(data.Path() + "hotkeys_x.xml", "kept");
    for (const char* name : {"../x", "a/b", "..", "a\\..\\..\\b", "tab\there"})
    {
        identity = name;
        // Names with a slash, a backslash, "..", or a tab give no file name at all.
        EXPECT_FALSE(bar->FileName()) << name;
        bar->PutSlot(0, 0, Number("Key", 1));
        EXPECT_EQ(bar->Save(), -1) << name;
        EXPECT_EQ(bar->Load(), -1) << name;
    }
    EXPECT_EQ(qvtest::ReadFile(data.Path() + "hotkeys_x.xml"), "kept");
    // No save in the loop got as far as creating the usersettings folder.
    EXPECT_FALSE(std::filesystem::exists(data.Path() + "usersettings"));
}

TEST_F(HotKeys, ASaveReplacesTheFileWholeInsteadOfWritingIntoIt)
{
    bar->PutSlot(0, 0, Number("Old", 1));
    ASSERT_EQ(bar->Save(), 0);
    const std::string path = data.Path() + "usersettings/hotkeys_host.xml";
    const std::string linked = data.Path() + "before.xml";
    // A second hard link to the saved file. If the next save wrote into that same file, the link
    // would show the new contents too.
    ASSERT_EQ(::link(path.c_str(), linked.c_str()), 0);
    const std::string before = qvtest::ReadFile(path);

    bar->PutSlot(0, 0, Number("New", 2));
    ASSERT_EQ(bar->Save(), 0);
    // A new file took the name: the old one, still linked, was never half rewritten.
    EXPECT_EQ(qvtest::ReadFile(linked), before);
    EXPECT_NE(qvtest::ReadFile(path).find("New"), std::string::npos);
    // Only the one file remains, so the save left nothing behind under another name.
    EXPECT_EQ(qv::ListFolder(data.Path() + "usersettings"), std::vector<std::string>{"hotkeys_host.xml"});
}

TEST_F(HotKeys, LoadingTakesOnlySlotsInsideTheBar)
{
    // Keys 12 and -1 lie outside bank 0, and banks 8 and "x7" are no bank of the bar, so all of
    // them are skipped. Key 4 keeps only slot 2 of its three slots.
    qvtest::WriteFile(data.Path() + "usersettings/hotkeys_host.xml", R"(<hotkeys version="2.2">
	<bank number="0">
		<key number="12"><description>past F12</description><data><type>string</type></data></key>
		<key number="-1"><description>before F1</description></key>
		<key number="4"><description>F5</description><data><type>number</type>
			<slot number="5000"><number>9</number></slot>
			<slot number="-3"><number>9</number></slot>
			<slot number="2"><number>7</number></slot>
		</data></key>
	</bank>
	<bank number="8"><key number="0"><description>bank 8</description></key></bank>
	<bank number="x7"><key number="0"><description>no number</description></key></bank>
</hotkeys>)");
    ASSERT_EQ(bar->Load(), 0);
    int filled = 0;
    for (int bank = 0; bank < CHotKeyBar::kBanks; ++bank)
        for (int key = 0; key < CHotKeyBar::kKeys; ++key)
            filled += bar->GetSlot(bank, key) != nullptr;
    EXPECT_EQ(filled, 1);
    CDragDropToken* f5 = bar->GetSlot(0, 4);
    ASSERT_TRUE(f5);
    // Slot number 2 makes the payload hold slots 0 to 2, even though slots 5000 and -3 were
    // dropped.
    EXPECT_EQ(f5->GetSlotCount(), 3);
    f5->SetSlot(2);
    EXPECT_EQ(f5->GetNumberData(true), 7.0f);
    // Key 12 of bank 0 is not key 0 of bank 1.
    EXPECT_FALSE(bar->GetSlot(1, 0));
}

TEST_F(HotKeys, LoadingEmptiesEverySlotFirst)
{
    bar->PutSlot(3, 3, Number("Left over", 1));
    qvtest::WriteFile(
        data.Path() + "usersettings/hotkeys_host.xml",
        "<hotkeys><bank number=\"0\"><key number=\"0\"><description>F1</description></key></bank></hotkeys>");
    ASSERT_EQ(bar->Load(), 0);
    // The key at bank 3, key 3 was only in memory and is gone after Load.
    EXPECT_FALSE(bar->GetSlot(3, 3));
    EXPECT_TRUE(bar->GetSlot(0, 0));
    // A file that does not parse leaves the bar empty too, and is kept aside before the next
    // change writes the file anew.
    qvtest::WriteFile(data.Path() + "usersettings/hotkeys_host.xml", "<hotkeys><bank");
    ASSERT_EQ(bar->Load(), 0);
    EXPECT_FALSE(bar->GetSlot(0, 0));
    bar->PutSlot(1, 1, Number("New", 2));
    // The save first keeps the unreadable file aside under a name beginning "hotkeys_host.kept-"
    // with its bytes unchanged, then writes hotkeys_host.xml anew.
    bar->Save();
    std::vector<std::string> files = qv::ListFolder(data.Path() + "usersettings");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].rfind("hotkeys_host.kept-", 0), 0u) << files[0];
    EXPECT_EQ(qvtest::ReadFile(data.Path() + "usersettings/" + files[0]), "<hotkeys><bank");
    EXPECT_EQ(files[1], "hotkeys_host.xml");
}

TEST_F(HotKeys, FunctionKeysRunTheSlotOfTheBankHeld)
{
    bar->PutSlot(0, 0, Text("hello there"));
    bar->PutSlot(0, 1, Text("/die 2d6"));
    bar->PutSlot(3, 0, Number("Shift and Control", 5));
    bar->PutSlot(2, 3, Number("Control", 7));
    bar->PutSlot(1, 11, Dice(2));
    auto sheet = Payload("shortcut");
    sheet->SetShortcutData("charsheet", "charsheet.id-00001");
    bar->PutSlot(0, 4, std::move(sheet));

    // In bank 0: key 0's text is said, key 1's text starting with a slash runs as a command, and
    // key 4's shortcut is opened. Key 7 is empty and logs nothing.
    bar->Activate(0);
    bar->Activate(1);
    bar->Activate(4);
    bar->Activate(7); // empty
    Hold(kVkShift, true);
    Hold(kVkControl, true);
    // Shift and Control together select bank 3. Control alone selects bank 2 and Shift alone bank
    // 1, as the two activations below show.
    EXPECT_EQ(CHotKeyBar::CurrentBank(), 3);
    bar->Activate(0); // slot 36
    Hold(kVkShift, false);
    bar->Activate(3); // a number rolled from a key is never negated by Control
    Hold(kVkControl, false);
    Hold(kVkShift, true);
    // Bank 1, key 11 holds two dice, which are thrown; the log records the count and the point.
    bar->Activate(11);
    Hold(kVkShift, false);
    EXPECT_EQ(log, (std::vector<std::string>{"say hello there", "slash /die 2d6",
                                             "open charsheet charsheet.id-00001", "roll Shift and Control 5",
                                             "roll Control 7", "throw 2 at 306,220"}));

    // A script handler that takes the payload runs it instead.
    log.clear();
    // When the script service takes the payload, none of the fixture's services run.
    scriptTakes = true;
    bar->Activate(0);
    EXPECT_TRUE(log.empty());
}

TEST_F(HotKeys, AShortcutToARecordThatIsGoneClearsItsKey)
{
    auto gone = Payload("shortcut");
    gone->SetShortcutData("charsheet", "gone");
    bar->PutSlot(0, 2, std::move(gone));
    // openShortcut answers false for "gone", so the key is emptied, a runtime warning is logged,
    // and the file is saved without it.
    bar->Activate(2);
    EXPECT_FALSE(bar->GetSlot(0, 2));
    EXPECT_NE(
        qvtest::ReadFile(ConsoleLogPath()).find("Runtime Warning: Invalid shortcut target - hot key cleared"),
        std::string::npos);
    EXPECT_EQ(File("hotkeys_host.xml").find("<key"), std::string::npos);
}

TEST_F(HotKeys, DropsFillSlotsAndDiceJoinDice)
{
    // Keys are 320 / 12 = 26 pixels wide here.
    const int y = kHeight - 20;
    // Drops use the bar's key width. x 30 lands on key 1 and x 60 on key 2.
    auto number = Number("Might", 4);
    EXPECT_EQ(bar->OnDrop(kWmLButtonUp, 0, PackPoint(30, y), number.get()), kMouseHandled);
    ASSERT_TRUE(bar->GetSlot(0, 1));
    EXPECT_EQ(bar->GetSlot(0, 1)->GetDescription(), "Might");
    EXPECT_NE(File("hotkeys_host.xml").find("Might"), std::string::npos);

    auto dice = Dice(20);
    bar->OnDrop(kWmLButtonUp, 0, PackPoint(60, y), dice.get());
    // The second drop of 20 dice adds to the 20 already there, and the total stops at
    // kMaxDicePerSlot.
    bar->OnDrop(kWmLButtonUp, 0, PackPoint(60, y), dice.get()); // at most 30 in a slot
    EXPECT_EQ(bar->GetSlot(0, 2)->GetDieList().size(), CDragDropToken::kMaxDicePerSlot);
    // A drop that is not dice replaces the key's dice payload.
    bar->OnDrop(kWmLButtonUp, 0, PackPoint(60, y), number.get()); // anything else replaces
    EXPECT_EQ(bar->GetSlot(0, 2)->GetType(), "number");

    auto refused = Text("no");
    auto noHotKeys = Text("refused");
    {
        qvtest::ScriptFixtureState state;
        auto env = std::make_unique<qvtest::ScriptEnv>(state.L());
        // One payload turns hot-keying off through its script method. The other is given custom
        // data. Both are then dropped and refused, yet each drop still answers kMouseHandled.
        env->Bind("data", *noHotKeys);
        ASSERT_EQ(env->Run("data.disableHotkeying(true)"), 0);
        env->Bind("custom", *refused);
        ASSERT_EQ(env->Run("custom.setCustomData({})"), 0);
        EXPECT_EQ(bar->OnDrop(kWmLButtonUp, 0, PackPoint(100, y), noHotKeys.get()), kMouseHandled);
        EXPECT_EQ(bar->OnDrop(kWmLButtonUp, 0, PackPoint(130, y), refused.get()), kMouseHandled);
        // The payloads are released while the script state that bound them still exists.
        refused.reset();
        noHotKeys.reset();
    }
    EXPECT_FALSE(bar->GetSlot(0, 3));
    EXPECT_FALSE(bar->GetSlot(0, 4));
}

TEST_F(HotKeys, ABarNarrowerThanItsKeysHasNoKeys)
{
    EXPECT_EQ(CHotKeyBar::KeyAt(1025, 1030), -1);
    EXPECT_EQ(CHotKeyBar::KeyAt(1019, 1030), 11);
    EXPECT_EQ(CHotKeyBar::KeyAt(85, 1030), 1);
    CDXCore::Instance().ReleaseDevice();
    // An 11-pixel-wide device is narrower than the bar's keys. After that, KeyAt finds no key,
    // drops and clicks are swallowed without effect, no menu is built, and Draw has to cope with
    // the bar.
    CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(11, 60), 11, 60);
    EXPECT_EQ(CHotKeyBar::KeyAt(5, 11), -1);
    bar->PutSlot(0, 0, Text("hello"));
    auto number = Number("Might", 4);
    EXPECT_EQ(bar->OnDrop(kWmLButtonUp, 0, PackPoint(5, 40), number.get()), kMouseHandled);
    EXPECT_EQ(bar->OnMouseButton(kWmLButtonUp, 0, PackPoint(5, 40)), kMouseHandled);
    MouseCursor().SetPointerPosition(5, 40);
    EXPECT_FALSE(bar->BuildRadialMenu());
    // The refused drop left key 0's text in place, and the click ran nothing.
    EXPECT_EQ(bar->GetSlot(0, 0)->GetType(), "string");
    EXPECT_TRUE(log.empty());
    CGraphics graphics(11, 60);
    bar->Draw(graphics);
}

TEST_F(HotKeys, EditingALabelTakesPrintableCharactersOnly)
{
    bar->PutSlot(0, 1, Number("", 4));
    MouseCursor().SetPointerPosition(30, kHeight - 20);
    // The pointer at x 30 is over key 1, so the menu is built for that key.
    std::unique_ptr<CRadialMenu> menu = bar->BuildRadialMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->Label(0), "Clear Slot");
    EXPECT_EQ(menu->Label(1), "Edit Label");
    bar->OnMenuCommand(CHotKeyBar::kMenuEditLabel);
    EXPECT_EQ(KeyboardFocus().Holder(), bar.get());
    // Only 'A', 'x', 'b' and 'c' are printable. The control codes 1, 9, 10, 127 and 0x1A are
    // ignored, and 8 (backspace) removes the 'x', which leaves "Abc".
    for (uint32_t c :
         {uint32_t('A'), 1u, 9u, 10u, 127u, 0x1Bu - 1, uint32_t('x'), 8u, uint32_t('b'), uint32_t('c')})
        Char(c);
    // Enter ends the edit and saves the new label.
    Char(13);
    EXPECT_EQ(bar->EditingSlot(), -1);
    EXPECT_EQ(bar->GetSlot(0, 1)->GetDescription(), "Abc");
    EXPECT_NE(File("hotkeys_host.xml").find("<description>Abc</description>"), std::string::npos);

    // Clear Slot empties the key and the file.
    bar->OnMenuCommand(CHotKeyBar::kMenuClear);
    EXPECT_FALSE(bar->GetSlot(0, 1));
    EXPECT_EQ(File("hotkeys_host.xml").find("<key"), std::string::npos);
}

TEST_F(HotKeys, DraggingAKeyOutHandsOverACopy)
{
    bar->PutSlot(0, 0, Number("Might", 7));
    const intptr_t press = PackPoint(10, kHeight - 20);
    // Dragging a key hands the cursor a copy, so the key itself stays filled.
    bar->OnDrag(kWmMouseMove, kMkLButton, press, press);
    CDragDropToken* dragged = MouseCursor().GetDragData();
    ASSERT_TRUE(dragged);
    EXPECT_NE(dragged, bar->GetSlot(0, 0));
    EXPECT_TRUE(dragged->FromHotKey());
    Hold(kVkControl, true);
    // The copy is marked as coming from the hot key bar, so Control does not negate its 7.
    EXPECT_EQ(dragged->GetNumberData(false), 7.0f);
    Hold(kVkControl, false);
    EXPECT_TRUE(bar->GetSlot(0, 0));

    // A drag given up without its release (the right button) does not stop the next one.
    MouseCursor().ClearDragData();
    // A fresh press after the cleared drag starts the next drag normally.
    bar->OnMouseButton(kWmLButtonDown, kMkLButton, press);
    bar->OnDrag(kWmMouseMove, kMkLButton, press, press);
    EXPECT_TRUE(MouseCursor().GetDragData());
}

TEST_F(HotKeys, LocalModeNeitherDefinesNorKeepsABar)
{
    CHotKeyBar local;
    ProgramMode = ModeLocal;
    std::unique_ptr<CDataNode> element(
        ParseXmlText("<hotkeybar><location offset=\"3\" height=\"40\" /></hotkeybar>", "base.xml", nullptr));
    local.ReadDefinition(*element);
    // In local mode ReadDefinition leaves the bar's rectangle empty, and Load and Save both answer
    // -1.
    EXPECT_TRUE(local.BarRect().IsEmpty());
    EXPECT_EQ(local.Load(), -1);
    EXPECT_EQ(local.Save(), -1);
}

// The program's own wiring: the ruleset element, the function keys and the identity's file.
TEST_F(HotKeys, TheProgramReloadsTheBarWhenTheIdentityChanges)
{
    // The global shell steps are saved and cleared, then only the program's steps are wired; the
    // saved steps are put back at the end.
    CShellSteps saved = ShellSteps();
    ShellSteps().Clear();
    WireProgramSteps();
    ProgramMode = ModeClient;
    EXPECT_TRUE(TheRulesetLoader().Readers().Find("hotkeybar"));
    qvtest::WriteFile(data.Path() + "usersettings/hotkeys_Ranger.xml",
                      "<hotkeys><bank number=\"0\"><key number=\"0\"><description>Bow</description>"
                      "<data><type>string</type><slot number=\"0\"><string>arrows</string></slot></data>"
                      "</key></bank></hotkeys>");
    HotKeyBar().ClearAll();
    // Granting Ranger reads hotkeys_Ranger.xml. Granting Wizard, which has no file, leaves the bar
    // empty. Making Ranger active again reads Ranger's keys once more.
    IdentityManager().OnIdentityReply(IdentityGranted, "Ranger", "Ranger", 0);
    ASSERT_TRUE(HotKeyBar().GetSlot(0, 0));
    EXPECT_EQ(HotKeyBar().GetSlot(0, 0)->GetDescription(), "Bow");
    IdentityManager().OnIdentityReply(IdentityGranted, "Wizard", "Wizard", 0);
    EXPECT_FALSE(HotKeyBar().GetSlot(0, 0));
    ASSERT_TRUE(IdentityManager().SetActiveIdentity("Ranger"));
    EXPECT_TRUE(HotKeyBar().GetSlot(0, 0));

    ShellSteps().Run(ShellStep::AddHotKeyBarTarget);
    // The step puts the bar first among the mouse targets.
    EXPECT_EQ(MouseTargets().Targets().front(), &HotKeyBar());
    ShellSteps().Run(ShellStep::ClearHotKeyBar);
    EXPECT_FALSE(HotKeyBar().GetSlot(0, 0));
    IdentityManager().Clear();
    ShellSteps() = saved;
}

// Dice from the tray travel with a "dice" payload: let go on the bar, they stay on its key and
// go back to the tray; let go elsewhere, they are thrown.
TEST_F(HotKeys, HeldDiceLetGoOnTheBarFillAKeyInsteadOfBeingThrown)
{
    std::vector<std::string> dice;
    InputRoutingHooks hooks;
    hooks.setTimer = [](unsigned, unsigned) {};
    hooks.killTimer = [](unsigned) {};
    // Picking up is refused on the bar's 40 rows at the bottom; elsewhere one d6 is put into the
    // cursor's drag data, the way a tray die would be.
    hooks.pickUpDice = [](int, int y)
    {
        if (y >= kHeight - 40)
            return false; // no tray die on the bar
        MouseCursor().SetDragData(Dice(1));
        return true;
    };
    hooks.throwHeldDice = [&dice](int x, int y)
    { dice.push_back("thrown at " + std::to_string(x) + "," + std::to_string(y)); };
    hooks.putBackHeldDice = [&dice] { dice.push_back("put back"); };
    InputRouting().SetHooks(hooks);
    // The bar's rectangle is set so that mouse routing finds the bar under the pointer.
    bar->rect = bar->BarRect();
    MouseTargets().AddMouseTarget(bar.get());

    Press(kWmLButtonDown, kVkLButton, 100, 100);
    Send(kWmMouseMove, 40, kHeight - 20, kMkLButton);
    // Let go over key 1, the held die fills that key and is put back to the tray, which shows as
    // the "put back" entry checked below.
    Release(kWmLButtonUp, kVkLButton, 40, kHeight - 20);
    ASSERT_TRUE(bar->GetSlot(0, 1));
    EXPECT_EQ(bar->GetSlot(0, 1)->GetDieList(), std::vector<std::string>{"d6"});
    EXPECT_FALSE(MouseCursor().GetDragData());

    Press(kWmLButtonDown, kVkLButton, 100, 100);
    Send(kWmMouseMove, 150, 100, kMkLButton);
    // Let go away from the bar, the die is thrown at the release point, and key 1 still holds its
    // single die.
    Release(kWmLButtonUp, kVkLButton, 150, 100);
    EXPECT_EQ(dice, (std::vector<std::string>{"put back", "thrown at 150,100"}));
    EXPECT_EQ(bar->GetSlot(0, 1)->GetDieList().size(), 1u);

    // A click on a key runs it.
    bar->PutSlot(0, 2, Text("clicked"));
    // A press and release on key 2 without a drag counts as a click and runs the key.
    Press(kWmLButtonDown, kVkLButton, 60, kHeight - 20);
    Release(kWmLButtonUp, kVkLButton, 60, kHeight - 20);
    EXPECT_EQ(log, std::vector<std::string>{"say clicked"});
}

TEST_F(HotKeys, APlayersFileIsNamedAfterItsIdentityAndAnOlderFileByIdStillReads)
{
    ProgramMode = ModeClient;
    identity = "id-00001";
    // A name that is no plain file name falls back to the id, quietly: it is a character's name.
    const struct
    {
        const char* name;
        const char* file;
    } names[] = {
        {"Ada Ranger", "usersettings/hotkeys_Ada Ranger.xml"},
        {"", "usersettings/hotkeys_id-00001.xml"},
        {"Tom/Jerry", "usersettings/hotkeys_id-00001.xml"},
        {"..", "usersettings/hotkeys_id-00001.xml"},
        {"tab\there", "usersettings/hotkeys_id-00001.xml"},
    };
    for (const auto& c : names)
    {
        identityName = c.name;
        // A name that is empty, holds a slash or a tab, or is "..", gives the id's file name
        // instead of the name's.
        EXPECT_EQ(bar->FileName(), std::optional<std::string>(c.file)) << c.name;
    }
    // Falling back to the id writes nothing to the console log.
    EXPECT_EQ(qvtest::ReadFile(ConsoleLogPath()).find("Refused"), std::string::npos);

    // Keys an earlier release kept under the id are read until they are saved under the name;
    // the old file stays as it was.
    const std::string old =
        "<hotkeys><bank number=\"0\"><key number=\"0\"><description>Bow</description>"
        "<data><type>string</type><slot number=\"0\"><string>arrows</string></slot></data></key></bank></hotkeys>";
    qvtest::WriteFile(data.Path() + "usersettings/hotkeys_id-00001.xml", old);
    identityName = "Ada Ranger";
    // No file exists under the name yet, so the keys are read from the file kept under the id.
    ASSERT_EQ(bar->Load(), 0);
    ASSERT_TRUE(bar->GetSlot(0, 0));
    EXPECT_EQ(bar->GetSlot(0, 0)->GetDescription(), "Bow");
    bar->PutSlot(0, 1, Number("Knife", 2));
    ASSERT_EQ(bar->Save(), 0);
    EXPECT_NE(File("hotkeys_Ada Ranger.xml").find("<description>Bow</description>"), std::string::npos);
    // The save writes under the name only, and the id's file keeps the bytes it had.
    EXPECT_EQ(File("hotkeys_id-00001.xml"), old);
    ASSERT_EQ(bar->Load(), 0);
    EXPECT_TRUE(bar->GetSlot(0, 0) && bar->GetSlot(0, 1));
}

// A label is being edited when the identity changes: the edit ends and is saved with the keys
// of the identity it belongs to, before the other identity's keys are read.
TEST_F(HotKeys, ALabelEditedWhileTheIdentityChangesStaysWithItsIdentity)
{
    CShellSteps saved = ShellSteps();
    ShellSteps().Clear();
    WireProgramSteps();
    ProgramMode = ModeClient;
    CHotKeyBar& program = HotKeyBar();
    program.ClearAll();
    const auto editLabelOfF2 = [&program](const char* typed)
    {
        MouseCursor().SetPointerPosition(30, kHeight - 20);
        ASSERT_TRUE(program.BuildRadialMenu());
        program.OnMenuCommand(CHotKeyBar::kMenuEditLabel);
        // Each character goes through uint8_t so that a negative char does not become a huge code
        // point.
        for (const char* c = typed; *c; ++c)
            program.OnKeyMessage(kWmChar, uint32_t(uint8_t(*c)), 0);
    };
    // How the identity changes while the label is edited.
    const std::vector<std::pair<const char*, std::function<void()>>> switches = {
        {"a new identity is granted", [] { IdentityManager().OnIdentityReply(IdentityGranted, "Cleric", "Cleric", 0); }},
        {"a script picks another", [] { ASSERT_TRUE(IdentityManager().SetActiveIdentity("Wizard")); }},
        {"the identity is released", [] { IdentityManager().RemoveIdentity("Ranger"); }},
    };
    for (const auto& [how, change] : switches)
    {
        // Each way of switching starts clean: no identities and no files. Ranger is granted last,
        // so Ranger is active.
        IdentityManager().Clear();
        std::filesystem::remove_all(data.Path() + "usersettings");
        IdentityManager().OnIdentityReply(IdentityGranted, "Wizard", "Wizard", 0);
        IdentityManager().OnIdentityReply(IdentityGranted, "Ranger", "Ranger", 0);
        program.PutSlot(0, 1, Number("Bow", 3));
        ASSERT_EQ(program.Save(), 0);
        editLabelOfF2("!?");
        change();
        EXPECT_EQ(program.EditingSlot(), -1) << how;
        // The edit is ended and the label "Bow!?" is saved in Ranger's file before the other
        // identity's keys are read; no other file gets Bow.
        EXPECT_NE(File("hotkeys_Ranger.xml").find("<description>Bow!?</description>"), std::string::npos) << how;
        for (const std::string& name : qv::ListFolder(data.Path() + "usersettings"))
        {
            if (name != "hotkeys_Ranger.xml")
                EXPECT_EQ(File(name).find("Bow"), std::string::npos) << how << ": " << name;
        }
        // The bar now holds the other identity's keys, or none at all once Ranger is released, so
        // key 1 is empty.
        EXPECT_FALSE(program.GetSlot(0, 1)) << how;
    }
    IdentityManager().Clear();
    program.ClearAll();
    ShellSteps() = saved;
}

// A dice key of the program throws its payload with the dice: the results line shows the key's
// description and its number as the modifier, and a payload that reveals the dice shows them.
TEST_F(HotKeys, ADiceKeyThrowsWithItsPayload)
{
    CShellSteps saved = ShellSteps();
    ShellSteps().Clear();
    WireProgramSteps();
    qvtest::RegisterPlainDieShapes(TheAssetManager().DieShapes());
    CRecordingSender host{true};
    SetNetSender(&host);
    qv::CFakeClock clock;
    clock.Set(1ull << 40);
    // The random source is seeded, so dice throws depend only on the seed.
    qv::CRandom random{7};
    CScene scene{clock, random};
    scene.SetViewport(kWidth, kHeight);
    scene.Dice().SetThrowScreenRect(0, 0, kWidth, kHeight);
    CChatDiceResults results;
    scene.Dice().SetResultSink(&results);
    scene.Initialize(true);
    SetTheScene(&scene);
    std::unique_ptr<CDataNode> definition(ParseXmlText("<chatwindow name='chat'/>", "test.xml", nullptr));
    auto chat = std::make_unique<CChatWindow>(nullptr);
    // The chat window has to exist before the throws, because the result lines are read from its
    // entries.
    ASSERT_EQ(chat->ReadDefinition(definition.get(), nullptr), 0);

    CHotKeyBar& program = HotKeyBar();
    auto attack = Dice(1);
    attack->SetDescription("Atk2");
    attack->SetNumberData(3);
    program.PutSlot(0, 0, std::move(attack));
    auto shown = Dice(2);
    shown->SetDescription("Open");
    shown->SetRevealDice(true);
    program.PutSlot(0, 1, std::move(shown));
    program.Activate(0);
    program.Activate(1);
    // The scene is stepped 16 milliseconds at a time until no throw is still open, for at most
    // 3600 steps.
    for (int frame = 0; frame < 60 * 60 && scene.Dice().GetOpenThrowCount() > 0; ++frame)
    {
        clock.Advance(16);
        scene.Step();
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < chat->EntryCount(); ++i)
        lines.push_back(chat->EntryAt(i).Text() + BoxText(chat->EntryAt(i)));
    // The two throws may finish in either order, so the lines are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u);
    // The key without revealed dice shows its die as "?d6" with its number, 3, as the modifier.
    // The revealing key shows each die and the modifier 0.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Atk2 \[\?d6=[1-6]:3\])"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Open \[d6=[1-6],d6=[1-6]:0\])"))) << lines[1];

    program.ClearAll();
    chat.reset();
    SetTheScene(nullptr);
    scene.Shutdown();
    SetNetSender(nullptr);
    ShellSteps() = saved;
}

// A player is granted its character: the keys are read under the character's name, which its
// node holds before the grant arrives.
TEST_F(HotKeys, AGrantedCharacterReadsTheKeysKeptUnderItsName)
{
    CShellSteps saved = ShellSteps();
    ShellSteps().Clear();
    WireProgramSteps();
    ProgramMode = ModeClient;
    CRecordingSender player{false};
    SetNetSender(&player);
    CDataBaseNode* sheet = CampaignRoot().CreateChild("charsheet", NodeTypePlain);
    ASSERT_TRUE(sheet);
    CDataBaseNode* name = sheet->FindOrCreateNode("id-00001.name", true, NodeTypeString);
    ASSERT_TRUE(name);
    // The character's name is in the node before the identity request and the grant, so the grant
    // already finds the file kept under "Ada Ranger".
    name->GetValueAs<CStringValue>()->SetText(std::string_view("Ada Ranger"));
    qvtest::WriteFile(data.Path() + "usersettings/hotkeys_Ada Ranger.xml",
                      "<hotkeys><bank number=\"0\"><key number=\"0\"><description>Bow</description></key></bank>"
                      "</hotkeys>");
    HotKeyBar().ClearAll();
    IdentityManager().SendIdentityRequest("id-00001", "charsheet", "name", 0);
    IdentityManager().OnIdentityReply(IdentityGranted, "id-00001", "id-00001", 0);
    ASSERT_TRUE(HotKeyBar().GetSlot(0, 0));
    EXPECT_EQ(HotKeyBar().GetSlot(0, 0)->GetDescription(), "Bow");
    EXPECT_EQ(HotKeyBar().FileName(), std::optional<std::string>("usersettings/hotkeys_Ada Ranger.xml"));

    IdentityManager().Clear();
    HotKeyBar().ClearAll();
    sheet->Delete();
    SetNetSender(nullptr);
    ShellSteps() = saved;
}

// A character is named after its grant (a new one gets its name from the player) or renamed: the
// keys kept under the new name are read; without such a file the keys go on under that name.
TEST_F(HotKeys, TheKeysFollowTheCharactersName)
{
    CShellSteps saved = ShellSteps();
    ShellSteps().Clear();
    WireProgramSteps();
    ProgramMode = ModeClient;
    CHotKeyBar& program = HotKeyBar();
    program.ClearAll();
    // SetIdentityLabel takes the label by pointer; text outlives that call.
    const auto name = [](const char* id, const char* label)
    {
        const std::string text = label;
        IdentityManager().SetIdentityLabel(id, &text);
    };
    // A new character: granted under its id, then named. Its key, made before the name came,
    // is kept under the name.
    IdentityManager().OnIdentityReply(IdentityGranted, "id-00001", "id-00001", 0);
    IdentityManager().AddIdentity("id-00001", LocalUserName(), 0);
    program.PutSlot(0, 0, Number("Bow", 3));
    name("id-00001", "Ada");
    // The key made while the character had no name is written to the file of the name it receives.
    EXPECT_NE(File("hotkeys_Ada.xml").find("<description>Bow</description>"), std::string::npos);
    // Renamed while a label is edited: the edit is saved, and the keys go on under the new name.
    MouseCursor().SetPointerPosition(10, kHeight - 20);
    ASSERT_TRUE(program.BuildRadialMenu());
    program.OnMenuCommand(CHotKeyBar::kMenuEditLabel);
    program.OnKeyMessage(kWmChar, '!', 0);
    name("id-00001", "Ada Lovelace");
    // The rename ends the label edit. Its "!" is saved into the new name's file, and the key stays
    // on the bar.
    EXPECT_EQ(program.EditingSlot(), -1);
    EXPECT_NE(File("hotkeys_Ada Lovelace.xml").find("<description>Bow!</description>"), std::string::npos);
    ASSERT_TRUE(program.GetSlot(0, 0));

    // Another character of that name, granted later: its keys are the ones kept for the name.
    IdentityManager().OnIdentityReply(IdentityGranted, "id-00002", "id-00002", 0);
    IdentityManager().AddIdentity("id-00002", LocalUserName(), 0);
    // The second character has neither a name nor a file yet, so its bar starts empty.
    EXPECT_FALSE(program.GetSlot(0, 0));
    name("id-00002", "Ada Lovelace");
    // Named "Ada Lovelace", it reads the keys kept under that name, including the edited label.
    ASSERT_TRUE(program.GetSlot(0, 0));
    EXPECT_EQ(program.GetSlot(0, 0)->GetDescription(), "Bow!");

    IdentityManager().Clear();
    program.ClearAll();
    ShellSteps() = saved;
}
