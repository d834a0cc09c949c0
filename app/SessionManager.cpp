// The session record.
#include "app/SessionManager.h"

#include "app/ProgramState.h"
#include "app/XmlFileWithErrorBox.h"
#include "database/DataFileContext.h"
#include "database/DataNode.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/XmlText.h"
#include "script/ScriptState.h"

#include <cstdio>
#include <memory>
#include <strings.h>

namespace
{
// Each subkey under this settings key describes one registered ruleset through its string values
// "Name" and "Package".
const char* const kRulesetsKey = "Software\\Quorvik\\Rulesets";
// The registry's value buffers: "Name" 50 bytes, "Package" 256 bytes.
constexpr size_t kMaxRegisteredName = 49;
// Each cap is one below its buffer size, leaving the last byte for the terminating NUL.
constexpr size_t kMaxRegisteredPackage = 255;

// The description files of a campaign and of a client session: declaration, root of
// version 2.02 and the ruleset line. Names are escaped so that any name reads back.
std::string RulesetDescription(const std::string& ruleset)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n";
    char root[32];
    // The %02u pads the minor part, so 2 and 2 print as "2.02" rather than "2.2".
    std::snprintf(root, sizeof root, "<root version=\"%u.%02u\">\n", 2u, 2u);
    text += root;
    text += "\t<ruleset name=\"";
    qv::AppendEscapedXmlText(text, ruleset); // the parser keeps an attribute's spaces
    text += "\" />\n</root>\n";
    return text;
}

int32_t ReleaseOfBaseXml(const std::optional<std::string>& text, const std::string& fileName)
{
    if (!text)
        return 0;
    // Returns 0 when the text is missing, does not parse, or its root element is not "root".
    // Otherwise the root's release attribute goes through ReadReleaseNumber.
    std::unique_ptr<CDataNode> root(ParseXmlText(text->c_str(), fileName.c_str(), nullptr));
    if (!root || std::string(root->GetName()) != "root")
        return 0;
    return ReadReleaseNumber(root->GetAttribute("release"));
}

bool EndsWithPak(const std::string& name)
{
    // Requiring more than four characters keeps a bare ".pak" out, so the name left after the
    // suffix is cut is never empty. The match ignores case, so "Core.PAK" counts.
    return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".pak") == 0;
}
} // namespace

int32_t ReadReleaseNumber(const char* text)
{
    unsigned major = 0, minor = 0;
    // The result is major*1000+minor. "3.5" gives 3005, and so does "3.05", since %u reads 05 as
    // 5; "3.12" gives 3012. Null text, a single number, a major above 1000000 or a minor above 999
    // give 0. The major limit keeps 1000000*1000+999 within int32_t.
    if (!text || std::sscanf(text, "%u.%u", &major, &minor) != 2 || major > 1000000 || minor > 999)
        return 0;
    return static_cast<int32_t>(major * 1000 + minor);
}

CSessionManager& SessionManager()
{
    static CSessionManager record;
    return record;
}

void CSessionManager::Changed() const
{
    // Only the shared record publishes, so a separately constructed CSessionManager leaves the
    // global file context alone.
    if (this == &SessionManager())
        PublishFileContext();
}

void CSessionManager::PublishFileContext() const
{
    // The hooks of the module and extension managers stay as they set them.
    CDataFileContext context = DataFileContext();
    context.campaignFolder = m_campaignName;
    context.rulesetName = m_rulesetName;
    // With neither a ruleset nor a campaign name the package path stays empty rather than being
    // derived.
    context.rulesetPackagePath =
        m_rulesetName.empty() && m_campaignName.empty() ? std::string() : GetRulesetPackagePath();
    // The cache path embeds the campaign name, so without one it stays empty.
    context.sessionCachePath = m_campaignName.empty() ? std::string() : GetSessionCachePath();
    // The lambdas call SessionManager() each time they run, so they see the record's state at that
    // moment, not a copy taken here.
    context.moduleCachePath = [](const std::string& module)
    { return SessionManager().GetSessionCacheFilePath(module); };
    context.extensionPackagePath = [](const std::string& extension)
    {
        // An extension whose folder name is unknown gets "" rather than the bare "extensions/"
        // folder that GetExtensionPath would return for it.
        return SessionFiles().ExtensionFolderName(extension).empty()
                   ? std::string()
                   : SessionManager().GetExtensionPath(extension);
    };
    SetDataFileContext(std::move(context));
    // "CampaignRegistry.lua" lies in the host's campaign folder; a player keeps nothing of
    // the host's campaign in folders of its own.
    SetScriptCampaignFolder(ProgramMode == ModeHost ? CampaignFolder() : std::string());
}

