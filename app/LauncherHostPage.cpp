// The host page.
#include "app/LauncherHostPage.h"

#include "app/LauncherPageLogic.h"
#include "app/AddressWaitDialog.h"
#include "app/LauncherState.h"
#include "app/SessionKeyResolver.h"
#include "app/LicenceDialog.h"
#include "app/SessionFiles.h"
#include "app/SessionManager.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/net/LocalAddresses.h"
#include "ruleset/ExtensionManager.h"

#include <algorithm>
#include <set>
#include <tinyxml.h>

using namespace qv::ui;

namespace
{
// Right of the Create button, below the ruleset list.
constexpr qv::gfx::Rect kLogoArea{530, 318, 680, 362};
// "255.255.255.255:65535"
constexpr size_t kAddressWithPort = 21;
} // namespace

// The controls are created in the initializer list, with edit lengths taken from the launcher
// state limits. The body adds the labels and wires the actions. m_host is kept to run the licence
// dialog and the alias wait dialog over the launcher.
CLauncherHostPage::CLauncherHostPage(CUiDialog& dialog, ILauncherHost& host)
    : CLauncherPage(dialog),
      m_user(Add<CUiEdit>(1002, qv::gfx::Rect{20, 196, 330, 218}, CLauncherState::kMaxUserName - 2)),
      m_campaigns(Add<CUiListBox>(1003, qv::gfx::Rect{20, 246, 330, 346})),
      m_extensions(Add<CUiListBox>(1010, qv::gfx::Rect{20, 370, 330, 436}, true)),
      m_newName(Add<CUiEdit>(1005, qv::gfx::Rect{360, 196, 680, 218}, CLauncherState::kMaxCampaignName)),
      m_rulesets(Add<CUiListBox>(1006, qv::gfx::Rect{360, 246, 680, 316})),
      m_create(Add<CUiButton>(1007, qv::gfx::Rect{360, 322, 520, 348}, "Create")),
      m_usePassword(Add<CUiToggle>(1008, qv::gfx::Rect{360, 364, 680, 382}, "Use password")),
      m_password(Add<CUiEdit>(1009, qv::gfx::Rect{360, 388, 680, 410}, CLauncherState::kMaxPassword - 2, true)),
      m_licence(Add<CUiButton>(1014, qv::gfx::Rect{200, 226, 330, 244}, "View ruleset license")),
      m_useAlias(Add<CUiToggle>(1041, qv::gfx::Rect{360, 418, 560, 436}, "or use the alias")),
      m_alias(Add<CUiEdit>(1042, qv::gfx::Rect{360, 440, 560, 462}, CLauncherState::kMaxSessionKey)),
      m_generate(Add<CUiButton>(1043, qv::gfx::Rect{570, 438, 680, 464}, "Generate")),
      m_logo(Add<CUiPicture>(1068, kLogoArea)),
      m_address(Add<CUiEdit>(1046, qv::gfx::Rect{160, 494, 330, 512}, kAddressWithPort)),
      m_host(host)
{
    Label(20, 180, "User name");
    Label(20, 230, "Campaign");
    Label(20, 354, "Extensions");
    Add<CUiLabel>(0, qv::gfx::Rect{200, 354, 324, 370}, "Version", true);
    Label(360, 180, "New campaign");
    Label(360, 230, "Ruleset of the new campaign");
    Label(160, 478, "Your local network IP address");
    m_address.SetReadOnly(true);
    // The address field is read-only and shows the machine's local IPv4 addresses with the
    // launcher state's port.
    m_address.SetText(HostAddressText(LocalIpv4Addresses(), LauncherState().port));
    m_campaigns.SetAction([this] { FillExtensions(); });
    m_create.SetAction([this] { CreateCampaign(); });
    m_rulesets.SetAction([this] { UpdateRulesetLogo(); });
    m_licence.SetAction([this] { ShowLicence(); });
    m_alias.SetReadOnly(true);
    m_useAlias.SetAction([this] { ShowAliasState(); });
    m_generate.SetAction([this] { GenerateAlias(); });
    m_extensions.SetCheckAction([this](size_t line) { ExtensionFlipped(line); });
    // The password edit starts disabled. Switching the toggle off clears the edit, so no typed
    // password remains while it is disabled.
    m_password.SetEnabled(false);
    m_usePassword.SetAction([this] {
        m_password.SetEnabled(m_usePassword.On());
        // The next thing to do is to type it.
        if (m_usePassword.On())
            m_dialog.SetFocus(&m_password);
        else
            m_password.SetText(std::string());
    });
}

