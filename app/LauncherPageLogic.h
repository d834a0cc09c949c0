// What the launcher's pages decide, without a window: the campaigns to list, the extensions
// a ruleset can take and what a choice of them lacks, and a new campaign's name.
#pragma once

#include "app/LauncherState.h"
#include "ruleset/ExtensionInfo.h"

#include <map>
#include <string>
#include <vector>

// The campaign folders below the data folder's "campaigns/" that hold a "campaign.xml", by name.
std::vector<std::string> ListLauncherCampaigns(const std::string& dataFolder);

// The installed extensions that name the ruleset among theirs, or name no ruleset at all.
std::vector<std::string> ExtensionsForRuleset(const std::map<std::string, CExtensionInfo>& installed,
                                              const std::string& ruleset);

// For the checked extensions: one line per dependency that is not installed, of another
// version, or not checked; empty when the choice can be hosted.
std::string ExtensionChoiceProblems(const std::map<std::string, CExtensionInfo>& installed,
                                    const std::vector<std::string>& checked);

// Why a new campaign cannot have this name; empty when it can.
std::string NewCampaignNameProblem(const std::string& name, const std::vector<std::string>& existing);
