// The launcher's pages without a window: the page logic tables, the host page's road to a
// Start, the join page's login under the connecting dialog, and what Enter may not do.
#include "AppFixture.h"

#include "app/ConnectingDialog.h"
#include "app/LauncherDialog.h"
#include "app/LauncherHost.h"
#include "app/LauncherHostPage.h"
#include "app/LauncherLoginPrompts.h"
#include "app/LauncherPageLogic.h"
#include "app/LauncherSettings.h"
#include "app/LauncherWindow.h"
#include "app/SessionManager.h"
#include "app/SessionNetwork.h"
#include "net/LoginPrompts.h"
#include "net/NetLoginHandshake.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "platform/net/SocketWatchList.h"
#include "platform/net/Ipv4Text.h"
#include "platform/net/LocalAddresses.h"
#include "platform/ui/UiButton.h"
#include "platform/ui/UiEdit.h"
#include "platform/ui/UiListBox.h"
#include "platform/ui/UiPicture.h"
#include "platform/ui/UiSkin.h"
#include "platform/ui/UiToggle.h"
#include "resources/Resources.h"
#include "ruleset/ExtensionManager.h"
#include "tests/ui/RecordingPainter.h"

#include <set>

using namespace qvtest;
using namespace qv;
using namespace qv::ui;

namespace
{
// Builds an extension record for the logic tests; in each map a name gets a pair of version
// bounds, whose first value the TooNew case below shows acting as a floor and whose second the
// TooOld case shows acting as a ceiling, with versions as plain integers that print as 1200 →
// "1.200".
CExtensionInfo Extension(int version, std::map<std::string, std::pair<int, int>> dependencies = {},
                         std::map<std::string, std::pair<int, int>> rulesets = {})
{
    CExtensionInfo info;
    info.version = version;
    info.dependencies = std::move(dependencies);
    info.rulesets = std::move(rulesets);
    return info;
}

TEST(LauncherPageLogicTest, ExtensionsOfARuleset)
{
    // "Any" names no ruleset and so joins either list; "Ours" and "Theirs" each name one, and
    // their {0, 0} bounds still match.
    std::map<std::string, CExtensionInfo> installed{{"Any", Extension(1000)},
                                                    {"Ours", Extension(1000, {}, {{"Starter", {0, 0}}})},
                                                    {"Theirs", Extension(1000, {}, {{"Other", {0, 0}}})}};
    EXPECT_EQ(ExtensionsForRuleset(installed, "Starter"), (std::vector<std::string>{"Any", "Ours"}));
    EXPECT_EQ(ExtensionsForRuleset(installed, "Other"), (std::vector<std::string>{"Any", "Theirs"}));
    // An empty installed map gives an empty list whatever the ruleset asked for.
    EXPECT_TRUE(ExtensionsForRuleset({}, "Starter").empty());
}

TEST(LauncherPageLogicTest, DependencyMessages)
{
    // Base is installed at 1200. Needs asks for 1100 to 2000, which 1200 meets; TooNew's floor of
    // 1300 lies above it and TooOld's ceiling of 1100 below it, and both get the same "another
    // version" text.
    std::map<std::string, CExtensionInfo> installed{
        {"Base", Extension(1200)},
        {"Needs", Extension(1000, {{"Base", {1100, 2000}}})},
        {"TooNew", Extension(1000, {{"Base", {1300, 0}}})},
        {"TooOld", Extension(1000, {{"Base", {0, 1100}}})},
        {"Orphan", Extension(1000, {{"Gone", {0, 0}}})},
    };
    struct Case
    {
        std::vector<std::string> checked;
        std::string problems;
    };
    // An unchosen dependency and an uninstalled one get different texts; the last case shows the
    // lines follow the order of the checked list, Orphan before Needs, not the map's name order.
    const Case cases[] = {
        {{}, ""},
        {{"Base"}, ""},
        {{"Needs", "Base"}, ""},
        {{"Needs"}, "Needs needs Base, which is not chosen.\n"},
        {{"TooNew", "Base"}, "TooNew needs another version of Base (installed: 1.200).\n"},
        {{"TooOld", "Base"}, "TooOld needs another version of Base (installed: 1.200).\n"},
        {{"Orphan"}, "Orphan needs Gone, which is not installed.\n"},
        {{"Orphan", "Needs"}, "Orphan needs Gone, which is not installed.\nNeeds needs Base, which is not chosen.\n"},
    };
    // PrintToString names the failing checked list in the report.
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionChoiceProblems(installed, c.checked), c.problems) << ::testing::PrintToString(c.checked);
}

TEST(LauncherPageLogicTest, NewCampaignNames)
{
    // Only "Night Road" exists, so refusing "night road" shows the clash check ignores case.
    const std::vector<std::string> existing{"Night Road"};
    struct Case
    {
        std::string name;
        bool good;
    };
    // Refused are the empty name, a slash, "..", a trailing space, a trailing dot and 260
    // characters; accepted are a plain new name and one with non-ASCII letters, digits, hyphen and
    // underscore.
    const Case cases[] = {{"Day Road", true},     {"", false},      {"night road", false}, {"a/b", false},
                          {"..", false},          {"trailing ", false}, {"dot.", false},
                          {std::string(260, 'x'), false}, {"Ünïcode-free_1", true}};
    for (const Case& c : cases)
        EXPECT_EQ(NewCampaignNameProblem(c.name, existing).empty(), c.good) << c.name;
}

