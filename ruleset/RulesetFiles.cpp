// The current ruleset's place in the file lookup.
#include "ruleset/RulesetFiles.h"

#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/ExtensionFiles.h"
#include "platform/Files.h"

#include <cctype>

// Compares the tail byte by byte after lower-casing both sides, so "Foo.EXT" ends with ".ext"; an
// ending longer than the text always fails.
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

void CRulesetFiles::SetRuleset(const std::string& dataFolder, const std::string& rulesetName)
{
    m_dataFolder = dataFolder;
    m_rulesetName = rulesetName;
    m_rulesetPack.clear();
    // A package resolver, when set, decides the pack alone; otherwise only a single-component name
    // is tried, as rulesets/<name>.pak under the data folder, and kept only when that file exists.
    if (m_packageResolver)
        m_rulesetPack = m_packageResolver(rulesetName);
    else if (qv::IsSinglePathComponent(rulesetName))
    {
        std::string pack = qv::JoinPath(dataFolder, "rulesets/" + rulesetName + ".pak");
        if (qv::FileExists(pack))
            m_rulesetPack = pack;
    }
    // The shared context is copied, changed in its two ruleset fields and set back, so its other
    // fields stay as they were.
    CDataFileContext context = DataFileContext();
    context.rulesetName = m_rulesetName;
    context.rulesetPackagePath = m_rulesetPack;
    SetDataFileContext(std::move(context));
}

bool CRulesetFiles::RulesetIsPack() const
{
    if (m_rulesetPack.empty())
        return false;
    // A leading '+' marks a pack made in the packed form; it is not part of the file name.
    return qv::FileExists(m_rulesetPack[0] == '+' ? m_rulesetPack.substr(1) : m_rulesetPack);
}

void CRulesetFiles::SetExtensionFolders(std::function<std::string(const std::string&)> folderOf)
{
    CDataFileContext context = DataFileContext();
    // An empty function clears all three extension lookups together.
    if (!folderOf)
    {
        context.extensionFolder = nullptr;
        context.extensionPackagePath = nullptr;
        context.isExtensionInstalled = nullptr;
        SetDataFileContext(std::move(context));
        return;
    }
    // The extensions folder is fixed from the data folder at this call; a later SetRuleset does
    // not change it until this runs again.
    std::string extensions = qv::JoinPath(m_dataFolder, "extensions/");
    context.extensionFolder = folderOf;
    context.extensionPackagePath = [folderOf, extensions](const std::string& extension)
    {
        std::string folder = folderOf(extension);
        // A pack path is given only for a one-component folder name ending in .ext in any case:
        // "Foo.ext" gives the extensions folder plus "Foo.ext", "a/b.ext" or "Foo" give empty.
        if (folder.empty() || !EndsWithNoCase(folder, ".ext") || !qv::IsSinglePathComponent(folder))
            return std::string();
        return extensions + folder;
    };
    // Any non-empty folder counts as installed, whether or not it ends in .ext.
    context.isExtensionInstalled = [folderOf](const std::string& extension)
    { return !folderOf(extension).empty(); };
    SetDataFileContext(std::move(context));
}

void CRulesetFiles::SetExtensionContext(const std::string& extension)
{
    SetCurrentExtensionContext(extension);
}

const std::string& CRulesetFiles::ExtensionContext() const
{
    return CurrentExtensionContext();
}

std::optional<std::string> CRulesetFiles::Open(const std::string& name, bool rulesetOnly) const
{
    std::unique_ptr<CDataFile> file = OpenRulesetFile(name, rulesetOnly);
    if (!file)
        return std::nullopt;
    // The view is copied into a string so the result outlives the file.
    return std::string(file->View());
}

const std::map<std::string, std::set<std::string>>& CRulesetFiles::ServedExtensionFiles() const
{
    // The leading :: reaches the free function of the same name rather than this member.
    return ::ServedExtensionFiles();
}

void CRulesetFiles::ClearServedExtensionFiles()
{
    ::ServedExtensionFiles().clear();
}
