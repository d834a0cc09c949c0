// The launcher's shared values.
#include "app/LauncherState.h"

// Each accessor returns a function-local static, built on first use and shared by all callers for
// the rest of the run.
CLauncherState& LauncherState()
{
    static CLauncherState state;
    return state;
}

SessionHistoryList& SessionHistory()
{
    static SessionHistoryList history;
    return history;
}

std::map<std::string, std::string>& CampaignRulesets()
{
    static std::map<std::string, std::string> rulesets;
    return rulesets;
}
