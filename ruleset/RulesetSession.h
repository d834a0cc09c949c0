// The session facts ruleset loading reads and records: names, the ruleset release, the used
// files offered to players and the lists a load fills for modules.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CRulesetSession
{
public:
    std::string rulesetName;
    std::string campaignName;
    // The release of each ruleset the session knows (major * 1000 + minor).
    std::map<std::string, int> rulesetReleases;

    int GetRulesetRelease() const { return ReleaseOf(rulesetName); }
    int ReleaseOf(const std::string& ruleset) const
    {
        auto it = rulesetReleases.find(ruleset);
        return it == rulesetReleases.end() ? 0 : it->second;
    }
    void SetRulesetRelease(int release)
    {
        rulesetReleases[rulesetName] = release;
        if (m_releaseSink)
            m_releaseSink(release);
    }

    // The ruleset files players may fetch: only names that passed the path guard get here.
    void RecordUsedFile(const std::string& name)
    {
        if (m_usedSet.insert(name).second)
        {
            m_usedFiles.push_back(name);
            if (m_usedFileSink)
                m_usedFileSink(name);
        }
    }
    const std::vector<std::string>& UsedFiles() const { return m_usedFiles; }
    bool IsUsedFile(const std::string& name) const { return m_usedSet.count(name) != 0; }
    void ClearUsedFiles()
    {
        m_usedFiles.clear();
        m_usedSet.clear();
    }

    std::set<std::string> exportNodeNames;
    std::set<std::string> acceptedModuleRulesets;

    // The program's session record takes every used file and the release as they are found.
    void SetSinks(std::function<void(const std::string&)> usedFile, std::function<void(int)> release)
    {
        m_usedFileSink = std::move(usedFile);
        m_releaseSink = std::move(release);
    }

private:
    std::function<void(const std::string&)> m_usedFileSink;
    std::function<void(int)> m_releaseSink;
    std::vector<std::string> m_usedFiles;
    std::set<std::string> m_usedSet;
};
