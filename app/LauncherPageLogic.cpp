// The launcher pages' decisions.
#include "app/LauncherPageLogic.h"

#include "platform/Files.h"
#include "platform/net/Ipv4Text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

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
    return std::to_string(version / 1000) + "." + std::to_string(version % 1000);
}
} // namespace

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
    return {it == cachedSessions.end() ? std::string() : it->second, row.name};
}

std::string HostAddressText(const std::optional<std::vector<uint32_t>>& addresses)
{
    if (!addresses)
        return "- error -";
    return addresses->empty() ? std::string() : Ipv4Text(addresses->back());
}

qv::gfx::Rect LogoPlacement(const qv::gfx::Rect& area, int w, int h)
{
    int x = area.left + (area.Width() - w) / 2, y = area.top + (area.Height() - h) / 2;
    return {x, y, x + w, y + h};
}
