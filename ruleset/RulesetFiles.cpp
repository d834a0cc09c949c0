// Finds the files of the current ruleset and extension.
#include "ruleset/RulesetFiles.h"

#include "platform/ConsoleLog.h"
#include "platform/Files.h"

#include <cctype>

bool EndsWithNoCase(const std::string& text, const std::string& ending)
{
    if (text.size() < ending.size())
        return false;
    for (size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + i])) !=
            std::tolower(static_cast<unsigned char>(ending[i])))
            return false;
    return true;
}

namespace
{
// Every outside name passes the guard; a refused name is reported once where it was asked for.
std::optional<std::string> Guarded(const std::string& root, const std::string& name)
{
    std::optional<std::string> path = qv::ResolveUnder(root, name);
    if (!path)
        LogConsoleMessage("Refused file name outside the ruleset or extension: " + name, LogRuleset, LogError);
    return path;
}

std::optional<std::string> ReadPlain(const std::string& root, const std::string& name)
{
    std::optional<std::string> path = Guarded(root, name);
    if (!path)
        return std::nullopt;
    if (std::optional<std::string> contents = qv::ReadWholeFile(*path))
        return contents;
    // Data made on Windows may spell a name with other letter case.
    std::optional<std::string> relative = qv::ResolveUnder("", name);
    if (!relative)
        return std::nullopt;
    if (std::optional<std::string> found = qv::FindFileCaseInsensitive(root, *relative))
        return qv::ReadWholeFile(*found);
    return std::nullopt;
}

std::optional<std::string> ReadEntry(const CPackReader* pack, const std::string& name)
{
    if (!pack)
        return std::nullopt;
    std::optional<std::string> entry = qv::ResolveUnder("", name);
    if (!entry)
        return std::nullopt;
    return pack->Read(*entry);
}
} // namespace

void CRulesetFiles::SetRuleset(const std::string& dataFolder, const std::string& rulesetName)
{
    m_dataFolder = dataFolder;
    m_rulesetName = rulesetName;
    Reset();
}

void CRulesetFiles::Reset()
{
    m_rulesetPack.reset();
    m_extensionPacks.clear();
    if (qv::IsSinglePathComponent(m_rulesetName))
        m_rulesetPack = CPackReader::Open(qv::JoinPath(m_dataFolder, "rulesets/" + m_rulesetName + ".pak"));
}

std::string CRulesetFiles::RulesetFolder() const
{
    return qv::JoinPath(m_dataFolder, "rulesets/" + m_rulesetName + "/");
}

std::optional<std::string> CRulesetFiles::Open(const std::string& name, bool rulesetOnly)
{
    if (rulesetOnly || m_extension.empty())
        return OpenRulesetFile(name);
    return OpenExtensionFile(name);
}

std::optional<std::string> CRulesetFiles::OpenRulesetFile(const std::string& name)
{
    if (!qv::IsSinglePathComponent(m_rulesetName))
        return std::nullopt;
    if (m_rulesetPack)
    {
        if (!Guarded("", name))
            return std::nullopt;
        if (std::optional<std::string> contents = ReadEntry(m_rulesetPack.get(), name))
            return contents;
    }
    return ReadPlain(RulesetFolder(), name);
}

const CPackReader* CRulesetFiles::ExtensionPack(const std::string& folder)
{
    auto it = m_extensionPacks.find(folder);
    if (it == m_extensionPacks.end())
        it = m_extensionPacks.emplace(folder, CPackReader::Open(qv::JoinPath(m_dataFolder, "extensions/" + folder)))
                 .first;
    return it->second.get();
}

std::optional<std::string> CRulesetFiles::OpenExtensionFile(const std::string& name)
{
    std::string folder = m_extensionFolderOf ? m_extensionFolderOf(m_extension) : std::string();
    if (!folder.empty() && qv::IsSinglePathComponent(folder))
    {
        if (!Guarded("", name))
            return std::nullopt;
        std::optional<std::string> contents;
        if (EndsWithNoCase(folder, ".ext"))
            contents = ReadEntry(ExtensionPack(folder), name);
        if (!contents)
            contents = ReadPlain(qv::JoinPath(m_dataFolder, "extensions/" + folder + "/"), name);
        if (contents)
        {
            m_served[m_extension].insert(name);
            return contents;
        }
    }
    return OpenRulesetFile(name);
}