// The local page lists rulesets and cached host sessions once each, by name; a cached session
// runs local mode on its own ruleset with its folder name as the campaign.
TEST(LauncherPageLogicTest, LocalPageRowsAndChoices)
{
    // "Folder" has an empty path and is still listed; "Starter" is both a ruleset and, below, a
    // cached session name.
    const std::map<std::string, std::string> rulesets{{"Starter", "/d/rulesets/Starter.pak"}, {"Folder", ""}};
    // Cached sessions map a session name to the ruleset it was played on.
    const std::map<std::string, std::string> cached{{"Night Road", "Starter"}, {"Starter", "Other"},
                                                    {"Alpha", "Hidden"}};
    std::vector<LocalPageRow> rows = LocalPageRows(rulesets, cached);
    struct Expected
    {
        std::string name;
        bool cached;
        std::string ruleset;
        std::string campaign;
    };
    // Rows come sorted by name. "Starter" shows once, as a ruleset row with no campaign, so the
    // ruleset wins over the cached session of that name, whose ruleset would be "Other". "Alpha"
    // keeps its ruleset "Hidden" although no such ruleset is installed.
    const Expected expected[] = {{"Alpha", true, "Hidden", "Alpha"},
                                 {"Folder", false, "Folder", ""},
                                 {"Night Road", true, "Starter", "Night Road"},
                                 {"Starter", false, "Starter", ""}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].cachedSession, expected[i].cached) << rows[i].name;
        // ChooseLocalRow gets the cached map again so a session row resolves to its own ruleset; a
        // ruleset row gets an empty campaign.
        LocalChoice choice = ChooseLocalRow(rows[i], cached);
        EXPECT_EQ(choice.ruleset, expected[i].ruleset) << rows[i].name;
        EXPECT_EQ(choice.campaignName, expected[i].campaign) << rows[i].name;
    }
    EXPECT_TRUE(LocalPageRows({}, {}).empty());
}

// The host page shows the last of the machine's addresses, an error mark when they cannot be
// read; loopback is no address a player could join by.
TEST(LauncherPageLogicTest, HostAddressLine)
{
    // No address list at all (nullopt) shows the error mark, while an empty list shows nothing.
    EXPECT_EQ(HostAddressText(std::nullopt), "- error -");
    EXPECT_EQ(HostAddressText(std::vector<uint32_t>{}), "");
    EXPECT_EQ(HostAddressText(std::vector<uint32_t>{0xC0A80005, 0x0A000102}), "10.0.1.2");
    // Players must type a port other than the default: it shows beside the address.
    EXPECT_EQ(HostAddressText(std::vector<uint32_t>{0x0A000102}, 12601), "10.0.1.2:12601");
    // Port 1802 is left out of the line while 12601 is appended; with no addresses or with the
    // error the port never appears.
    EXPECT_EQ(HostAddressText(std::vector<uint32_t>{0x0A000102}, 1802), "10.0.1.2");
    EXPECT_EQ(HostAddressText(std::vector<uint32_t>{}, 12601), "");
    EXPECT_EQ(HostAddressText(std::nullopt, 12601), "- error -");
    // Reads this machine's real addresses; the test requires the read to succeed.
    std::optional<std::vector<uint32_t>> addresses = LocalIpv4Addresses();
    ASSERT_TRUE(addresses.has_value());
    // With the first number in the top byte, a shift by 24 gives it, and 127 there marks loopback,
    // which the list must not hold.
    for (uint32_t address : *addresses)
        EXPECT_NE(address >> 24, 127u) << Ipv4Text(address);
}

// The dialogs run against scripted input: each pass of the loop takes the next step.
class ScriptedHost : public ILauncherHost
{
public:
    // Plays host.steps into every dialog run, including dialogs a step opens itself, since nested
    // runs share one queue: the step after one that opens the licence or password window receives
    // that window.
    int RunModal(CUiDialog& dialog, int cancelResult, const std::function<void()>& idle,
                 const SocketWatch& watch = {}) override
    {
        // Counts every modal run, nested ones included.
        ++runs;
        CSocketWatchList watches;
        // The dialog's own watch callback fills a fresh list, and only its size is kept.
        if (watch)
            watch(watches);
        watched.push_back(watches.Size());
        // The callback below is one pass of the dialog loop; returning false ends the run, which
        // the tests read as the window being closed, and cancelResult comes back.
        return dialog.RunModal(
            [&] {
                // The idle work runs before the end is checked, so a connecting dialog can finish
                // on this very pass.
                if (idle)
                    idle();
                // An ended dialog takes no step, leaving the rest of the script for whatever runs
                // next. With the script spent, a dialog with idle work gets further passes up to
                // the idle limit, and one without idle work ends at once.
                if (dialog.Ended())
                    return true;
                // A dialog that steps itself (the connecting dialog) gets passes of its own.
                if (steps.empty())
                    return idle && ++idlePasses < 100;
                // Steps are taken from the front and removed before they run, so a step that opens
                // a nested dialog never meets itself again.
                auto step = std::move(steps.front());
                steps.erase(steps.begin());
                step(dialog);
                return true;
            },
            cancelResult);
    }
    void Redraw() override {}
    // Runs at most one step per call against the top dialog and always asks to go on; the download
    // test counts one pump per progress report.
    bool Pump(CUiDialog& top) override
    {
        ++pumps;
        if (!steps.empty())
        {
            auto step = std::move(steps.front());
            steps.erase(steps.begin());
            step(top);
        }
        return true;
    }
    int pumps = 0;
    std::vector<std::function<void(CUiDialog&)>> steps;
    int runs = 0;
    // Never reset, so the limit of 100 idle passes is shared by every run this host makes.
    int idlePasses = 0;
    std::vector<size_t> watched; // how many sockets each dialog run waits on
};

// Each byte goes through unsigned char so characters above 127 do not arrive as negative codes.
void Type(CUiDialog& dialog, const std::string& text)
{
    for (char c : text)
        dialog.Handle(WindowMessage{kWmChar, static_cast<unsigned char>(c), 0});
}
// Fire acts as a click on the control with that id; the dialog must have such a control.
void Press(CUiDialog& dialog, int id)
{
    dialog.Find(id)->Fire();
}
// Moves the keyboard to a control, so that Type and Enter go there.
void Focus(CUiDialog& dialog, int id)
{
    dialog.SetFocus(dialog.Find(id));
}

