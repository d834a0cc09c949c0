// What the launcher's pages decide, without a window: the campaigns to list, the extensions
// a ruleset can take, what a choice of them lacks and what ticking one ticks with it, a new
// campaign's name, the user name, a host address with its port, where a ruleset's logo sits,
// the host's address text, the join page's login texts, and the local page's rows.
#pragma once

#include "app/LauncherState.h"
#include "platform/gfx/GfxTypes.h"
#include "ruleset/ExtensionInfo.h"

#include <cstdint>
#include <map>
#include <optional>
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

// An extension's version as its list shows it: "1.2", or "1" for 1.0.
std::string ExtensionVersionText(int version);
// What the extension list shows over an extension: its description, author and dependencies.
std::string ExtensionTooltip(const CExtensionInfo& info);

// Ticking an extension ticks what it needs, unless something it needs (however deep) is not
// installed or of another version: then nothing is ticked and the problems say why.
struct ExtensionTick
{
    std::vector<std::string> also; // the dependencies to tick with it, each before what needs it
    std::string problems;          // one line per missing or unfit dependency
};
ExtensionTick TickExtension(const std::map<std::string, CExtensionInfo>& installed,
                            const std::vector<std::string>& checked, const std::string& name);
// Unticking an extension unticks the ticked extensions that need it, however deep, each
// after what needs it.
std::vector<std::string> UntickExtension(const std::map<std::string, CExtensionInfo>& installed,
                                         const std::vector<std::string>& checked, const std::string& name);

// Why a new campaign cannot have this name; empty when it can.
std::string NewCampaignNameProblem(const std::string& name, const std::vector<std::string>& existing);

// Why this cannot be the user's name at the table (host and player alike); empty when it can.
std::string UserNameProblem(const std::string& name);

// A host address as typed on the join page: a name or a dotted address, optionally followed
// by ":" and the game port.
struct HostAddress
{
    std::string host;
    uint16_t port = 0;
    std::string problem; // empty when the address can be used
};
HostAddress ParseHostAddress(const std::string& text, uint16_t defaultPort);

// What the join page says when a login ends without the user at the table.
std::string JoinFailureText(int loginResult);

// A row of the local page: an installed ruleset, or a host session cached on this machine.
struct LocalPageRow
{
    std::string name;
    bool cachedSession = false;
};

// The local page's rows in name order: the installed rulesets, then the cached host sessions
// whose name no row has yet.
std::vector<LocalPageRow> LocalPageRows(const std::map<std::string, std::string>& rulesetPackages,
                                        const std::map<std::string, std::string>& cachedSessions);

// What local mode runs on for a chosen row: the ruleset and, on a cached session, that
// session's name as the campaign.
struct LocalChoice
{
    std::string ruleset;
    std::string campaignName;
};
LocalChoice ChooseLocalRow(const LocalPageRow& row, const std::map<std::string, std::string>& cachedSessions);

// The host page's address line: the last of the machine's addresses, with ":" and the game
// port when the host listens on another than the default (players must type it); "- error -"
// when they could not be read, empty when there is none.
std::string HostAddressText(const std::optional<std::vector<uint32_t>>& addresses,
                            uint16_t port = CLauncherState::kDefaultPort);

// Where a logo of w by h pixels is drawn: at its own size, centred on the area.
qv::gfx::Rect LogoPlacement(const qv::gfx::Rect& area, int w, int h);
