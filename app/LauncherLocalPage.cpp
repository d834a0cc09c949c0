// The local page.
#include "app/LauncherLocalPage.h"

#include "app/LauncherPageLogic.h"
#include "app/LauncherState.h"
#include "app/SessionManager.h"

using namespace qv::ui;

CLauncherLocalPage::CLauncherLocalPage(CUiDialog& dialog)
    : CLauncherPage(dialog), m_rulesets(Add<CUiListBox>(1003, qv::gfx::Rect{20, 196, 330, 340}))
{
    Label(20, 180, "Ruleset or cached session");
    m_rulesets.SetOpenAction([this](size_t) { StartFromPage(); });
}

void CLauncherLocalPage::Enter()
{
    // The cache is scanned again first, so sessions cached since the last visit appear in the
    // rows.
    SessionManager().ScanSessionCache();
    m_rows = LocalPageRows(SessionManager().RulesetPackages(), SessionManager().CachedSessions());
    std::vector<CUiListBox::Item> items;
    int chosen = 0;
    for (const LocalPageRow& row : m_rows)
    {
        // A cached-session row is matched against the last campaign name and a ruleset row against
        // the last ruleset; with no match, the first row is chosen, and with several matches the
        // last one wins.
        const std::string& last = row.cachedSession ? LauncherState().campaignName : LauncherState().ruleset;
        if (row.name == last)
            chosen = static_cast<int>(items.size());
        items.push_back({row.name});
    }
    m_rulesets.SetItems(std::move(items));
    m_rulesets.Select(chosen);
}

int CLauncherLocalPage::Start()
{
    // Both are cleared first, so a failed Start leaves no earlier choice behind.
    LauncherState().ruleset.clear();
    LauncherState().campaignName.clear();
    int selection = m_rulesets.Selection();
    if (selection < 0 || selection >= static_cast<int>(m_rows.size()))
    {
        Report("Choose a ruleset (none is installed in the data folder's \"rulesets\").");
        return 0;
    }
    // A ruleset row gives its ruleset and no campaign; a cached row gives the session's ruleset
    // and its own name as the campaign.
    LocalChoice choice = ChooseLocalRow(m_rows[static_cast<size_t>(selection)], SessionManager().CachedSessions());
    LauncherState().ruleset = choice.ruleset;
    LauncherState().campaignName = choice.campaignName;
    return 1;
}