class LauncherPagesTest : public AppTest
{
protected:
    // Every test starts with the Starter ruleset and two extensions: Plus, version 1.2, limited to
    // Starter, and More, version 1.0, which needs Plus at 1.1 or above and names no ruleset.
    LauncherPagesTest()
    {
        Install("Starter");
        WriteFile(Data("extensions/Plus/extension.xml"),
                  "<root><properties><name>Plus</name><version>1.2</version>"
                  "<ruleset><name>Starter</name></ruleset></properties><base /></root>");
        WriteFile(Data("extensions/More/extension.xml"),
                  "<root><properties><name>More</name><version>1.0</version>"
                  "<dependency><name>Plus</name><minversion>1.1</minversion></dependency></properties>"
                  "<base /></root>");
        // Enumerate reads the XML just written into the data folder; ClearSelection starts each
        // test with no extension enabled.
        TheExtensionManager().Enumerate(data.Path());
        TheExtensionManager().ClearSelection();
    }
    // The selection lives in the shared extension manager, so it is cleared again to keep one
    // test's ticks out of the next.
    ~LauncherPagesTest() override { TheExtensionManager().ClearSelection(); }
    ScriptedHost host;
};

TEST_F(LauncherPagesTest, EnterNeverEndsTheLauncherOnAnyPage)
{
    // The three page numbers are tried in turn, each on a fresh dialog.
    for (int mode = 0; mode < 3; ++mode)
    {
        CLauncherDialog dialog(host);
        dialog.SelectPage(mode);
        // Escape is sent first; the dialog must still not have ended after it and after all the
        // Enter presses.
        dialog.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0});
        // Twelve focus moves walk the focus order; buttons are skipped because Enter on a button
        // presses it, and pressing may rightly start or close.
        for (int i = 0; i < 12; ++i)
        {
            // Enter on every stop of the focus order that is not a button.
            if (!dynamic_cast<CUiButton*>(dialog.Focus()))
                dialog.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0});
            dialog.MoveFocus(false);
        }
        EXPECT_FALSE(dialog.Ended()) << "mode " << mode;
    }
}

TEST_F(LauncherPagesTest, TheHostPageShowsTheMachinesAddress)
{
    // A port the address line leaves out and one it shows are both checked against the logic
    // function itself.
    for (uint16_t port : {uint16_t(1802), uint16_t(12601)})
    {
        // LauncherState is shared across tests, so the port is put back to the default afterwards.
        LauncherState().port = port;
        CLauncherDialog dialog(host);
        auto* address = static_cast<CUiEdit*>(dialog.Find(1046));
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address->Text(), HostAddressText(LocalIpv4Addresses(), port));
    }
    LauncherState().port = CLauncherState::kDefaultPort;
}

TEST_F(LauncherPagesTest, ANewCampaignOnStarterIsHostedWithItsExtensionsAndAPasswordNeverKept)
{
    CLauncherDialog dialog(host);
    // Each step runs on its own pass of the dialog loop, so a step sees the effects of those
    // before it.
    host.steps = {
        [](CUiDialog& d) { Press(d, 1029); }, // host page
        [](CUiDialog& d) { Focus(d, 1002); Type(d, "Gamemaster"); },
        [](CUiDialog& d) { Focus(d, 1005); Type(d, "Night Road"); Press(d, 1007); },
        [](CUiDialog& d) {
            // More, listed first, needs Plus; starting with More alone must be refused, which the
            // next step checks.
            auto* list = static_cast<CUiListBox*>(d.Find(1010));
            ASSERT_EQ(list->Items().size(), 2u);
            EXPECT_EQ(list->Items()[0].text, "More");
            list->SetChecked(0, true); // More without Plus
            Press(d, 1004);
        },
        [](CUiDialog& d) {
            EXPECT_FALSE(d.Ended()) << "a choice that lacks a dependency is not hosted";
            // Ticking Plus, the second line, mends the choice; the toggle is both set on and
            // fired, so its state and its handler both apply before the password is typed.
            static_cast<CUiListBox*>(d.Find(1010))->SetChecked(1, true);
            static_cast<CUiToggle*>(d.Find(1008))->SetOn(true);
            d.Find(1008)->Fire();
            Focus(d, 1009);
            Type(d, "hunter2");
            // Enter in the password box must not start the session; Start is pressed only after
            // the drawing check.
            d.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0});
        },
        [](CUiDialog& d) {
            EXPECT_FALSE(d.Ended());
            RecordingPainter painter;
            d.Draw(painter);
            // The password must not appear as plain text anywhere on the drawn page.
            EXPECT_EQ(painter.All().find("hunter2"), std::string::npos) << painter.All();
            Press(d, 1004);
        },
    };
    // Page(0) is the host page; its problem text explains a failure in the report.
    EXPECT_EQ(host.RunModal(dialog, CLauncherDialog::kClosed, {}), CLauncherDialog::kStarted)
        << dialog.Page(0)->Problem();
    EXPECT_TRUE(qv::FileExists(Data("campaigns/Night Road/campaign.xml")));
    EXPECT_EQ(LauncherState().mode, ModeHost);
    EXPECT_EQ(LauncherState().campaignName, "Night Road");
    EXPECT_EQ(LauncherState().userName, "Gamemaster");
    EXPECT_EQ(LauncherState().password, "hunter2");
    // Plus comes first although More was both listed and ticked first.
    EXPECT_EQ(TheExtensionManager().EnabledList(), (std::list<std::string>{"Plus", "More"}));

    // The saved settings keep the campaign name but never the password.
    SaveLauncherSettings();
    EXPECT_EQ(settings.ToXml().find("hunter2"), std::string::npos);
    EXPECT_NE(settings.ToXml().find("Night Road"), std::string::npos);
}