// A ruleset already found is taken from the cache. Otherwise the name attribute of the ruleset
// element in campaign.xml is read. A missing file, element or attribute caches an empty name, so
// the file is not read again for that campaign.
std::string CLauncherHostPage::CampaignRuleset(const std::string& campaign)
{
    auto known = CampaignRulesets().find(campaign);
    if (known != CampaignRulesets().end())
        return known->second;
    std::string ruleset;
    TiXmlDocument document;
    if (document.LoadFile(qv::DataFolderPath() + "campaigns/" + campaign + "/campaign.xml"))
        if (TiXmlElement* root = document.RootElement())
            if (TiXmlElement* element = root->FirstChildElement("ruleset"))
                if (const char* name = element->Attribute("name"))
                    ruleset = name;
    CampaignRulesets()[campaign] = ruleset;
    return ruleset;
}

// The campaign named select is selected. When it is not listed, the selection is -1 and nothing is
// selected. The extension list is then rebuilt for that selection.
void CLauncherHostPage::FillCampaigns(const std::string& select)
{
    std::vector<CUiListBox::Item> items;
    int chosen = -1;
    for (const std::string& name : ListLauncherCampaigns(qv::DataFolderPath()))
    {
        if (name == select)
            chosen = static_cast<int>(items.size());
        items.push_back({name});
    }
    m_campaigns.SetItems(std::move(items));
    m_campaigns.Select(chosen);
    FillExtensions();
}

// With no campaign selected, the list is emptied. Otherwise it holds the installed extensions that
// fit the campaign's ruleset, ticked when the campaign's saved state names them, each with its
// version column and tooltip.
void CLauncherHostPage::FillExtensions()
{
    std::vector<CUiListBox::Item> items;
    std::string campaign = m_campaigns.SelectedText();
    if (!campaign.empty())
    {
        // The campaign's extensions come ticked, as it saved them last time.
        std::set<std::string> saved;
        ReadExtensionState(qv::DataFolderPath(), campaign, kExtensionStateFileName, saved);
        const auto& installed = TheExtensionManager().Installed();
        for (const std::string& name : ExtensionsForRuleset(installed, CampaignRuleset(campaign)))
        {
            CUiListBox::Item item{name, saved.count(name) > 0};
            const CExtensionInfo& info = installed.at(name);
            item.column = ExtensionVersionText(info.version);
            item.tip = ExtensionTooltip(info);
            items.push_back(std::move(item));
        }
    }
    m_extensions.SetItems(std::move(items));
    // The licence button shows only while the page is visible (the user edit stands in for it) and
    // the campaign's ruleset package has a licence. Any earlier report is cleared.
    m_licence.SetVisible(m_user.Visible() && RulesetLicence().has_value());
    Report(std::string());
}

// Returns the license.html entry of the selected campaign's ruleset package, or nothing when no
// campaign is selected or its ruleset has no package.
std::optional<std::string> CLauncherHostPage::RulesetLicence() const
{
    std::string campaign = m_campaigns.SelectedText();
    if (campaign.empty())
        return std::nullopt;
    auto package = SessionManager().RulesetPackages().find(CampaignRuleset(campaign));
    // A ruleset that is a folder has no package and shows no licence.
    if (package == SessionManager().RulesetPackages().end() || package->second.empty())
        return std::nullopt;
    return SessionFiles().ReadPackEntry(package->second, "license.html");
}

