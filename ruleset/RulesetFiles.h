// The current ruleset's place in the file lookup: which ruleset, its pack or folder, how its
// extensions are found, and the extension whose files are being read.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

class CRulesetFiles
{
public:
    // The ruleset "name" is "rulesets/<name>.pak" when that pack exists, else the folder
    // "rulesets/<name>/" below the data folder (on a client, the session cache).
    void SetRuleset(const std::string& dataFolder, const std::string& rulesetName);
    // The program's session record knows the package of a ruleset (a registered package, the
    // pack in "rulesets/", or a client's cache); without it the pack in "rulesets/" is used.
    void SetPackageResolver(std::function<std::string(const std::string& ruleset)> resolver)
    {
        m_packageResolver = std::move(resolver);
    }
    const std::string& RulesetName() const { return m_rulesetName; }
    bool RulesetIsPack() const;
    // The pack path, empty for a folder ruleset.
    const std::string& RulesetPackPath() const { return m_rulesetPack; }

    // Maps an extension name to its folder or pack name below "extensions/" (empty: unknown);
    // an empty function forgets the extensions.
    void SetExtensionFolders(std::function<std::string(const std::string&)> folderOf);
    void SetExtensionContext(const std::string& extension);
    const std::string& ExtensionContext() const;

    // The contents of a ruleset file, or of a file of the current extension (falling back to
    // the ruleset's). Nothing when the name is refused by the path guard or not found.
    std::optional<std::string> Open(const std::string& name, bool rulesetOnly = false) const;

    // The names read from each extension, for the joining players' file list.
    const std::map<std::string, std::set<std::string>>& ServedExtensionFiles() const;
    void ClearServedExtensionFiles();

private:
    std::string m_dataFolder;
    std::string m_rulesetName;
    std::string m_rulesetPack;
    std::function<std::string(const std::string&)> m_packageResolver;
};

// Lower-case comparison of a name's ending, for ".ext" and ".pak".
bool EndsWithNoCase(const std::string& text, const std::string& ending);
