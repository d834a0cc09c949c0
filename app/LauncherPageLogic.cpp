// The launcher pages' decisions.
#include "app/LauncherPageLogic.h"

#include "app/SessionStart.h"

#include "net/NetLoginHandshake.h"
#include "net/NetUser.h"
#include "platform/Files.h"
#include "platform/net/Ipv4Text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

// dataFolder is joined by plain concatenation, so it must end with a separator; a missing or
// unreadable folder gives an empty list, and entries whose checks fail are skipped.
std::vector<std::string> ListLauncherCampaigns(const std::string& dataFolder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder + "campaigns", error))
    {
        std::error_code fileError;
        if (entry.is_directory(fileError) && std::filesystem::exists(entry.path() / "campaign.xml", fileError))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An extension that names no rulesets fits every ruleset; the names come back in the map's sorted
// order.
std::vector<std::string> ExtensionsForRuleset(const std::map<std::string, CExtensionInfo>& installed,
                                              const std::string& ruleset)
{
    std::vector<std::string> names;
    for (const auto& [name, info] : installed)
        if (info.rulesets.empty() || info.rulesets.count(ruleset))
            names.push_back(name);
    return names;
}

namespace
{
std::string VersionText(int version)
{
    // For example, 2005 gives "2.5" and 2050 gives "2.50".
    return std::to_string(version / 1000) + "." + std::to_string(version % 1000);
}
} // namespace

// For each checked extension that is installed, each dependency yields one line if it is not
// installed, if its version is outside the range, or if it is not checked; checked names that are
// not installed are skipped, and an empty result means no problems.
std::string ExtensionChoiceProblems(const std::map<std::string, CExtensionInfo>& installed,
                                    const std::vector<std::string>& checked)
{
    std::string problems;
    for (const std::string& name : checked)
    {
        auto it = installed.find(name);
        if (it == installed.end())
            continue;
        for (const auto& [dependency, range] : it->second.dependencies)
        {
            auto found = installed.find(dependency);
            if (found == installed.end())
            {
                problems += name + " needs " + dependency + ", which is not installed.\n";
                continue;
            }
            int version = found->second.version;
            // A bound of 0 is ignored: with a range of {1000, 0}, version 900 fails and version
            // 5000 fits.
            if ((range.first && version < range.first) || (range.second && version > range.second))
            {
                problems += name + " needs another version of " + dependency + " (installed: " +
                            VersionText(version) + ").\n";
                continue;
            }
            if (std::find(checked.begin(), checked.end(), dependency) == checked.end())
                problems += name + " needs " + dependency + ", which is not chosen.\n";
        }
    }
    return problems;
}

std::string ExtensionVersionText(int version)
{
    // Unlike VersionText, a zero minor is left out: 3000 gives "3" and 3020 gives "3.20".
    const int major = version / 1000, minor = version % 1000;
    return minor == 0 ? std::to_string(major) : std::to_string(major) + "." + std::to_string(minor);
}

std::string ExtensionTooltip(const CExtensionInfo& info)
{
    // Only the dependency names are listed, one per indented line; their version ranges are not
    // shown.
    std::string tip = info.description.empty() ? "- No description -" : info.description;
    tip += "\n\nAuthor: " + info.author;
    if (!info.dependencies.empty())
    {
        tip += "\n\nDependencies:";
        for (const auto& [name, range] : info.dependencies)
            tip += "\n   " + name;
    }
    return tip;
}

namespace
{
// Whether the installed version fits the range (0: no bound).
bool VersionFits(int version, const std::pair<int, int>& range)
{
    return (!range.first || version >= range.first) && (!range.second || version <= range.second);
}
} // namespace

// A depth-first walk from the ticked extension gathers, at every depth, the missing dependencies
// and those of the wrong version as problems, and the fitting dependencies that are not yet
// checked into also. Because visited starts with name, cycles and repeats stop there, and a
// dependency back on name is never added.
ExtensionTick TickExtension(const std::map<std::string, CExtensionInfo>& installed,
                            const std::vector<std::string>& checked, const std::string& name)
{
    ExtensionTick tick;
    std::set<std::string> visited{name};
    std::function<void(const std::string&)> visit = [&](const std::string& extension)
    {
        auto it = installed.find(extension);
        if (it == installed.end())
            return;
        // Short enough for the page: the missing ones of an extension in one sentence.
        std::vector<std::string> missing;
        for (const auto& [dependency, range] : it->second.dependencies)
            if (!installed.count(dependency))
                missing.push_back(dependency);
        if (!missing.empty())
        {
            tick.problems += extension + " needs ";
            for (size_t i = 0; i < missing.size(); ++i)
                tick.problems += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
            tick.problems += missing.size() == 1 ? ", which is not installed.\n" : ", which are not installed.\n";
        }
        for (const auto& [dependency, range] : it->second.dependencies)
        {
            auto found = installed.find(dependency);
            if (found == installed.end())
                continue;
            // A dependency of the wrong version is reported but not walked, so its own
            // dependencies are not checked.
            if (!VersionFits(found->second.version, range))
                tick.problems += extension + " needs another version of " + dependency + " (installed: " +
                                 ExtensionVersionText(found->second.version) + ").\n";
            else if (visited.insert(dependency).second)
            {
                // A dependency's own dependencies come first.
                visit(dependency);
                // The dependency is added after its own walk, so the deepest dependencies come
                // first in also.
                if (std::find(checked.begin(), checked.end(), dependency) == checked.end())
                    tick.also.push_back(dependency);
            }
        }
    };
    visit(name);
    // Any problem empties also, so the caller gets either problems or extensions to tick, never
    // both.
    if (!tick.problems.empty())
        tick.also.clear();
    return tick;
}

// Every checked extension that needs name, directly or through other checked extensions, is
// returned so it can be unticked too; an unchecked extension breaks the chain, and each extension
// comes after the extensions that need it.
std::vector<std::string> UntickExtension(const std::map<std::string, CExtensionInfo>& installed,
                                         const std::vector<std::string>& checked, const std::string& name)
{
    std::vector<std::string> also;
    std::set<std::string> visited{name};
    std::function<void(const std::string&)> visit = [&](const std::string& needed)
    {
        for (const auto& [other, info] : installed)
            if (info.dependencies.count(needed) &&
                std::find(checked.begin(), checked.end(), other) != checked.end() && visited.insert(other).second)
            {
                visit(other);
                also.push_back(other);
            }
    };
    visit(name);
    return also;
}

// Names are compared without regard to case, so "Alpha" clashes with an existing "alpha", and the
// message uses the existing spelling. The length is checked before the path rules.
std::string NewCampaignNameProblem(const std::string& name, const std::vector<std::string>& existing)
{
    if (name.empty())
        return "Type a name for the new campaign.";
    if (name.size() > CLauncherState::kMaxCampaignName)
        return "The campaign name is too long.";
    if (!qv::IsSinglePathComponent(name) || name.front() == ' ' || name.back() == ' ' || name.back() == '.')
        return "A campaign name cannot hold / \\ : * ? \" < > | or end with a blank or a dot.";
    for (const std::string& other : existing)
        if (other.size() == name.size() &&
            std::equal(other.begin(), other.end(), name.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                   std::tolower(static_cast<unsigned char>(b)); }))
            return "A campaign named \"" + other + "\" exists already.";
    return std::string();
}

