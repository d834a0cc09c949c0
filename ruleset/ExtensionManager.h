// The installed extensions, the game master's choice of them in dependency order, the check
// of dependencies and versions, and their loading on top of the ruleset.
#pragma once

#include "ruleset/ExtensionInfo.h"

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class CNetUser;
class CRulesetFiles;
class CRulesetLoader;
class CRulesetSession;
class INetSender;

class CExtensionManager
{
public:
    // Finds the installed extensions below dataFolder + "extensions/" (once at start-up).
    void Enumerate(const std::string& dataFolder);
    const std::map<std::string, CExtensionInfo>& Installed() const { return m_installed; }
    const CExtensionInfo* Find(const std::string& name) const;
    // The folder or pack name of an installed extension; empty for any other name.
    std::string GetFolderName(const std::string& name) const;

    void ClearSelection();
    // Enables an extension after its dependencies: 0, or -1 when a dependency cannot be
    // enabled (not installed, or a dependency cycle, which is logged as a Ruleset error).
    int Enable(const std::string& name, bool flag);
    const std::list<std::string>& EnabledList() const { return m_enabled; }
    const std::set<std::string>& FlaggedNames() const { return m_flagged; }

    // Appends a line per missing or incompatible dependency, and to the incompatible text one
    // line naming the extensions of a dependency cycle ("    A -> B -> A (dependency cycle)");
    // 1 when anything is wrong (or the extension is not installed), else 0.
    int CheckDependencies(const std::string& name, std::string& missing, std::string& incompatible,
                          const std::string& ruleset, const CRulesetSession& session) const;

    // On a client: the extensions the host uses, in the order its file list named them.
    void AddHostExtension(const std::string& name);
    const std::vector<std::string>& HostExtensions() const { return m_hostExtensions; }

    // Reads each enabled extension's "extension.xml" and hands its `base` to the loader.
    void LoadEnabledExtensions(CRulesetLoader& loader);

    // The state file's text for the enabled list, then the kept names.
    std::string ExtensionStateText(const std::vector<std::string>& kept = {}) const;
    // On the host: writes the state file into the campaign's folder, keeping the names it
    // held of extensions that are not installed or cannot be read. False when nothing was
    // written (not the host, no campaign, or the write failed).
    bool SaveExtensionState(const std::string& dataFolder, const std::string& campaign,
                            const std::string& fileName) const;
    // A host started without the launcher's choice takes the campaign's saved choice, so that
    // saving at shutdown keeps it. Returns the number of names enabled.
    int RestoreSavedSelection(const std::string& dataFolder, const std::string& campaign,
                              const std::string& fileName);

    // On the host: one "CNDCR" per file read from each extension (name order), to one user.
    int SendExtensionFileList(CRulesetFiles& files, INetSender& sender, CNetUser* user) const;

private:
    bool CheckInto(const std::string& name, std::string& missing, std::string& incompatible,
                   const std::string& ruleset, const CRulesetSession& session,
                   std::vector<std::string>& path) const;

    std::map<std::string, CExtensionInfo> m_installed;
    std::list<std::string> m_enabled;
    std::set<std::string> m_flagged;
    std::vector<std::string> m_hostExtensions;
    std::vector<std::string> m_enabling; // names being enabled, for the cycle test
};

// The state file in a campaign's folder.
constexpr char kExtensionStateFileName[] = "extensionstate.xml";

// Adds the names listed in a campaign's state file to the set; a missing or broken file adds
// nothing.
void ReadExtensionState(const std::string& dataFolder, const std::string& campaign,
                        const std::string& fileName, std::set<std::string>& names);
// The same names in file order.
std::vector<std::string> ReadExtensionStateInOrder(const std::string& dataFolder, const std::string& campaign,
                                                   const std::string& fileName);

// The extension manager of the program.
CExtensionManager& TheExtensionManager();