TEST_F(LauncherPagesTest, TheCloseButtonEndsTheLauncherWithoutAMode)
{
    CLauncherDialog dialog(host);
    // Control 2 is the close button; it ends the run with kClosed rather than the cancel result 99
    // the host would give, and no mode is set.
    host.steps = {[](CUiDialog& d) { Press(d, 2); }};
    EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kClosed);
    EXPECT_EQ(LauncherState().mode, ModeNone);
}

// A packed ruleset's "logo.png" shows centred at its own size; a ruleset that is a folder, or
// a package without one, shows none (the earlier logo is gone).
TEST_F(LauncherPagesTest, TheNewCampaignsRulesetShowsItsLogo)
{
    // The fake session files serve the packs' contents, while the empty files written under the
    // same names let ruleset discovery find them on disk.
    FakeSessionFiles files;
    SetSessionFiles(&files);
    // A 40 by 20 picture of 0xFF bytes, four per pixel, encoded to PNG; only the Logo pack gets it
    // as logo.png.
    qv::gfx::Image image;
    image.width = 40;
    image.height = 20;
    image.bgra.assign(40 * 20 * 4, 0xFF);
    std::optional<std::string> png = qv::gfx::EncodeImagePng(image);
    ASSERT_TRUE(png.has_value());
    for (const char* name : {"Logo", "Plain"})
    {
        const std::string pack = Data(std::string("rulesets/") + name + ".pak");
        WriteFile(pack, "");
        files.packs[pack] = {{"base.xml", "<root release=\"1.0\" />"}};
    }
    files.packs[Data("rulesets/Logo.pak")]["logo.png"] = *png;
    SessionManager().DiscoverRulesets();

    CLauncherDialog dialog(host);
    std::set<std::string> seen;
    host.steps = {
        [](CUiDialog& d) { Press(d, 1029); },
        [&](CUiDialog& d) {
            auto* rulesets = static_cast<CUiListBox*>(d.Find(1006));
            auto* logo = static_cast<CUiPicture*>(d.Find(1068));
            // Each ruleset is selected and fired as a user's choice would be; the picture must
            // then be the PNG bytes for Logo and empty for every other, so no logo carries over
            // from an earlier selection.
            for (size_t i = 0; i < rulesets->Items().size(); ++i)
            {
                rulesets->Select(static_cast<int>(i));
                rulesets->Fire();
                const std::string name = rulesets->SelectedText();
                seen.insert(name);
                EXPECT_EQ(logo->Picture(), name == "Logo" ? *png : std::string()) << name;
                if (name == "Logo")
                {
                    // The logo keeps its own 40 by 20 size.
                    EXPECT_EQ(logo->Rect().Width(), 40);
                    EXPECT_EQ(logo->Rect().Height(), 20);
                }
            }
            d.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0});
        },
    };
    host.RunModal(dialog, 99, {});
    EXPECT_TRUE(seen.count("Logo") && seen.count("Plain"));
    // A 100 by 40 area and a 40 by 20 logo: left 100 + (100 - 40) / 2 = 130 and top 50 + (40 - 20)
    // / 2 = 60, giving {130, 60, 170, 80}.
    EXPECT_EQ(LogoPlacement(qv::gfx::Rect{100, 50, 200, 90}, 40, 20), (qv::gfx::Rect{130, 60, 170, 80}));
    // A logo wider than its area is neither scaled nor clipped: (10 - 30) / 2 = -10 puts it 10
    // past each side.
    EXPECT_EQ(LogoPlacement(qv::gfx::Rect{0, 0, 10, 10}, 30, 10), (qv::gfx::Rect{-10, 0, 20, 10}));
    // The fake files are detached before they go out of scope.
    SetSessionFiles(nullptr);
}

// Before a page is chosen the launcher shows its own 315 by 300 picture; a page covers it.
TEST_F(LauncherPagesTest, TheLauncherPictureShowsUntilAPageIsChosen)
{
    const SResource* picture = FindResource("UI", kSkinLauncherPicture);
    ASSERT_NE(picture, nullptr);
    // The skin's launcher picture must be 315 by 300.
    EXPECT_EQ(qv::gfx::PeekImageSize(picture->data, picture->size), (std::pair<int, int>{315, 300}));

    struct PicturePainter : RecordingPainter
    {
        // Records only which picture numbers are drawn; returning true reports each as drawn.
        bool DrawPicture(int number, const qv::gfx::Rect&, int, int) override
        {
            pictures.insert(number);
            return true;
        }
        std::set<int> pictures;
    };
    // No mode is set in the shared state before the dialog is built.
    LauncherState().mode = ModeNone;
    CLauncherDialog dialog(host);
    PicturePainter before;
    dialog.Draw(before);
    EXPECT_EQ(before.pictures.count(kSkinLauncherPicture), 1u);
    // Choosing the host page must stop the launcher picture from being drawn.
    Press(dialog, 1029);
    PicturePainter after;
    dialog.Draw(after);
    EXPECT_EQ(after.pictures.count(kSkinLauncherPicture), 0u);
}

