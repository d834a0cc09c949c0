// The installed extensions, their choice, checks and loading.
#include "ruleset/ExtensionManager.h"

#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/XmlText.h"
#include "ruleset/RulesetFiles.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetSession.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr char kDescriptionFile[] = "extension.xml";

std::string ChildText(CDataNode* node, const char* name)
{
    // A missing node or child gives an empty string rather than a null pointer.
    const char* text = node ? node->GetChildText(name) : nullptr;
    return text ? text : "";
}

std::pair<std::string, std::pair<int, int>> ReadBounds(CDataNode* entry, const char* minName,
                                                       const char* maxName)
{
    const char* name = entry->GetChildText("name");
    // An entry without a name returns an empty pair, which ReadInfo then drops.
    if (!name)
        return {};
    return {
        name,
        {ParseVersionNumber(entry->GetChildText(minName)), ParseVersionNumber(entry->GetChildText(maxName))}};
}

bool ReadInfo(const std::string& text, const std::string& label, const std::string& folder,
              CExtensionInfo& info)
{
    std::string error;
    std::unique_ptr<CDataNode> root(ParseXmlText(text.c_str(), label.c_str(), &error));
    CDataNode* properties = root ? root->FindChild("properties") : nullptr;
    if (!properties)
    {
        // A campaign may have it selected: it stays so (see SaveExtensionState), and says why
        // it is not loaded.
        LogConsoleFormat(LogRuleset, LogError, "The extension in \"%s\" cannot be read: %s", folder.c_str(),
                         root ? "its extension.xml has no properties" : error.c_str());
        return false;
    }
    // The folder is the entry name below "extensions/", such as "foo" or "foo.ext".
    info.folder = folder;
    info.name = ChildText(properties, "name");
    info.version = ParseVersionNumber(properties->GetChildText("version"));
    info.author = ChildText(properties, "author");
    info.description = ChildText(properties, "description");
    // A later dependency or ruleset entry with the same name replaces the bounds of an earlier
    // one.
    for (CDataNode* child : properties->Children())
    {
        std::string kind = child->GetName();
        if (kind == "dependency")
        {
            auto entry = ReadBounds(child, "minversion", "maxversion");
            if (!entry.first.empty())
                info.dependencies[entry.first] = entry.second;
        }
        else if (kind == "ruleset")
        {
            auto entry = ReadBounds(child, "minrelease", "maxrelease");
            if (!entry.first.empty())
                info.rulesets[entry.first] = entry.second;
        }
    }
    return true;
}

bool OutOfRange(int value, std::pair<int, int> bounds)
{
    // A zero bound is open: with bounds (2000, 0) the value 1500 is out of range, while 9000 is
    // not.
    return (bounds.first != 0 && value < bounds.first) || (bounds.second != 0 && value > bounds.second);
}
} // namespace

void CExtensionManager::Enumerate(const std::string& dataFolder)
{
    std::string root = qv::JoinPath(dataFolder, "extensions/");
    for (const std::string& entry : qv::ListFolder(root, qv::ListKind::All))
    {
        // Hidden entries and entries whose names start with '.' are skipped.
        if (entry.empty() || entry[0] == '.')
            continue;
        std::string path = root + entry;
        std::optional<std::string> text;
        std::string label;
        if (qv::FolderExists(path))
        {
            if (qv::FileExists(path + ".ext") && qv::ReadWholeFile(path + ".ext"))
                continue; // the pack of the same name is used instead
            label = path + "/" + kDescriptionFile;
            text = qv::ReadWholeFile(label);
        }
        else if (entry.size() >= 5 && EndsWithNoCase(entry, ".ext"))
        {
            label = path;
            if (std::unique_ptr<CDataFile> file = OpenPackEntry(kDescriptionFile, path))
                text = std::string(file->View());
        }
        // An entry whose description cannot be read is skipped with no message.
        if (!text)
            continue;
        CExtensionInfo info;
        // Extensions are keyed by the name inside their description, not by folder, so a later
        // entry with the same name replaces an earlier one.
        if (ReadInfo(*text, label, entry, info))
            m_installed[info.name] = std::move(info);
    }
}