std::string CSessionManager::CampaignFolder() const
{
    // Without a campaign this gives "" rather than a path ending in "campaigns//".
    if (m_campaignName.empty())
        return std::string();
    return qv::DataFolderPath() + "campaigns/" + m_campaignName + "/";
}

void CSessionManager::SetChatLogPathFor(const std::string& campaign)
{
    // The name is not checked here; each caller in this file passes one that passed
    // IsSinglePathComponent.
    m_chatLogPath = qv::DataFolderPath() + "campaigns/" + campaign + "/chatlog.html";
}

int CSessionManager::OpenCampaign(const std::string& name)
{
    // Returns 1 on failure, otherwise ReadCampaignRuleset's 0. The name check comes first, so no
    // path is ever built from a name holding separators.
    if (!qv::IsSinglePathComponent(name))
    {
        qv::ShowMessageBox("Error",
                           "\"" + name +
                               "\" is not a valid campaign name: a campaign name is one folder name, without "
                               "\"/\", \"\\\" or \":\".",
                           qv::kMbIconError);
        return 1;
    }
    std::string folder = qv::DataFolderPath() + "campaigns/" + name + "/";
    std::string restore = folder + "db.restore.xml";
    // A db.restore.xml left in the folder marks a session that did not end cleanly. Its contents
    // are copied to db.backup.xml and the user is warned, while db.xml and the restore file stay
    // untouched and the open goes on.
    if (std::optional<std::string> copy = qv::ReadWholeFile(restore))
    {
        std::string backup = folder + "db.backup.xml";
        std::string database = folder + "db.xml";
        // A failed copy is only logged; the warning box still appears and names the backup path.
        if (!qv::WriteFileAtomic(backup, *copy))
            LogConsoleFormat(LogRuntime, LogError, "Could not copy the restore database to %s",
                             backup.c_str());
        qv::ShowMessageBox(
            "Possible campaign database corruption",
            "A backup database was found. It is probably the result of an earlier program crash, \nand has "
            "been "
            "copied to: \n\n\t" +
                backup +
                "\n\nIf you find the current campaign has been corrupted, please copy this file to \n\n\t" +
                database + " \n\nto restore this backup.",
            qv::kMbIconWarning);
    }
    // The name is set and published before campaign.xml is read, so a missing or broken
    // campaign.xml still leaves this campaign recorded.
    m_campaignName = name;
    SetChatLogPathFor(name);
    Changed();
    std::unique_ptr<CDataNode> root(LoadXmlFileWithErrorBox(folder + "campaign.xml"));
    if (!root)
        return 1;
    // This returns 0 even when the named ruleset is refused; that case is only logged.
    return ReadCampaignRuleset(root.get());
}

int CSessionManager::CreateCampaignWithRuleset(const std::string& name, const std::string& ruleset)
{
    // Returns -1 for a bad name, an empty ruleset or one longer than kMaxNameLength, a folder that
    // cannot be made, an existing campaign.xml, or a failed write. An existing folder without
    // campaign.xml is reused.
    if (!qv::IsSinglePathComponent(name) || ruleset.empty() || ruleset.size() > kMaxNameLength)
        return -1;
    std::string folder = qv::DataFolderPath() + "campaigns/" + name;
    if (!qv::CreateFolders(folder))
        return -1;
    std::string file = folder + "/campaign.xml";
    if (qv::FileExists(file))
        return -1;
    if (!qv::WriteFileAtomic(file, RulesetDescription(ruleset)))
        return -1;
    // The images folder's result is ignored. Unlike OpenCampaign, this sets only the chat log
    // path, not the campaign name.
    qv::CreateFolders(folder + "/images");
    SetChatLogPathFor(name);
    return 0;
}

int CSessionManager::ReadCampaignRuleset(CDataNode* root)
{
    if (!root)
        return 1;
    // An empty name, meaning no ruleset element or no name attribute, leaves the current ruleset
    // name as it is.
    std::string name = GetCampaignRulesetName(root);
    if (!name.empty() && !SetRulesetName(name))
        LogConsoleFormat(LogRuntime, LogError,
                         "The campaign names the ruleset \"%s\", which is not a plain folder name",
                         name.c_str());
    return 0;
}

std::string CSessionManager::GetCampaignRulesetName(CDataNode* root)
{
    if (!root)
        return std::string();
    CDataNode* ruleset = root->FindChild("ruleset");
    const char* name = ruleset ? ruleset->GetAttribute("name") : nullptr;
    return name ? std::string(name) : std::string();
}