TEST_F(LauncherPagesTest, ClosingTheLicenceWindowReturnsToThePageAndStartsNothing)
{
    FakeSessionFiles files;
    SetSessionFiles(&files);
    // A packed ruleset whose contents include a licence, and a campaign made on it so the host
    // page can list it.
    const std::string pack = Data("rulesets/Licensed.pak");
    WriteFile(pack, "");
    files.packs[pack] = {{"base.xml", "<root release=\"1.0\" />"},
                         {"license.html", "<h1>Terms</h1><p>Play <b>fair</b>.</p>"}};
    SessionManager().DiscoverRulesets();
    ASSERT_EQ(SessionManager().RulesetPackages().count("Licensed"), 1u);
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Sealed", "Licensed"), 0);

    CLauncherDialog dialog(host);
    std::string shown;
    host.steps = {
        [](CUiDialog& d) { Press(d, 1029); },
        [](CUiDialog& d) {
            auto* campaigns = static_cast<CUiListBox*>(d.Find(1003));
            campaigns->Select(0);
            ASSERT_EQ(campaigns->SelectedText(), "Sealed");
            ASSERT_TRUE(d.Find(1014)->Visible()) << "the licence button shows for a packed ruleset with a licence";
            Press(d, 1014); // runs the licence window until the steps below close it
        },
        [&](CUiDialog& licence) {
            RecordingPainter painter;
            licence.Draw(painter);
            shown = painter.All();
            // Control 2 closes the licence window, which ends only the nested run; the next step
            // gets the launcher again.
            Press(licence, 2); // its close button
        },
        [](CUiDialog& d) { d.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0}); },
    };
    // Two runs in all, the launcher and the licence window; the drawn licence keeps its words but
    // not its HTML tags, and no campaign was chosen.
    EXPECT_EQ(host.RunModal(dialog, 99, {}), 99) << "the launcher is still open after the licence window closed";
    EXPECT_EQ(host.runs, 2);
    EXPECT_NE(shown.find("Terms"), std::string::npos) << shown;
    EXPECT_NE(shown.find("fair"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("<b>"), std::string::npos) << shown;
    EXPECT_EQ(LauncherState().campaignName, "");
    EXPECT_FALSE(dialog.Ended());
    SetSessionFiles(nullptr);
}

TEST_F(LauncherPagesTest, ThePasswordDialogGivesWhatWasTypedAndNeverShowsIt)
{
    // The login prompts run their dialogs through the scripted host, so each request below takes
    // its own steps.
    CLauncherLoginPrompts prompts(host);
    std::string drawn;
    host.steps = {[&](CUiDialog& d) {
        Type(d, "s3cret");
        RecordingPainter painter;
        d.Draw(painter);
        drawn = painter.All();
        d.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0});
    }};
    std::string password;
    // The six characters typed must show as six stars, and an empty message shows no "Wrong" text.
    EXPECT_TRUE(prompts.RequestPassword(password, ""));
    EXPECT_EQ(password, "s3cret");
    EXPECT_EQ(drawn.find("s3cret"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("******"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("Wrong"), std::string::npos) << drawn;

    // After a wrong password the dialog says so.
    host.steps = {[&](CUiDialog& d) {
        RecordingPainter painter;
        d.Draw(painter);
        drawn = painter.All();
        Type(d, "again");
        d.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0});
    }};
    EXPECT_TRUE(prompts.RequestPassword(password, "Wrong password, 1 try left"));
    // The message is shown with a full stop added.
    EXPECT_NE(drawn.find("Wrong password, 1 try left."), std::string::npos) << drawn;

    // The host asked because the empty password is not its own: OK and Enter on an empty box
    // send nothing, and the box waits for one typed.
    bool waited = false;
    // Enter and OK (control 1) on an empty box both leave the dialog open; the third step confirms
    // it is still running, then types and presses OK.
    host.steps = {[](CUiDialog& d) { d.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0}); },
                  [](CUiDialog& d) { Press(d, 1); },
                  [&](CUiDialog& d) {
                      waited = !d.Ended();
                      Type(d, "late");
                      Press(d, 1);
                  }};
    EXPECT_TRUE(prompts.RequestPassword(password, "Wrong password, 1 try left"));
    EXPECT_TRUE(waited);
    EXPECT_EQ(password, "late");

    // Escape after typing makes the request return false.
    host.steps = {[](CUiDialog& d) { Type(d, "typed"); d.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0}); }};
    EXPECT_FALSE(prompts.RequestPassword(password, "")) << "Escape cancels";
    // With no steps the first pass ends the run, as closing the window would, and the request
    // fails.
    host.steps = {};
    EXPECT_FALSE(prompts.RequestPassword(password, "")) << "closing the window cancels";
}

TEST_F(LauncherPagesTest, TheDownloadDialogShowsProgressAndItsCancelStopsTheDownload)
{
    CLauncherLoginPrompts prompts(host);
    std::string drawn;
    host.steps = {
        [&](CUiDialog& d) {
            RecordingPainter painter;
            d.Draw(painter);
            drawn = painter.All();
        },
        [](CUiDialog& d) { Press(d, CDownloadDialog::kCancelled); },
    };
    // Each report pumps once: the first report's pump draws the dialog, the second's presses
    // Cancel, and the second report already sees the cancel.
    prompts.ReportDownload("db.xml", 10, 10, 100);
    EXPECT_FALSE(prompts.DownloadCancelled());
    EXPECT_NE(drawn.find("db.xml"), std::string::npos) << drawn;
    prompts.ReportDownload("db.xml", 20, 20, 100);
    EXPECT_TRUE(prompts.DownloadCancelled());
    // After EndDownload the next report starts with the cancel flag clear; three reports made
    // three pumps.
    prompts.EndDownload();
    prompts.ReportDownload("images/map.png", 0, 0, 100);
    EXPECT_FALSE(prompts.DownloadCancelled()) << "a new download starts afresh";
    EXPECT_EQ(host.pumps, 3);
}

// Logs in on the third poll: the first two polls return 0 and the third returns loginResult.
class ScriptedNetwork : public ISessionNetwork
{
public:
    bool StartHost(uint16_t) override { return true; }
    void StartLocal() override {}
    bool Connect(const std::string& user, const std::string& address, uint16_t port) override
    {
        connected = user + "@" + address;
        connectedPort = port;
        return true;
    }
    int PollLogin(const std::string&) override
    {
        ++polls;
        // When askPassword is set the first poll opens the password prompt, which the launcher
        // shows as a nested modal run; cancelling it ends the login with LoginPromptCancelled.
        if (polls == 1 && askPassword)
        {
            std::string password;
            if (!AskLoginPassword(password, ""))
                return LoginPromptCancelled;
        }
        return polls < 3 ? 0 : loginResult;
    }
    void WatchHost(CSocketWatchList& watches) const override { watches.Add(hostSocket, true, false); }
    // The comma operator counts the download and reports 0.
    int DownloadCampaignData() override { return ++downloads, 0; }
    void SendClientReady() override {}
    void Stop() override { ++stops; }
    std::string connected;
    uint16_t connectedPort = 0;
    bool askPassword = false;
    int polls = 0, loginResult = 1, downloads = 0, stops = 0;
    int hostSocket = 0; // any number: the dialog's wait is not run here
};

