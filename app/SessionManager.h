// The session record: which campaign, setting and ruleset this run works with, where their
// files lie, which rulesets are installed, which ruleset files a joining player must fetch,
// and where a player keeps its cache of a host's files.
#pragma once

#include "app/SessionFiles.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class CDataNode;
class CNetUser;

class CSessionManager
{
public:
    // Longest campaign, setting and ruleset name (260-byte fields); longest password.
    static constexpr size_t kMaxNameLength = 259;
    static constexpr size_t kMaxPasswordLength = 51;

    CSessionManager() = default;
    virtual ~CSessionManager() = default;

    // Opens an existing campaign of the data folder's "campaigns/": 0 on success; 1 when the
    // name is not a plain folder name or "campaign.xml" is missing or unreadable (a box
    // says which). A restore copy left by a crash is copied to "db.backup.xml" first.
    int OpenCampaign(const std::string& name);
    // Creates "campaigns/<name>/campaign.xml" naming the ruleset, and the "images" folder:
    // 0, or -1 when the name is not a plain folder name, the campaign exists already or the
    // file cannot be written. Does not make it the current campaign.
    int CreateCampaignWithRuleset(const std::string& name, const std::string& ruleset);
    // Copies the ruleset named by a "campaign.xml" root into the ruleset name: 1 for a
    // null node, else 0.
    int ReadCampaignRuleset(CDataNode* root);
    // The `name` attribute of the root's `ruleset` child; "" when anything is missing.
    static std::string GetCampaignRulesetName(CDataNode* root);

    // Fills the installed rulesets: packages registered in the settings, packs and folders
    // in the data folder's "rulesets/".
    void DiscoverRulesets();
    // Adds the client caches found below the data folder's "cache/".
    void ScanSessionCache();
    // The package digest of the current ruleset (20 zero bytes without a package).
    void ComputeRulesetDigest();
    const uint8_t* GetPackageDigest() const { return m_packageDigest.data(); }

    std::string GetRulesetPackagePath() const;
    std::string GetExtensionPath(const std::string& extension) const;
    std::string GetSessionCachePath() const;
    // A module's cache pack of the current session; "" when the name is not a plain
    // file name (module names come from the host).
    std::string GetSessionCacheFilePath(const std::string& name) const;

    // Host: records a ruleset file that players must fetch ('\' becomes '/'), unless the
    // ruleset package holds it.
    void AddUsedFile(const std::string& name);
    void ClearUsedFiles() { m_usedFiles.clear(); }
    const std::set<std::string>& UsedFiles() const { return m_usedFiles; }
    // Host: the answer to CNDBQ: CNDBR per used file, the extension files, CNDER.
    void SendUsedFileList(CNetUser* user);
    // Player: writes "clientsession.xml" into the session's cache pack. False on failure.
    bool WriteSessionFile();

    // The campaign (host), the host's session (player: names the cache folder) or the cached
    // session chosen for local work. Refused (false, unchanged) unless it is empty or a
    // plain folder name.
    bool SetCampaignName(const std::string& name);
    const std::string& GetCampaignName() const { return m_campaignName; }
    bool SetSettingName(const std::string& name);
    const std::string& GetSettingName() const { return m_settingName; }
    // Refused (false) unless empty or a plain folder name.
    bool SetRulesetName(const std::string& name);
    const std::string& GetRulesetName() const { return m_rulesetName; }
    bool SetPassword(const std::string& password);
    const std::string& GetPassword() const { return m_password; }
    void SetRulesetRelease(int32_t release) { m_rulesetRelease = release; }
    int32_t GetRulesetRelease() const { return m_rulesetRelease; }
    const std::string& GetChatLogPath() const { return m_chatLogPath; }
    void SetImageFolderUpdatesOff(bool off) { m_imageFolderUpdatesOff = off; }
    bool ImageFolderUpdatesOff() const { return m_imageFolderUpdatesOff; }

    const std::map<std::string, std::string>& RulesetPackages() const { return m_rulesetPackages; }
    // The release of an installed ruleset; 0 when unknown.
    int32_t GetInstalledRulesetRelease(const std::string& ruleset) const;
    const std::map<std::string, std::string>& CachedSessions() const { return m_cachedSessions; }

    // The campaign's folder below the data folder, with a trailing '/'; "" without a
    // campaign.
    std::string CampaignFolder() const;

    // Hands the facts file lookup needs (campaign folder, ruleset, its package, the client
    // cache packs, extension paths) to the data-file layer, and the host's campaign folder to
    // the script registries. The program's record does this by itself whenever they change.
    void PublishFileContext() const;

private:
    void Changed() const;
    void SetChatLogPathFor(const std::string& campaign);
    void RecordRuleset(const std::string& name, const std::string& package, const std::string& baseXml);

    Sha1Digest m_packageDigest{};
    std::string m_campaignName;
    std::string m_settingName;
    std::string m_rulesetName;
    std::string m_password;
    int32_t m_rulesetRelease = 0;
    std::string m_chatLogPath;
    bool m_imageFolderUpdatesOff = false;
    std::set<std::string> m_usedFiles;
    std::map<std::string, std::string> m_rulesetPackages;
    std::map<std::string, int32_t> m_rulesetReleases;
    std::map<std::string, std::string> m_cachedSessions;
};

// The program's one session record.
CSessionManager& SessionManager();

// Reads a root element's "release" (or any "%u.%u" version attribute) as major*1000+minor;
// 0 when the text is missing or malformed.
int32_t ReadReleaseNumber(const char* text);
