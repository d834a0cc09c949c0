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
#include "app/SessionNetwork.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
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
    std::map<std::string, CExtensionInfo> installed{{"Any", Extension(1000)},
                                                    {"Ours", Extension(1000, {}, {{"Starter", {0, 0}}})},
                                                    {"Theirs", Extension(1000, {}, {{"Other", {0, 0}}})}};
    EXPECT_EQ(ExtensionsForRuleset(installed, "Starter"), (std::vector<std::string>{"Any", "Ours"}));
    EXPECT_EQ(ExtensionsForRuleset(installed, "Other"), (std::vector<std::string>{"Any", "Theirs"}));
    EXPECT_TRUE(ExtensionsForRuleset({}, "Starter").empty());
}

TEST(LauncherPageLogicTest, DependencyMessages)
{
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
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionChoiceProblems(installed, c.checked), c.problems) << ::testing::PrintToString(c.checked);
}

TEST(LauncherPageLogicTest, NewCampaignNames)
{
    const std::vector<std::string> existing{"Night Road"};
    struct Case
    {
        std::string name;
        bool good;
    };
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
    const std::map<std::string, std::string> rulesets{{"Starter", "/d/rulesets/Starter.pak"}, {"Folder", ""}};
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
    const Expected expected[] = {{"Alpha", true, "Hidden", "Alpha"},
                                 {"Folder", false, "Folder", ""},
                                 {"Night Road", true, "Starter", "Night Road"},
                                 {"Starter", false, "Starter", ""}};
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].cachedSession, expected[i].cached) << rows[i].name;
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
    EXPECT_EQ(HostAddressText(std::nullopt), "- error -");
    EXPECT_EQ(HostAddressText(std::vector<uint32_t>{}), "");
    EXPECT_EQ(HostAddressText(std::vector<uint32_t>{0xC0A80005, 0x0A000102}), "10.0.1.2");
    std::optional<std::vector<uint32_t>> addresses = LocalIpv4Addresses();
    ASSERT_TRUE(addresses.has_value());
    for (uint32_t address : *addresses)
        EXPECT_NE(address >> 24, 127u) << Ipv4Text(address);
}

// The dialogs run against scripted input: each pass of the loop takes the next step.
class ScriptedHost : public ILauncherHost
{
public:
    int RunModal(CUiDialog& dialog, int cancelResult, const std::function<void()>& idle) override
    {
        ++runs;
        return dialog.RunModal(
            [&] {
                if (idle)
                    idle();
                if (dialog.Ended())
                    return true;
                // A dialog that steps itself (the connecting dialog) gets passes of its own.
                if (steps.empty())
                    return idle && ++idlePasses < 100;
                auto step = std::move(steps.front());
                steps.erase(steps.begin());
                step(dialog);
                return true;
            },
            cancelResult);
    }
    void Redraw() override {}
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
    int idlePasses = 0;
};

void Type(CUiDialog& dialog, const std::string& text)
{
    for (char c : text)
        dialog.Handle(WindowMessage{kWmChar, static_cast<unsigned char>(c), 0});
}
void Press(CUiDialog& dialog, int id)
{
    dialog.Find(id)->Fire();
}
void Focus(CUiDialog& dialog, int id)
{
    dialog.SetFocus(dialog.Find(id));
}

class LauncherPagesTest : public AppTest
{
protected:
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
        TheExtensionManager().Enumerate(data.Path());
        TheExtensionManager().ClearSelection();
    }
    ~LauncherPagesTest() override { TheExtensionManager().ClearSelection(); }
    ScriptedHost host;
};

TEST_F(LauncherPagesTest, EnterNeverEndsTheLauncherOnAnyPage)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        CLauncherDialog dialog(host);
        dialog.SelectPage(mode);
        dialog.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0});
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
    CLauncherDialog dialog(host);
    auto* address = static_cast<CUiEdit*>(dialog.Find(1046));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->Text(), HostAddressText(LocalIpv4Addresses()));
}