const CExtensionInfo* CExtensionManager::Find(const std::string& name) const
{
    auto it = m_installed.find(name);
    return it == m_installed.end() ? nullptr : &it->second;
}

std::string CExtensionManager::GetFolderName(const std::string& name) const
{
    const CExtensionInfo* info = Find(name);
    return info ? info->folder : std::string();
}

void CExtensionManager::ClearSelection()
{
    m_enabled.clear();
    m_flagged.clear();
    m_hostExtensions.clear();
}

int CExtensionManager::Enable(const std::string& name, bool flag)
{
    const CExtensionInfo* info = Find(name);
    // An unknown name is quietly accepted; RestoreSavedSelection checks Find before calling.
    if (!info)
        return 0;
    // An extension already enabled can still gain the flag, but its position stays the same.
    if (std::find(m_enabled.begin(), m_enabled.end(), name) != m_enabled.end())
    {
        if (flag)
            m_flagged.insert(name);
        return 0;
    }
    // m_enabling holds the chain of extensions currently being enabled, so meeting a name already
    // in it means a dependency cycle.
    if (std::find(m_enabling.begin(), m_enabling.end(), name) != m_enabling.end())
    {
        LogConsoleMessage("Extension '" + name + "' depends on itself through its dependencies; not enabled",
                          LogRuleset, LogError);
        return -1;
    }
    m_enabling.push_back(name);
    std::set<std::string> needed;
    for (const auto& dependency : info->dependencies)
    {
        // Dependencies are enabled first so that they sit earlier in the list. A failed dependency
        // is not checked here, but it stays in needed below.
        Enable(dependency.first, flag);
        needed.insert(dependency.first);
    }
    m_enabling.pop_back();

    // Right after the last of its dependencies; without any, after the first entry.
    auto at = m_enabled.begin();
    // The walk erases each enabled name from needed until none remain. For example, with [A,B,C]
    // and needed {B}, the iterator stops at C, and inserting there gives [A,B,X,C].
    if (!m_enabled.empty())
        do
        {
            needed.erase(*at);
            ++at;
        } while (at != m_enabled.end() && !needed.empty());
    // A dependency that never got into the list, because it was missing or part of a cycle, keeps
    // this extension out as well.
    if (!needed.empty())
        return -1;
    m_enabled.insert(at, name);
    if (flag)
        m_flagged.insert(name);
    return 0;
}

int CExtensionManager::CheckDependencies(const std::string& name, std::string& missing,
                                         std::string& incompatible, const std::string& ruleset,
                                         const CRulesetSession& session) const
{
    // An unknown extension reports a problem (1) without any text.
    if (!Find(name))
        return 1;
    std::vector<std::string> path;
    return CheckInto(name, missing, incompatible, ruleset, session, path) ? 1 : 0;
}

bool CExtensionManager::CheckInto(const std::string& name, std::string& missing, std::string& incompatible,
                                  const std::string& ruleset, const CRulesetSession& session,
                                  std::vector<std::string>& path) const
{
    const CExtensionInfo* info = Find(name);
    if (!info)
        return false;
    // path holds the current dependency chain, so a repeat of a name means a cycle.
    auto repeated = std::find(path.begin(), path.end(), name);
    if (repeated != path.end())
    {
        LogConsoleMessage("Extension '" + name + "' depends on itself through its dependencies", LogRuleset,
                          LogError);
        // The line names every extension of the cycle, so the warning shows what to fix.
        std::string cycle;
        for (auto it = repeated; it != path.end(); ++it)
            cycle += *it + " -> ";
        // For example, with path [A,B] and name A, the line reads "A -> B -> A (dependency
        // cycle)".
        incompatible += "    " + cycle + name + " (dependency cycle)\n";
        return true;
    }
    path.push_back(name);
    bool problem = false;
    for (const auto& [dependency, bounds] : info->dependencies)
    {
        const CExtensionInfo* installed = Find(dependency);
        if (!installed)
        {
            missing += "    " + dependency + "\n";
            problem = true;
            continue;
        }
        if (OutOfRange(installed->version, bounds))
        {
            incompatible += "    " + dependency + "\n";
            problem = true;
        }
        // Ruleset bounds apply only when the dependency lists this ruleset, and they are compared
        // with the session's release number for it.
        auto rulesetBounds = installed->rulesets.find(ruleset);
        if (rulesetBounds != installed->rulesets.end() &&
            OutOfRange(session.ReleaseOf(ruleset), rulesetBounds->second))
        {
            incompatible += "    " + dependency + " (incompatible with ruleset " + ruleset + ")\n";
            problem = true;
        }
        // The recursion into a dependency runs only while no problem has been found yet in this
        // extension's dependencies.
        if (!problem && CheckInto(dependency, missing, incompatible, ruleset, session, path))
            problem = true;
    }
    // Popping the name lets sibling dependencies reuse this name without it counting as a cycle.
    path.pop_back();
    return problem;
}

