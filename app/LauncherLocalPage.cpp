// The local page.
#include "app/LauncherLocalPage.h"

#include "app/LauncherState.h"
#include "app/SessionManager.h"

using namespace qv::ui;

CLauncherLocalPage::CLauncherLocalPage(CUiDialog& dialog)
    : CLauncherPage(dialog), m_rulesets(Add<CUiListBox>(1003, qv::gfx::Rect{20, 196, 330, 340}))
{
    Label(20, 180, "Ruleset");
}

void CLauncherLocalPage::Enter()
{
    std::vector<CUiListBox::Item> items;
    int chosen = 0;
    for (const auto& [name, package] : SessionManager().RulesetPackages())
    {
        if (name == LauncherState().ruleset)
            chosen = static_cast<int>(items.size());
        items.push_back({name});
    }
    m_rulesets.SetItems(std::move(items));
    m_rulesets.Select(chosen);
}

int CLauncherLocalPage::Start()
{
    if (m_rulesets.SelectedText().empty())
    {
        Report("Choose a ruleset (none is installed in the data folder's \"rulesets\").");
        return 0;
    }
    LauncherState().ruleset = m_rulesets.SelectedText();
    LauncherState().campaignName.clear();
    return 1;
}