TEST_F(LauncherPagesTest, ANewCampaignOnStarterIsHostedWithItsExtensionsAndAPasswordNeverKept)
{
    CLauncherDialog dialog(host);
    host.steps = {
        [](CUiDialog& d) { Press(d, 1029); }, // host page
        [](CUiDialog& d) { Focus(d, 1002); Type(d, "Gamemaster"); },
        [](CUiDialog& d) { Focus(d, 1005); Type(d, "Night Road"); Press(d, 1007); },
        [](CUiDialog& d) {
            auto* list = static_cast<CUiListBox*>(d.Find(1010));
            ASSERT_EQ(list->Items().size(), 2u);
            EXPECT_EQ(list->Items()[0].text, "More");
            list->SetChecked(0, true); // More without Plus
            Press(d, 1004);
        },
        [](CUiDialog& d) {
            EXPECT_FALSE(d.Ended()) << "a choice that lacks a dependency is not hosted";
            static_cast<CUiListBox*>(d.Find(1010))->SetChecked(1, true);
            static_cast<CUiToggle*>(d.Find(1008))->SetOn(true);
            d.Find(1008)->Fire();
            Focus(d, 1009);
            Type(d, "hunter2");
            d.Handle(WindowMessage{kWmKeyDown, kVkReturn, 0});
        },
        [](CUiDialog& d) {
            EXPECT_FALSE(d.Ended());
            RecordingPainter painter;
            d.Draw(painter);
            EXPECT_EQ(painter.All().find("hunter2"), std::string::npos) << painter.All();
            Press(d, 1004);
        },
    };
    EXPECT_EQ(host.RunModal(dialog, CLauncherDialog::kClosed, {}), CLauncherDialog::kStarted)
        << dialog.Page(0)->Problem();
    EXPECT_TRUE(qv::FileExists(Data("campaigns/Night Road/campaign.xml")));
    EXPECT_EQ(LauncherState().mode, ModeHost);
    EXPECT_EQ(LauncherState().campaignName, "Night Road");
    EXPECT_EQ(LauncherState().userName, "Gamemaster");
    EXPECT_EQ(LauncherState().password, "hunter2");
    EXPECT_EQ(TheExtensionManager().EnabledList(), (std::list<std::string>{"Plus", "More"}));

    SaveLauncherSettings();
    EXPECT_EQ(settings.ToXml().find("hunter2"), std::string::npos);
    EXPECT_NE(settings.ToXml().find("Night Road"), std::string::npos);
}

TEST_F(LauncherPagesTest, TheCloseButtonEndsTheLauncherWithoutAMode)
{
    CLauncherDialog dialog(host);
    host.steps = {[](CUiDialog& d) { Press(d, 2); }};
    EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kClosed);
    EXPECT_EQ(LauncherState().mode, ModeNone);
}

// A packed ruleset's "logo.png" shows centred at its own size; a ruleset that is a folder, or
// a package without one, shows none (the earlier logo is gone).
TEST_F(LauncherPagesTest, TheNewCampaignsRulesetShowsItsLogo)
{
    FakeSessionFiles files;
    SetSessionFiles(&files);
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
            for (size_t i = 0; i < rulesets->Items().size(); ++i)
            {
                rulesets->Select(static_cast<int>(i));
                rulesets->Fire();
                const std::string name = rulesets->SelectedText();
                seen.insert(name);
                EXPECT_EQ(logo->Picture(), name == "Logo" ? *png : std::string()) << name;
                if (name == "Logo")
                {
                    EXPECT_EQ(logo->Rect().Width(), 40);
                    EXPECT_EQ(logo->Rect().Height(), 20);
                }
            }
            d.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0});
        },
    };
    host.RunModal(dialog, 99, {});
    EXPECT_TRUE(seen.count("Logo") && seen.count("Plain"));
    EXPECT_EQ(LogoPlacement(qv::gfx::Rect{100, 50, 200, 90}, 40, 20), (qv::gfx::Rect{130, 60, 170, 80}));
    EXPECT_EQ(LogoPlacement(qv::gfx::Rect{0, 0, 10, 10}, 30, 10), (qv::gfx::Rect{-10, 0, 20, 10}));
    SetSessionFiles(nullptr);
}