void CExtensionManager::AddHostExtension(const std::string& name)
{
    // Host extensions keep the order they were added in, with no duplicates.
    if (std::find(m_hostExtensions.begin(), m_hostExtensions.end(), name) == m_hostExtensions.end())
        m_hostExtensions.push_back(name);
}

void CExtensionManager::LoadEnabledExtensions(CRulesetLoader& loader)
{
    std::vector<std::string> order;
    // Host extensions are taken out of their enabled position and appended last, so they load
    // after all others; enabled names that are no longer installed are dropped.
    for (const std::string& name : m_enabled)
        if (Find(name) &&
            std::find(m_hostExtensions.begin(), m_hostExtensions.end(), name) == m_hostExtensions.end())
            order.push_back(name);
    order.insert(order.end(), m_hostExtensions.begin(), m_hostExtensions.end());

    CRulesetFiles& files = loader.Files();
    // The files object resolves an extension name to its folder through this manager, which must
    // therefore outlive the loading.
    files.SetExtensionFolders([this](const std::string& name) { return GetFolderName(name); });
    for (const std::string& name : order)
    {
        if (loader.QuitRequested())
            break;
        files.SetExtensionContext(name);
        std::optional<std::string> text = files.Open(kDescriptionFile);
        // An extension whose description cannot be opened is skipped with no message.
        if (!text)
            continue;
        std::string error;
        std::unique_ptr<CDataNode> root(
            ParseXmlText(text->c_str(), (name + "/" + kDescriptionFile).c_str(), &error));
        CDataNode* base = root ? root->FindChild("base") : nullptr;
        // Either a parse failure or a missing <base> element shows a message box, and loading goes
        // on with the next extension.
        if (!base)
        {
            qv::ShowMessageBox("Could not load extension",
                               "Error processing extension '" + name + "':\n\n" + error,
                               unsigned(qv::kMbOk) | qv::kMbIconError);
            continue;
        }
        loader.ParseRulesetElements(base);
        // The loader takes ownership of the parsed document after reading its elements from it.
        loader.KeepDocument(std::move(root));
    }
    // Clearing the context afterwards makes later opens no longer count as this extension's.
    files.SetExtensionContext("");
}

std::string CExtensionManager::ExtensionStateText(const std::vector<std::string>& kept) const
{
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<extensionstate version=\"2.2\">\n";
    // Enabled extensions come first, in load order, followed by the kept ones; each is written as
    // loaded.
    std::vector<std::string> names(m_enabled.begin(), m_enabled.end());
    names.insert(names.end(), kept.begin(), kept.end());
    for (const std::string& name : names)
    {
        text += "\t<extension name=\"";
        qv::AppendEscapedXmlText(text, name);
        text += "\">\n\t\t<loaded />\n\t</extension>\n";
    }
    text += "</extensionstate>\n";
    return text;
}