void CSessionManager::RecordRuleset(const std::string& name, const std::string& package,
                                    const std::string& baseXml)
{
    // A repeated name overwrites both maps. Without a package the release comes from the loose
    // base.xml file, labelled by its path; with one it comes from the pack's "base.xml" entry,
    // labelled "pack:base.xml".
    m_rulesetPackages[name] = package;
    std::optional<std::string> text =
        package.empty() ? qv::ReadWholeFile(baseXml) : SessionFiles().ReadPackEntry(package, "base.xml");
    m_rulesetReleases[name] = ReleaseOfBaseXml(text, package.empty() ? baseXml : package + ":base.xml");
}

void CSessionManager::DiscoverRulesets()
{
    // Both maps are rebuilt in three passes: registered entries, then .pak files in "rulesets/",
    // then folders there. Among registered entries a repeated name overwrites the earlier one; the
    // later passes skip names already present.
    m_rulesetPackages.clear();
    m_rulesetReleases.clear();
    qv::ISettingsStore& settings = qv::Settings();
    for (const std::string& subKey : settings.SubKeys(kRulesetsKey))
    {
        std::string key = std::string(kRulesetsKey) + "\\" + subKey;
        std::string name = settings.GetString(key, "Name").value_or(std::string());
        std::string package = settings.GetString(key, "Package").value_or(std::string());
        // An empty package is allowed; only an empty name or an over-long field skips the entry.
        if (name.empty() || name.size() > kMaxRegisteredName || package.size() > kMaxRegisteredPackage)
        {
            LogConsoleFormat(LogRuntime, LogWarning,
                             "Registered ruleset \"%s\" skipped: its name or package is empty or too long",
                             subKey.c_str());
            continue;
        }
        RecordRuleset(name, package, std::string());
    }
    // Without an installer nothing registers the packs that lie in the data folder: they
    // are found here, after the registered ones and before the folders.
    std::string rulesets = qv::DataFolderPath() + "rulesets/";
    for (const std::string& file : qv::ListFolder(rulesets, qv::ListKind::Files))
    {
        // Entries starting with '.' are skipped, and "core.pak" becomes ruleset "core".
        if (file[0] == '.' || !EndsWithPak(file))
            continue;
        std::string name = file.substr(0, file.size() - 4);
        if (name.size() > kMaxNameLength || m_rulesetPackages.count(name))
            continue;
        RecordRuleset(name, rulesets + file, std::string());
    }
    for (const std::string& folder : qv::ListFolder(rulesets, qv::ListKind::Folders))
    {
        // A folder named like a recorded pack is skipped, so "core.pak" beside a "core/" folder
        // yields one entry, the pack.
        if (folder[0] == '.' || folder.size() > kMaxNameLength || m_rulesetPackages.count(folder))
            continue;
        RecordRuleset(folder, std::string(), rulesets + folder + "/base.xml");
    }
    // The file context is republished, since the package path is looked up in the maps just
    // rebuilt.
    Changed();
}

int32_t CSessionManager::GetInstalledRulesetRelease(const std::string& ruleset) const
{
    auto it = m_rulesetReleases.find(ruleset);
    // An unknown ruleset reports release 0, the same value as an unreadable base.xml.
    return it == m_rulesetReleases.end() ? 0 : it->second;
}

void CSessionManager::ScanSessionCache()
{
    std::string cache = qv::DataFolderPath() + "cache/";
    // Each cache folder whose campaign.dat holds a clientsession.xml naming a ruleset is stored as
    // folder to ruleset. The map is only added to or overwritten here, never cleared.
    for (const std::string& folder : qv::ListFolder(cache, qv::ListKind::Folders))
    {
        if (folder[0] == '.' || !qv::IsSinglePathComponent(folder))
            continue;
        std::string pack = cache + folder + "/campaign.dat";
        std::optional<std::string> text = SessionFiles().ReadPackEntry(pack, "clientsession.xml");
        if (!text)
            continue;
        std::unique_ptr<CDataNode> root(ParseXmlText(text->c_str(), "clientsession.xml", nullptr));
        std::string ruleset = GetCampaignRulesetName(root.get());
        if (!ruleset.empty())
            m_cachedSessions[folder] = ruleset;
    }
}

void CSessionManager::ComputeRulesetDigest()
{
    // Zeroing first means a folder ruleset (empty package) or an unknown name leaves 20 zero
    // bytes.
    m_packageDigest.fill(0);
    auto it = m_rulesetPackages.find(m_rulesetName);
    if (it != m_rulesetPackages.end() && !it->second.empty())
        m_packageDigest = SessionFiles().ComputePackDigest(it->second);
}

std::string CSessionManager::GetRulesetPackagePath() const
{
    // In local mode with a campaign, the session cache pack takes precedence over any recorded
    // package.
    if (ProgramMode == ModeLocal && !m_campaignName.empty())
        return GetSessionCachePath();
    auto it = m_rulesetPackages.find(m_rulesetName);
    if (it != m_rulesetPackages.end() && !it->second.empty())
        return it->second;
    // A pack of that name in the data folder's "rulesets/", never one in the current folder.
    if (!qv::IsSinglePathComponent(m_rulesetName))
        return std::string();
    return qv::DataFolderPath() + "rulesets/" + m_rulesetName + ".pak";
}