// Before a page is chosen the launcher shows its own 315 by 300 picture; a page covers it.
TEST_F(LauncherPagesTest, TheLauncherPictureShowsUntilAPageIsChosen)
{
    const SResource* picture = FindResource("UI", kSkinLauncherPicture);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(qv::gfx::PeekImageSize(picture->data, picture->size), (std::pair<int, int>{315, 300}));

    struct PicturePainter : RecordingPainter
    {
        bool DrawPicture(int number, const qv::gfx::Rect&, int, int) override
        {
            pictures.insert(number);
            return true;
        }
        std::set<int> pictures;
    };
    LauncherState().mode = ModeNone;
    CLauncherDialog dialog(host);
    PicturePainter before;
    dialog.Draw(before);
    EXPECT_EQ(before.pictures.count(kSkinLauncherPicture), 1u);
    Press(dialog, 1029);
    PicturePainter after;
    dialog.Draw(after);
    EXPECT_EQ(after.pictures.count(kSkinLauncherPicture), 0u);
}

TEST_F(LauncherPagesTest, ClosingTheLicenceWindowReturnsToThePageAndStartsNothing)
{
    FakeSessionFiles files;
    SetSessionFiles(&files);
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
            Press(licence, 2); // its close button
        },
        [](CUiDialog& d) { d.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0}); },
    };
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
    EXPECT_TRUE(prompts.RequestPassword(password));
    EXPECT_EQ(password, "s3cret");
    EXPECT_EQ(drawn.find("s3cret"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("******"), std::string::npos) << drawn;

    host.steps = {[](CUiDialog& d) { Type(d, "typed"); d.Handle(WindowMessage{kWmKeyDown, kVkEscape, 0}); }};
    EXPECT_FALSE(prompts.RequestPassword(password)) << "Escape cancels";
    host.steps = {};
    EXPECT_FALSE(prompts.RequestPassword(password)) << "closing the window cancels";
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
    prompts.ReportDownload("db.xml", 10, 10, 100);
    EXPECT_FALSE(prompts.DownloadCancelled());
    EXPECT_NE(drawn.find("db.xml"), std::string::npos) << drawn;
    prompts.ReportDownload("db.xml", 20, 20, 100);
    EXPECT_TRUE(prompts.DownloadCancelled());
    prompts.EndDownload();
    prompts.ReportDownload("images/map.png", 0, 0, 100);
    EXPECT_FALSE(prompts.DownloadCancelled()) << "a new download starts afresh";
    EXPECT_EQ(host.pumps, 3);
}

class ScriptedNetwork : public ISessionNetwork
{
public:
    bool StartHost(uint16_t) override { return true; }
    void StartLocal() override {}
    bool Connect(const std::string& user, const std::string& address, uint16_t) override
    {
        connected = user + "@" + address;
        return true;
    }
    int PollLogin(const std::string&) override { return ++polls < 3 ? 0 : loginResult; }
    int DownloadCampaignData() override { return ++downloads, 0; }
    void SendClientReady() override {}
    void Stop() override { ++stops; }
    std::string connected;
    int polls = 0, loginResult = 1, downloads = 0, stops = 0;
};

TEST_F(LauncherPagesTest, TheJoinPageLogsInUnderTheConnectingDialogAndStaysOpenWhenRefused)
{
    ScriptedNetwork network;
    SetSessionNetwork(&network);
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
    EXPECT_EQ(host.RunModal(dialog, 99, {}), 99) << "the refused join leaves the launcher open";
    EXPECT_EQ(dialog.Page(1)->Problem(), "User name already in use. You must restart and choose another user name.");
    EXPECT_EQ(network.stops, 1);
    EXPECT_EQ(network.downloads, 0);

    network.polls = 0;
    network.loginResult = 1;
    host.steps = {[](CUiDialog& d) { Press(d, 1004); }};
    EXPECT_EQ(host.RunModal(dialog, 99, {}), CLauncherDialog::kStarted);
    EXPECT_EQ(network.connected, "Player@127.0.0.1");
    EXPECT_EQ(network.downloads, 1);
    EXPECT_EQ(LauncherState().mode, ModeClient);
    EXPECT_EQ(LauncherState().connectAddress, "127.0.0.1");
    SetSessionNetwork(nullptr);
}
} // namespace