TEST_F(LauncherPagesTest, TheJoinPageLogsInUnderTheConnectingDialogAndStaysOpenWhenRefused)
{
    ScriptedNetwork network;
    SetSessionNetwork(&network);
    // -1 is the result the join page turns into the user-name-in-use message.
    network.loginResult = -1;
    CLauncherDialog dialog(host);
    auto join = [](CUiDialog& d) {
        Press(d, 1030);
        Focus(d, 1002);
        Type(d, "Player");
        Focus(d, 1003);
        Type(d, "127.0.0.1");
        Press(d, 1004);
    };
    host.steps = {join};
    // After the refusal the script is spent, so the run ends with the cancel result while the
    // launcher itself never ended.
    EXPECT_EQ(host.RunModal(dialog, 99, {}), 99) << "the refused join leaves the launcher open";
    EXPECT_EQ(dialog.Page(1)->Problem(), "User name already in use. Choose another user name.")
        << "no restart is needed: the launcher stays";
    // The refused login stops the network once and downloads nothing.
    EXPECT_EQ(network.stops, 1);
    EXPECT_EQ(network.downloads, 0);
    // The launcher's, then the connecting dialog's, whose loop wakes when the host answers.
    EXPECT_EQ(host.watched, (std::vector<size_t>{0, 1}));

    // polls is reset so the next login again takes three polls; the fields typed before are still
    // on the page, so Start alone joins.
    network.polls = 0;
    network.loginResult = 1;
    host.steps = {[](CUiDialog& d) { Press(d, 1004); }};
    EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kStarted);
    // Success connects with the typed user and address, downloads the campaign once and records
    // client mode and the address.
    EXPECT_EQ(network.connected, "Player@127.0.0.1");
    EXPECT_EQ(network.downloads, 1);
    EXPECT_EQ(LauncherState().mode, ModeClient);
    EXPECT_EQ(LauncherState().connectAddress, "127.0.0.1");
    SetSessionNetwork(nullptr);
}

// A failed join says why, and the launcher stays for another try.
TEST_F(LauncherPagesTest, AFailedJoinSaysWhy)
{
    ScriptedNetwork network;
    SetSessionNetwork(&network);
    CLauncherDialog dialog(host);
    // Each result code has its own page text; LoginPromptCancelled comes here from the network's
    // result, not from a dialog.
    const std::pair<int, const char*> cases[] = {
        {LoginWrongPassword, "Wrong password: the host closed the connection. Start to try again."},
        {LoginPromptCancelled, "The join was cancelled."},
        {LoginPasswordRefused, "Could not connect to the host. Check the address and try again."},
    };
    // The same dialog serves every case, so its fields still hold the text of the case before.
    for (const auto& [result, text] : cases)
    {
        network.polls = 0;
        network.loginResult = result;
        host.steps = {[](CUiDialog& d) {
            Press(d, 1030);
            Focus(d, 1002);
            d.Handle(WindowMessage{kWmChar, 1, 0}); // Ctrl+A: what is typed replaces it
            Type(d, "Player");
            Focus(d, 1003);
            d.Handle(WindowMessage{kWmChar, 1, 0});
            Type(d, "127.0.0.1");
            Press(d, 1004);
        }};
        EXPECT_EQ(host.RunModal(dialog, 99, {}), 99) << text;
        EXPECT_EQ(dialog.Page(1)->Problem(), text);
    }
    SetSessionNetwork(nullptr);
}

// The host's silence counts against the login's limit; a person taking a minute to type the
// password does not.
TEST_F(LauncherPagesTest, TimeInThePasswordDialogIsNotTheHostsSilence)
{
    // The fake clock replaces the program clock for this test and is removed at the end.
    qv::CFakeClock clock;
    qv::SetClock(&clock);
    clock.Set(1000000);
    ScriptedNetwork network;
    // The first poll asks for the password, so the second step gets the password dialog.
    network.askPassword = true;
    SetSessionNetwork(&network);
    CLauncherDialog dialog(host);
    host.steps = {
        [](CUiDialog& d) {
            Press(d, 1030);
            Focus(d, 1002);
            Type(d, "Player");
            Focus(d, 1003);
            Type(d, "127.0.0.1");
            Press(d, 1004);
        },
        [&](CUiDialog& password) {
            // 70000 clock units pass while the dialog waits for its user; the login must still
            // succeed and download once.
            clock.Advance(70000);
            Type(password, "secret");
            password.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0});
        },
    };
    EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kStarted) << dialog.Page(1)->Problem();
    EXPECT_EQ(network.downloads, 1);
    SetSessionNetwork(nullptr);
    qv::SetClock(nullptr);
}

