// Finds the files of the current ruleset and of the extension being read: the ruleset's pack
// or folder below the data folder, the extension's pack or folder, every name kept inside its
// root by the path guard.
#pragma once

#include "ruleset/PackReader.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class CRulesetFiles
{
public:
    // The ruleset "name" is "rulesets/<name>.pak" when that pack can be read, else the folder
    // "rulesets/<name>/" below the data folder.
    void SetRuleset(const std::string& dataFolder, const std::string& rulesetName);
    const std::string& RulesetName() const { return m_rulesetName; }
    bool RulesetIsPack() const { return m_rulesetPack != nullptr; }
    // The folder of plain ruleset files ("rulesets/<name>/" below the data folder).
    std::string RulesetFolder() const;

    // Maps an extension name to its folder or pack name below "extensions/" (empty: unknown).
    void SetExtensionFolders(std::function<std::string(const std::string&)> folderOf)
    {
        m_extensionFolderOf = std::move(folderOf);
    }
    void SetExtensionContext(const std::string& extension) { m_extension = extension; }
    const std::string& ExtensionContext() const { return m_extension; }

    // The contents of a ruleset file (rulesetOnly, or no extension context) or of a file of the
    // current extension, which falls back to the ruleset's file of the same name. Nothing when
    // the name is refused by the path guard or the file is not found.
    std::optional<std::string> Open(const std::string& name, bool rulesetOnly = false);

    // The names read from each extension, for the joining players' file list.
    const std::map<std::string, std::set<std::string>>& ServedExtensionFiles() const { return m_served; }
    void ClearServedExtensionFiles() { m_served.clear(); }

    // The ruleset's pack entries (empty for a folder ruleset).
    const CPackReader* RulesetPack() const { return m_rulesetPack.get(); }
    // Drops the open packs (they are opened again on the next read).
    void Reset();

private:
    std::optional<std::string> OpenRulesetFile(const std::string& name);
    std::optional<std::string> OpenExtensionFile(const std::string& name);
    const CPackReader* ExtensionPack(const std::string& folder);

    std::string m_dataFolder;
    std::string m_rulesetName;
    std::unique_ptr<CPackReader> m_rulesetPack;
    std::function<std::string(const std::string&)> m_extensionFolderOf;
    std::string m_extension;
    std::map<std::string, std::unique_ptr<CPackReader>> m_extensionPacks;
    std::map<std::string, std::set<std::string>> m_served;
};

// Lower-case comparison of a name's ending, for ".ext" and ".pak".
bool EndsWithNoCase(const std::string& text, const std::string& ending);