std::string UserNameProblem(const std::string& name)
{
    if (name.empty())
        return "Type your user name.";
    if (!CNetLoginHandshake::IsAcceptableUserName(name))
        return "A user name has at most " + std::to_string(CNetUser::kMaxNameLength) +
               " characters and no / or \\.";
    return std::string();
}

// The text is split at its last colon, so "host:4000" gives host "host" and port 4000, while
// "host:", "host:0", "host:+5" and "host:40x" each give the port problem. An empty host part
// overwrites that problem with its own.
HostAddress ParseHostAddress(const std::string& text, uint16_t defaultPort)
{
    HostAddress address{text, defaultPort, std::string()};
    size_t colon = text.rfind(':');
    if (colon != std::string::npos)
    {
        address.host = text.substr(0, colon);
        const std::string port = text.substr(colon + 1);
        char* end = nullptr;
        long value = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
        // strtol would skip leading blanks and take a sign, so the first character must be a
        // digit; end pointing at anything but the terminator means trailing junk.
        if (port.empty() || !end || *end || !std::isdigit(static_cast<unsigned char>(port[0])) || value < 1 ||
            value > 65535)
            address.problem = "The port after the \":\" is a number from 1 to 65535.";
        else
            address.port = static_cast<uint16_t>(value);
    }
    if (address.host.empty())
        address.problem = "Type the host's address.";
    return address;
}

// Any code not listed here, including a future one, gets the generic text.
std::string JoinFailureText(int loginResult)
{
    switch (loginResult)
    {
    case LoginNameRefused:
        return "User name already in use. Choose another user name.";
    case LoginWrongPassword:
        return "Wrong password: the host closed the connection. Start to try again.";
    case LoginPromptCancelled:
        return "The join was cancelled.";
    case LoginPasswordRefused:
        return "Could not connect to the host. Check the address and try again.";
    case LoginClosed:
        return LoginClosedText;
    case LoginPackageMismatch:
        return "The host is running a proprietary ruleset that does not match a local installation.";
    default:
        return "An unknown error occurred trying to connect to the host.";
    }
}

// The rows are every ruleset package, plus each cached session whose name is not also a ruleset,
// sorted by name, so no name appears twice.
std::vector<LocalPageRow> LocalPageRows(const std::map<std::string, std::string>& rulesetPackages,
                                        const std::map<std::string, std::string>& cachedSessions)
{
    std::vector<LocalPageRow> rows;
    for (const auto& entry : rulesetPackages)
        rows.push_back({entry.first, false});
    for (const auto& entry : cachedSessions)
        if (rulesetPackages.count(entry.first) == 0)
            rows.push_back({entry.first, true});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const LocalPageRow& a, const LocalPageRow& b) { return a.name < b.name; });
    return rows;
}

LocalChoice ChooseLocalRow(const LocalPageRow& row, const std::map<std::string, std::string>& cachedSessions)
{
    if (!row.cachedSession)
        return {row.name, std::string()};
    auto it = cachedSessions.find(row.name);
    // A cached row with no entry in cachedSessions gives an empty ruleset.
    return {it == cachedSessions.end() ? std::string() : it->second, row.name};
}

// No list means the lookup failed and gives "- error -"; an empty list gives empty text. Otherwise
// the last address is shown, with ":port" only when the port differs from the default.
std::string HostAddressText(const std::optional<std::vector<uint32_t>>& addresses, uint16_t port)
{
    if (!addresses)
        return "- error -";
    if (addresses->empty())
        return std::string();
    std::string text = Ipv4Text(addresses->back());
    if (port != CLauncherState::kDefaultPort)
        text += ":" + std::to_string(port);
    return text;
}

qv::gfx::Rect LogoPlacement(const qv::gfx::Rect& area, int w, int h)
{
    // This centres a w by h box in area: in an area 100 wide from 0, a width of 40 gives x = 30. A
    // box larger than the area gets a negative offset and overhangs both sides alike.
    int x = area.left + (area.Width() - w) / 2, y = area.top + (area.Height() - h) / 2;
    return {x, y, x + w, y + h};
}