void CLauncherHostPage::ShowLicence()
{
    if (std::optional<std::string> licence = RulesetLicence())
    {
        CLicenceDialog dialog(*licence);
        dialog.Run(m_host);
    }
}

// Every row whose text is in names is ticked or unticked. Names that are not in the list are
// ignored.
void CLauncherHostPage::SetExtensionsChecked(const std::vector<std::string>& names, bool on)
{
    const auto& items = m_extensions.Items();
    for (size_t i = 0; i < items.size(); ++i)
        if (std::find(names.begin(), names.end(), items[i].text) != names.end())
            m_extensions.SetChecked(i, on);
}

// Runs after the row's tick changed, so item.checked is the new state. A tick that TickExtension
// rejects is taken back and its problems reported. Otherwise the extensions it needs are ticked
// too. Unticking also unticks the extensions that need this one.
void CLauncherHostPage::ExtensionFlipped(size_t line)
{
    const CUiListBox::Item& item = m_extensions.Items().at(line);
    const std::string name = item.text;
    const auto& installed = TheExtensionManager().Installed();
    auto listing = [](const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    if (item.checked)
    {
        ExtensionTick tick = TickExtension(installed, CheckedExtensions(), name);
        if (!tick.problems.empty())
        {
            m_extensions.SetChecked(line, false);
            Report(tick.problems);
            return;
        }
        SetExtensionsChecked(tick.also, true);
        Report(tick.also.empty() ? std::string() : "Ticked with " + name + ", which needs them: " + listing(tick.also) + ".");
        return;
    }
    std::vector<std::string> also = UntickExtension(installed, CheckedExtensions(), name);
    SetExtensionsChecked(also, false);
    Report(also.empty() ? std::string() : "Unticked with " + name + ", as they need it: " + listing(also) + ".");
}

// The ticked extensions, in list order.
std::vector<std::string> CLauncherHostPage::CheckedExtensions() const
{
    std::vector<std::string> names;
    for (const CUiListBox::Item& item : m_extensions.Items())
        if (item.checked)
            names.push_back(item.text);
    return names;
}

void CLauncherHostPage::ShowAliasState()
{
    m_alias.SetEnabled(m_useAlias.On());
    m_generate.SetEnabled(m_useAlias.On());
}

// Nothing happens when the request cannot start. The alias changes only when the wait dialog ends
// with kDone; otherwise it keeps its text.
void CLauncherHostPage::GenerateAlias()
{
    CSessionKeyResolver& resolver = SessionKeyResolver();
    if (!resolver.StartRequestKey())
        return;
    CAddressWaitDialog wait(resolver);
    if (wait.Run(m_host) == CAddressWaitDialog::kDone)
        m_alias.SetText(resolver.Text());
}

// Loads the fields from the launcher state each time the page is entered. The alias toggle is on
// only for a non-empty key that is not disabled. The ruleset list is rebuilt from the packages,
// and the first entry is selected when none is. A campaign already selected stays selected;
// otherwise the state's campaign name is used.
void CLauncherHostPage::Enter()
{
    m_user.SetText(LauncherState().userName);
    m_alias.SetText(LauncherState().sessionKey);
    m_useAlias.SetOn(!LauncherState().sessionKey.empty() && !LauncherState().sessionKeyDisabled);
    ShowAliasState();
    std::vector<CUiListBox::Item> rulesets;
    for (const auto& [name, package] : SessionManager().RulesetPackages())
        rulesets.push_back({name});
    m_rulesets.SetItems(std::move(rulesets));
    if (m_rulesets.Selection() < 0)
        m_rulesets.Select(0);
    UpdateRulesetLogo();
    FillCampaigns(m_campaigns.Selection() >= 0 ? m_campaigns.SelectedText() : LauncherState().campaignName);
}

// The checks run in order (the name, then a chosen ruleset, then the creation itself), and the
// first problem is reported and ends the call. On success, the ruleset is cached so that
// CampaignRuleset needs no file read, the name edit is cleared, and the new campaign is listed and
// selected.
void CLauncherHostPage::CreateCampaign()
{
    std::string name = m_newName.Text();
    std::string problem = NewCampaignNameProblem(name, ListLauncherCampaigns(qv::DataFolderPath()));
    if (problem.empty() && m_rulesets.SelectedText().empty())
        problem = "Choose the ruleset of the new campaign.";
    if (problem.empty() && SessionManager().CreateCampaignWithRuleset(name, m_rulesets.SelectedText()) != 0)
        problem = "The campaign \"" + name + "\" could not be made in the data folder.";
    if (!problem.empty())
    {
        Report(problem);
        return;
    }
    CampaignRulesets()[name] = m_rulesets.SelectedText();
    m_newName.SetText(std::string());
    FillCampaigns(name);
    Report("The campaign \"" + name + "\" was created.");
}

// Returns 0 to stay on the page and 1 when the session may start. The user name is written to the
// state even when a later check fails. The campaign, alias and password reach the state only after
// every check passed.
int CLauncherHostPage::Start()
{
    CLauncherState& state = LauncherState();
    state.userName = m_user.Text();
    if (std::string problem = UserNameProblem(state.userName); !problem.empty())
    {
        Report(problem);
        m_dialog.SetFocus(&m_user);
        return 0;
    }
    if (m_campaigns.SelectedText().empty())
    {
        Report("Choose a campaign to host, or create one.");
        return 0;
    }
    std::vector<std::string> checked = CheckedExtensions();
    std::string problems = ExtensionChoiceProblems(TheExtensionManager().Installed(), checked);
    if (!problems.empty())
    {
        Report(problems);
        return 0;
    }
    if (m_usePassword.On() && m_password.Text().empty())
    {
        Report("Type the password, or switch \"Use password\" off.");
        return 0;
    }
    state.campaignName = m_campaigns.SelectedText();
    state.sessionKey = m_alias.Text();
    // Switching the alias off keeps its key and only marks it disabled.
    state.sessionKeyDisabled = m_useAlias.On() ? 0 : 1;
    // The alias points at this machine again for the session (a failure is shown, not fatal).
    if (m_useAlias.On() && !state.sessionKey.empty() && SessionKeyResolver().StartRefreshKey(state.sessionKey))
        CAddressWaitDialog(SessionKeyResolver()).Run(m_host);
    // The password lives only in memory for this session; the settings never see it.
    state.password = m_usePassword.On() ? m_password.Text() : std::string();
    // The manager's selection is cleared first, so exactly the ticked extensions end up enabled.
    CExtensionManager& extensions = TheExtensionManager();
    extensions.ClearSelection();
    for (const std::string& name : checked)
        extensions.Enable(name, true);
    return 1;
}

// The picture is cleared first, so a ruleset without a package, a logo or a readable image size
// shows none. A readable logo is placed inside kLogoArea according to its size.
void CLauncherHostPage::UpdateRulesetLogo()
{
    m_logo.SetPicture(std::string());
    auto package = SessionManager().RulesetPackages().find(m_rulesets.SelectedText());
    // A ruleset that is a folder has no package and shows no logo.
    if (package == SessionManager().RulesetPackages().end() || package->second.empty())
        return;
    std::optional<std::string> logo = SessionFiles().ReadPackEntry(package->second, "logo.png");
    if (!logo)
        return;
    std::optional<std::pair<int, int>> size = qv::gfx::PeekImageSize(logo->data(), logo->size());
    if (!size)
        return;
    m_logo.SetRect(LogoPlacement(kLogoArea, size->first, size->second));
    m_logo.SetPicture(std::move(*logo));
}