bool CExtensionManager::SaveExtensionState(const std::string& dataFolder, const std::string& campaign,
                                           const std::string& fileName) const
{
    // Only the host saves state, and only for a campaign name that is a single path component.
    if (ProgramMode != ModeHost || !qv::IsSinglePathComponent(campaign))
        return false;
    std::string folder = qv::JoinPath(dataFolder, "campaigns/" + campaign + "/");
    // If fileName does not resolve below the campaign folder, nothing is written.
    std::optional<std::string> path = qv::ResolveUnder(folder, fileName);
    if (!path || !qv::CreateFolders(folder))
        return false;
    // An extension the campaign had chosen that cannot be read here was not chosen against:
    // it stays in the state, for when it is mended or installed again.
    std::vector<std::string> kept;
    // The old state is read before it is overwritten, so extensions not installed here carry over
    // in their old order, each appearing once.
    for (std::string& name : ReadExtensionStateInOrder(dataFolder, campaign, fileName))
        if (!Find(name) && std::find(kept.begin(), kept.end(), name) == kept.end())
            kept.push_back(std::move(name));
    // The state file is replaced as a whole through WriteFileAtomic.
    return qv::WriteFileAtomic(*path, ExtensionStateText(kept));
}

int CExtensionManager::RestoreSavedSelection(const std::string& dataFolder, const std::string& campaign,
                                             const std::string& fileName)
{
    // Restoring replaces the whole selection, and passing false leaves the restored extensions
    // unflagged.
    ClearSelection();
    int enabled = 0;
    for (const std::string& name : ReadExtensionStateInOrder(dataFolder, campaign, fileName))
    {
        if (!Find(name))
            LogConsoleFormat(
                LogRuleset, LogError,
                "The campaign's extension '%s' is not installed or cannot be read; it is not loaded "
                "and stays chosen for the campaign",
                name.c_str());
        else if (Enable(name, false) == 0)
            ++enabled;
    }
    return enabled;
}

int CExtensionManager::SendExtensionFileList(CRulesetFiles& files, INetSender& sender, CNetUser* user) const
{
    // Copy first: opening the files again records them in the same map.
    std::map<std::string, std::set<std::string>> served = files.ServedExtensionFiles();
    int sent = 0;
    for (const auto& [extension, names] : served)
    {
        // Each extension's names are summarized with that extension set as the context.
        files.SetExtensionContext(extension);
        for (const std::string& name : names)
        {
            std::optional<SFileSummary> file = SummarizeRulesetFile(name);
            if (!file)
                continue;
            // Each message carries the extension, the file name, the digest bytes and the length
            // as a 32-bit integer.
            CNetMessage message("CNDCR");
            message.WriteStdString(extension);
            message.WriteStdString(name);
            message.WriteBytes(file->digest.data(), static_cast<int>(file->digest.size()));
            message.WriteInt(static_cast<int32_t>(file->length));
            // A file is counted only when its message was built without error and Send did not
            // report failure.
            if (!message.IsBad() && sender.Send(message, user) >= 0)
                ++sent;
        }
    }
    files.SetExtensionContext("");
    return sent;
}

std::vector<std::string> ReadExtensionStateInOrder(const std::string& dataFolder, const std::string& campaign,
                                                   const std::string& fileName)
{
    std::vector<std::string> names;
    // A campaign name that is not a single path component gives an empty list.
    if (!qv::IsSinglePathComponent(campaign))
        return names;
    std::optional<std::string> path =
        qv::ResolveUnder(qv::JoinPath(dataFolder, "campaigns/" + campaign + "/"), fileName);
    std::optional<std::string> text = path ? qv::ReadWholeFile(*path) : std::nullopt;
    if (!text)
        return names;
    // A parse error gives an empty list and logs nothing.
    std::unique_ptr<CDataNode> root(ParseXmlText(text->c_str(), fileName.c_str(), nullptr));
    if (!root)
        return names;
    // Only <extension> children with a name attribute count; they stay in document order, and
    // duplicates are kept.
    for (CDataNode* child : root->Children())
        if (std::string(child->GetName()) == "extension")
            if (const char* name = child->GetAttribute("name"))
                names.push_back(name);
    return names;
}

void ReadExtensionState(const std::string& dataFolder, const std::string& campaign,
                        const std::string& fileName, std::set<std::string>& names)
{
    // The set form drops both order and duplicates.
    for (std::string& name : ReadExtensionStateInOrder(dataFolder, campaign, fileName))
        names.insert(std::move(name));
}

CExtensionManager& TheExtensionManager()
{
    // The manager is created on the first call and shared by every later one.
    static CExtensionManager manager;
    return manager;
}
