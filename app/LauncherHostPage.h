// The host page: the user name, the campaigns and a new one on a ruleset, the extensions of
// the campaign's ruleset with their dependency check, the session password,
// the new campaign's ruleset logo, and the machine's address.
#pragma once

#include "app/LauncherPage.h"
#include "platform/ui/UiButton.h"
#include "platform/ui/UiEdit.h"
#include "platform/ui/UiListBox.h"
#include "platform/ui/UiPicture.h"
#include "platform/ui/UiToggle.h"

#include <optional>

class ILauncherHost;

class CLauncherHostPage : public CLauncherPage
{
public:
    CLauncherHostPage(qv::ui::CUiDialog& dialog, ILauncherHost& host);
    void Enter() override;
    int Start() override;
    // The campaign's ruleset as its campaign.xml names it (remembered in CampaignRulesets).
    static std::string CampaignRuleset(const std::string& campaign);

private:
    void FillCampaigns(const std::string& select);
    void FillExtensions();
    // A line of the extension list was ticked or unticked: what it needs, or what needs it, follows.
    void ExtensionFlipped(size_t line);
    void SetExtensionsChecked(const std::vector<std::string>& names, bool on);
    void CreateCampaign();
    std::vector<std::string> CheckedExtensions() const;
    // The licence of the chosen campaign's ruleset (its package's "license.html"), if any.
    std::optional<std::string> RulesetLicence() const;
    void ShowLicence();
    // The logo ("logo.png" of its package) of the ruleset chosen for a new campaign.
    void UpdateRulesetLogo();
    void GenerateAlias();
    void ShowAliasState();

    qv::ui::CUiEdit& m_user;
    qv::ui::CUiListBox& m_campaigns;
    qv::ui::CUiListBox& m_extensions;
    qv::ui::CUiEdit& m_newName;
    qv::ui::CUiListBox& m_rulesets;
    qv::ui::CUiButton& m_create;
    qv::ui::CUiToggle& m_usePassword;
    qv::ui::CUiEdit& m_password;
    qv::ui::CUiButton& m_licence;
    qv::ui::CUiToggle& m_useAlias;
    qv::ui::CUiEdit& m_alias;
    qv::ui::CUiButton& m_generate;
    qv::ui::CUiPicture& m_logo;
    // The machine's address, for players to join by.
    qv::ui::CUiEdit& m_address;
    ILauncherHost& m_host;
};