// Enter in the address joins; "host:port" joins that port; a double click on a recent game
// joins it.
TEST_F(LauncherPagesTest, EnterInTheAddressOrADoubleClickOnARecentGameJoins)
{
    ScriptedNetwork network;
    SetSessionNetwork(&network);
    // Recent games pair an address, with an optional port after a colon, and a user name.
    SessionHistory() = {{"10.0.0.5:2345", "Mira"}, {"127.0.0.1", "Toren"}};
    {
        CLauncherDialog dialog(host);
        host.steps = {[](CUiDialog& d) {
            Press(d, 1030);
            Focus(d, 1002);
            Type(d, "Player");
            Focus(d, 1003);
            // "host:port" is split: the address goes to Connect and 7002 becomes the port.
            Type(d, "127.0.0.1:7002");
            d.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0});
        }};
        EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kStarted) << dialog.Page(1)->Problem();
        EXPECT_EQ(network.connected, "Player@127.0.0.1");
        EXPECT_EQ(network.connectedPort, 7002);
    }
    {
        CLauncherDialog dialog(host);
        auto doubleClick = [](CUiDialog& d, int x, int y) {
            for (int i = 0; i < 2; ++i)
            {
                d.Handle(WindowMessage{kWmLButtonDown, kMkLButton, PackPoint(x, y)});
                d.Handle(WindowMessage{kWmLButtonUp, 0, PackPoint(x, y)});
            }
        };
        host.steps = {[&](CUiDialog& d) {
            Press(d, 1030);
            // The dialog is drawn once before the list's rectangle is read.
            RecordingPainter painter;
            d.Draw(painter);
            const qv::gfx::Rect& list = d.Find(1010)->Rect();
            doubleClick(d, list.left + 30, list.top + 8); // the first line
        }};
        EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kStarted) << dialog.Page(1)->Problem();
        EXPECT_EQ(network.connected, "Mira@10.0.0.5");
        EXPECT_EQ(network.connectedPort, 2345);
    }
    {
        CLauncherDialog dialog(host);
        host.steps = {[](CUiDialog& d) {
            Press(d, 1030);
            Focus(d, 1002);
            Type(d, "Player");
            Focus(d, 1003);
            // A port that is not a number keeps the launcher open with a problem text.
            Type(d, "127.0.0.1:port");
            d.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0});
        }};
        EXPECT_EQ(host.RunModal(dialog, 99, {}), 99);
        EXPECT_EQ(dialog.Page(1)->Problem(), "The port after the \":\" is a number from 1 to 65535.");
    }
    // The shared history and network are reset for later tests.
    SessionHistory().clear();
    SetSessionNetwork(nullptr);
}

TEST_F(LauncherPagesTest, ADoubleClickOnALocalRulesetStartsIt)
{
    CLauncherDialog dialog(host);
    host.steps = {[](CUiDialog& d) {
        // Control 1031 chooses the local page, whose list starts with Starter here; two down-up
        // pairs make the double click.
        Press(d, 1031);
        RecordingPainter painter;
        d.Draw(painter);
        const qv::gfx::Rect& list = d.Find(1003)->Rect();
        for (int i = 0; i < 2; ++i)
        {
            d.Handle(WindowMessage{kWmLButtonDown, kMkLButton, PackPoint(list.left + 30, list.top + 8)});
            d.Handle(WindowMessage{kWmLButtonUp, 0, PackPoint(list.left + 30, list.top + 8)});
        }
    }};
    EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kStarted);
    EXPECT_EQ(LauncherState().mode, ModeLocal);
    EXPECT_EQ(LauncherState().ruleset, "Starter");
}

// Hosting a campaign again shows its extensions ticked as it saved them; Start keeps what is
// left ticked.
TEST_F(LauncherPagesTest, ReHostingKeepsTheCampaignsExtensions)
{
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Night Road", "Starter"), 0);
    // The saved state marks Plus as loaded, so opening the host page on Night Road ticks only
    // Plus.
    WriteFile(Data("campaigns/Night Road/extensionstate.xml"),
              "<extensionstate version=\"2.2\"><extension name=\"Plus\"><loaded /></extension></extensionstate>");
    // User and campaign are set beforehand, so Start needs no typing.
    LauncherState().userName = "Gamemaster";
    LauncherState().campaignName = "Night Road";
    CLauncherDialog dialog(host);
    std::vector<std::string> ticked;
    host.steps = {[&](CUiDialog& d) {
        Press(d, 1029);
        auto* list = static_cast<CUiListBox*>(d.Find(1010));
        for (const CUiListBox::Item& item : list->Items())
            if (item.checked)
                ticked.push_back(item.text);
        Press(d, 1004);
    }};
    EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kStarted) << dialog.Page(0)->Problem();
    EXPECT_EQ(ticked, std::vector<std::string>{"Plus"});
    EXPECT_EQ(TheExtensionManager().EnabledList(), std::list<std::string>{"Plus"});
}

// A host needs a name, as a player does; switching the password on puts the keyboard there.
TEST_F(LauncherPagesTest, AHostNeedsAUserNameAndThePasswordTakesTheKeyboard)
{
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Night Road", "Starter"), 0);
    // With no user name, Start on the host page leaves the dialog open.
    LauncherState().userName.clear();
    LauncherState().campaignName = "Night Road";
    CLauncherDialog dialog(host);
    host.steps = {
        [](CUiDialog& d) { Press(d, 1029); Press(d, 1004); },
        [](CUiDialog& d) {
            EXPECT_FALSE(d.Ended());
            Focus(d, 1002);
            // "a/b" is refused by the user-name rule, whose text becomes the host page's problem.
            Type(d, "a/b");
            Press(d, 1004);
        },
        [&](CUiDialog& d) {
            EXPECT_FALSE(d.Ended());
            EXPECT_EQ(dialog.Page(0)->Problem(), "A user name has at most 19 characters and no / or \\.");
            Focus(d, 1008);
            // Space on the focused toggle turns the password on and moves the keyboard to the
            // password box.
            d.Handle(WindowMessage{kWmKeyDown, kVkSpace, 0}); // "Use password" on
            EXPECT_EQ(d.Focus(), d.Find(1009));
            Type(d, "pw");
            d.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0});
        },
    };
    // After Escape the typed password stays in its box but is not stored in LauncherState, while
    // the mode shows as host.
    host.RunModal(dialog, 99, {});
    EXPECT_FALSE(dialog.Ended());
    EXPECT_EQ(static_cast<CUiEdit*>(dialog.Find(1009))->Text(), "pw");
    EXPECT_EQ(LauncherState().mode, ModeHost);
    EXPECT_EQ(LauncherState().password, "");
}