std::string CSessionManager::GetExtensionPath(const std::string& extension) const
{
    // An unknown extension yields the bare "extensions/" folder; PublishFileContext checks the
    // folder name first for that reason.
    return qv::DataFolderPath() + "extensions/" + SessionFiles().ExtensionFolderName(extension);
}

std::string CSessionManager::GetSessionCachePath() const
{
    // Unlike the pack path ScanSessionCache builds, this one starts with '+'. The callers in this
    // file call it only when a campaign name is set.
    return "+" + qv::DataFolderPath() + "cache/" + m_campaignName + "/campaign.dat";
}

std::string CSessionManager::GetSessionCacheFilePath(const std::string& name) const
{
    // Adding 4 leaves room for the ".dat" suffix within kMaxPathLength. Without a campaign, or for
    // a name with separators, the result is "".
    if (m_campaignName.empty() || !qv::IsSinglePathComponent(name) || name.size() + 4 > qv::kMaxPathLength)
        return std::string();
    return "+" + qv::DataFolderPath() + "cache/" + m_campaignName + "/" + name + ".dat";
}

void CSessionManager::AddUsedFile(const std::string& name)
{
    // The name is cut to kMaxPathLength characters before conversion. Names the ruleset package
    // already holds are not recorded.
    std::string recorded = qv::ToForwardSlashes(name.substr(0, qv::kMaxPathLength));
    if (recorded.empty() || SessionFiles().RulesetPackageHasEntry(recorded))
        return;
    // The host learns each file's length and digest once, as it is recorded (just read, still
    // in the system's cache): the players' lists are answered without reading a file.
    if (m_usedFiles.insert(recorded).second && ProgramMode == ModeHost)
        SessionFiles().SummarizeRulesetFile(recorded);
}

void CSessionManager::SendUsedFileList(CNetUser* user)
{
    // Without a sender nothing goes out, not even the closing CNDER.
    INetSender* sender = NetSender();
    if (!sender)
        return;
    // Each used file becomes one CNDBR: the name, the 20 digest bytes, then the length as int32. A
    // file that can no longer be summarized is left out. Extension files follow, and CNDER closes
    // the list.
    for (const std::string& name : m_usedFiles)
    {
        std::optional<ISessionFiles::FileSummary> file = SessionFiles().SummarizeRulesetFile(name);
        if (!file)
            continue;
        CNetMessage message("CNDBR");
        message.WriteStdString(name);
        message.WriteBytes(file->digest.data(), static_cast<int>(file->digest.size()));
        message.WriteInt(static_cast<int32_t>(file->length));
        sender->Send(message, user);
    }
    SessionFiles().SendExtensionFileList(user);
    sender->Send(CNetMessage("CNDER"), user);
}

bool CSessionManager::WriteSessionFile()
{
    // This uses the same description format as campaign.xml, so GetCampaignRulesetName reads both,
    // and the entry name matches the one ScanSessionCache looks for.
    return SessionFiles().SaveCampaignFile("clientsession.xml", RulesetDescription(m_rulesetName));
}

bool CSessionManager::SetCampaignName(const std::string& name)
{
    // An empty name is accepted and clears both the campaign and its chat log path.
    if (!name.empty() && !qv::IsSinglePathComponent(name))
    {
        LogConsoleFormat(LogRuntime, LogError,
                         "Refused the campaign name \"%s\": it is not a plain folder name", name.c_str());
        return false;
    }
    m_campaignName = name;
    if (!name.empty())
        SetChatLogPathFor(name);
    else
        m_chatLogPath.clear();
    Changed();
    return true;
}

bool CSessionManager::SetSettingName(const std::string& name)
{
    // Only the length is checked, and Changed is not called, since the setting name takes no part
    // in the published file context.
    if (name.size() > kMaxNameLength)
        return false;
    m_settingName = name;
    return true;
}

bool CSessionManager::SetRulesetName(const std::string& name)
{
    // A ruleset name becomes a folder and file name ("rulesets/", "characters/").
    if (!name.empty() && !qv::IsSinglePathComponent(name))
        return false;
    m_rulesetName = name;
    // The change is republished because the package path and the file context depend on the
    // ruleset name.
    Changed();
    return true;
}

bool CSessionManager::SetPassword(const std::string& password)
{
    // A password that is too long is refused, and the previous one stays.
    if (password.size() > kMaxPasswordLength)
        return false;
    m_password = password;
    return true;
}