// Records where each text goes.
struct PlacingPainter : RecordingPainter
{
    // Each text's rectangle is built from its start point, its measured width and one line height.
    void DrawText(int x, int y, const std::string& text, uint32_t) override
    {
        placed.push_back({text, qv::gfx::Rect{x, y, x + TextWidth(text), y + LineHeight()}});
    }
    std::vector<std::pair<std::string, qv::gfx::Rect>> placed;
};

// The extension list shows each version and, over a line, what the extension is; ticking one
// ticks what it needs, unticking a needed one unticks what needs it, and a missing dependency
// is said within the page.
TEST_F(LauncherPagesTest, TheExtensionListTicksDependenciesAndSaysWhatIsMissing)
{
    // Orphan needs two extensions that are not installed, with names long enough to make the
    // problem text wrap.
    WriteFile(Data("extensions/Orphan/extension.xml"),
              "<root><properties><name>Orphan</name><version>2.0</version><author>Someone</author>"
              "<description>Needs what is not there</description>"
              "<dependency><name>A Very Long Extension Name That Nobody Installed</name></dependency>"
              "<dependency><name>Another Missing Extension Of Some Length</name></dependency>"
              "</properties><base /></root>");
    // Enumerate again so Orphan joins Plus and More.
    TheExtensionManager().Enumerate(data.Path());
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Night Road", "Starter"), 0);
    LauncherState().campaignName = "Night Road";
    CLauncherDialog dialog(host);
    // The host page is chosen by firing its button directly, without a modal run.
    Press(dialog, 1029);
    auto* list = static_cast<CUiListBox*>(dialog.Find(1010));
    std::map<std::string, size_t> line;
    for (size_t i = 0; i < list->Items().size(); ++i)
        line[list->Items()[i].text] = i;
    // Plus, More and Orphan are listed: neither More nor Orphan names a ruleset.
    ASSERT_EQ(line.size(), 3u);
    // The version column shows 1.2 as "1.2" and 1.0 as "1".
    EXPECT_EQ(list->Items()[line["Plus"]].column, "1.2");
    EXPECT_EQ(list->Items()[line["More"]].column, "1");
    // The tip is the description or a placeholder, a blank line, the author, a blank line, then
    // each dependency on an indented line.
    EXPECT_EQ(list->Items()[line["More"]].tip, "- No description -\n\nAuthor: \n\nDependencies:\n   Plus");
    // 42 is the description (23), two newlines, "Author: Someone" (15) and two more newlines.
    EXPECT_EQ(list->Items()[line["Orphan"]].tip.substr(0, 42), "Needs what is not there\n\nAuthor: Someone\n\n");
    auto checked = [&] {
        std::string names;
        for (const CUiListBox::Item& item : list->Items())
            if (item.checked)
                names += item.text + " ";
        return names;
    };
    // Space on the focused list flips the tick of the selected line.
    auto flip = [&](const std::string& name) {
        dialog.SetFocus(list);
        list->Select(static_cast<int>(line[name]));
        dialog.Handle(WindowMessage{kWmKeyDown, kVkSpace, 0});
    };
    // Ticking More also ticks Plus, which it needs, and the problem text mentions Plus.
    flip("More");
    EXPECT_EQ(checked(), "More Plus ");
    EXPECT_NE(dialog.Page(0)->Problem().find("Plus"), std::string::npos);
    // Unticking Plus also unticks More, which needs it.
    flip("Plus");
    EXPECT_EQ(checked(), "");
    EXPECT_NE(dialog.Page(0)->Problem().find("More"), std::string::npos);
    // Orphan stays unticked; its message joins both missing names with "and" and uses "are".
    flip("Orphan");
    EXPECT_EQ(checked(), "") << "an extension that lacks what it needs stays unticked";
    const std::string problem = dialog.Page(0)->Problem();
    EXPECT_NE(problem.find("Orphan needs A Very Long Extension Name That Nobody Installed and Another Missing "
                           "Extension Of Some Length, which are not installed."),
              std::string::npos)
        << problem;

    // Every line of the message lies within the page, clear of the other controls; what does
    // not fit there shows whole over the message.
    PlacingPainter painter;
    dialog.Draw(painter);
    // The page area: 10 in from each side of the window, from y 170 to 470.
    const qv::gfx::Rect page{10, 170, CLauncherWindow::kWidth - 10, 470};
    int lines = 0;
    for (const auto& [text, at] : painter.placed)
    {
        // A line cut to fit ends with "..."; what comes before the dots must still be part of the
        // problem.
        const bool cut = text.size() > 3 && text.compare(text.size() - 3, 3, "...") == 0;
        // Short texts and texts not taken from the problem belong to other controls and are
        // skipped.
        if (text.size() < 10 || problem.find(cut ? text.substr(0, text.size() - 3) : text) == std::string::npos)
            continue;
        ++lines;
        EXPECT_GE(at.left, page.left) << text;
        // Lines must end left of the password box and begin below the extension list.
        EXPECT_LE(at.right, dialog.Find(1009)->Rect().left) << text;
        EXPECT_GE(at.top, list->Rect().bottom) << text;
        EXPECT_LE(at.bottom, page.bottom) << text;
        if (cut)
        {
            // Hovering over a cut line shows the whole problem as the tooltip.
            dialog.Handle(WindowMessage{kWmMouseMove, 0, PackPoint(at.left + 5, at.top + 5)});
            EXPECT_EQ(dialog.Tooltip(), problem);
        }
    }
    // The message must take at least two lines.
    EXPECT_GE(lines, 2);
}

// The patch notes ship beside the program: a newcomer reads about this version.
TEST_F(LauncherPagesTest, ThePatchNotesShipWithTheProgram)
{
    // The notes are read from the app folder beside the test binary and must name this release.
    EXPECT_NE(CLauncherDialog::PatchNotes(qvtest::BinaryDir() + "app/").find("Quorvik 2.2.0"), std::string::npos);
    // A folder without the notes gives a fixed text instead.
    EXPECT_EQ(CLauncherDialog::PatchNotes(Data("nowhere/")), "Patch notes file missing");
}
} // namespace
