// Writing a module archive.
#include "ruleset/DataBaseExportInfo.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "database/NodeName.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/XmlText.h"
#include "platform/gfx/ImageHeader.h"
#include "ruleset/AssetManager.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/RulesetSession.h"
#include "ruleset/TokenPrototype.h"

#include <algorithm>
#include <cctype>
#include <minizip/zip.h>
#include <zlib.h>

namespace
{
// A negative level appends no tabs, because clamping to zero before the size_t cast keeps a value
// such as -1 from becoming a huge count.
void Tabs(std::string& out, int level) { out.append(size_t(std::max(level, 0)), '\t'); }

std::string Lower(std::string text)
{
    // Each char goes through unsigned char before std::tolower, because passing a negative char
    // value to it is undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}
} // namespace

std::string ModuleFileHeader()
{
    // Every XML entry that this file builds starts with this text, and the caller closes it by
    // appending "</root>\n".
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.02\">\n";
}

void CDataBaseExportInfo::SetTarget(const std::string& file, const std::string& name, const std::string& author)
{
    m_archivePath = qv::DataFolderPath() + "modules/" + file;
    // The suffix test lowercases the whole path, so "Adventure.MOD" is kept as given while
    // "adventure" becomes "adventure.mod".
    if (!(file.size() >= 4 && Lower(m_archivePath).ends_with(".mod")))
        m_archivePath += ".mod";
    // Name and author are cut to at most 255 bytes; a shorter string is taken whole.
    m_moduleName = name.substr(0, 255);
    m_author = author.substr(0, 255);
}

int CDataBaseExportInfo::WriteDefinition()
{
    std::string text = ModuleFileHeader();
    // Each pair points at its value instead of copying it, and the ruleset name is read from the
    // session at this moment.
    const std::pair<const char*, const std::string*> lines[] = {
        {"name", &m_moduleName}, {"ruleset", &TheRulesetSession().rulesetName}, {"author", &m_author}};
    for (auto [element, value] : lines)
    {
        text += "\t<";
        text += element;
        text += '>';
        qv::AppendEscapedXmlText(text, *value);
        text += "</";
        text += element;
        text += ">\n";
    }
    text += "</root>\n";
    // Clearing the entries makes definition.xml the archive's first entry, but it also drops
    // anything collected earlier. This must therefore run before WriteParts, AddTokenImages and
    // the Add calls, or their entries are lost.
    m_entries.clear();
    m_entries.emplace_back("definition.xml", std::move(text));
    return 0;
}

int CDataBaseExportInfo::WriteParts(const CExportOptionNode* db, const CExportOptionNode* common,
                                    const CExportOptionNode* client)
{
    if (!FilesOnHost())
        return -1;
    // While this flag is set, AddEntryData accepts data, so value writers reached through
    // ExportXml can add entries during the tree walk.
    m_partsOpen = true;
    const std::pair<const char*, const CExportOptionNode*> parts[] = {
        {"db.xml", db}, {"common.xml", common}, {"client.xml", client}};
    for (auto [entry, tree] : parts)
    {
        // A missing or childless tree adds no entry; for example, a client tree with no places
        // leaves client.xml out of the archive.
        if (!tree || tree->children.empty())
            continue;
        std::string text = ModuleFileHeader();
        // At level 0 the root tree has no element of its own, so its children are written directly
        // under <root>.
        WriteOptionNode(text, std::string(), 0, *tree);
        text += "</root>\n";
        m_entries.emplace_back(entry, std::move(text));
    }
    m_partsOpen = false;
    // A bad option name anywhere in the trees leaves a problem behind, which fails this call even
    // though the text written so far stays in m_entries; Commit then refuses to write.
    return m_problem.empty() ? 0 : -1;
}

bool CDataBaseExportInfo::AppendElement(std::string& out, const std::string& name)
{
    // The place becomes a node when the archive is read: its name must be one.
    const std::string key = NodeName::MakeKey(name);
    if (!NodeName::IsValidKey(key))
    {
        // Only the first problem is kept, so the logged reason names the earliest failure.
        if (m_problem.empty())
            m_problem = "the option \"" + qv::EscapeXmlText(std::string_view(name).substr(0, 100)) +
                        "\" does not name a place a node can have";
        return false;
    }
    NodeName::AppendElementName(out, key);
    return true;
}

void CDataBaseExportInfo::WriteOptionNode(std::string& out, const std::string& name, int level,
                                        const CExportOptionNode& node)
{
    std::string element;
    // The root at level 0 has no name to check; a child whose name fails is skipped along with its
    // whole subtree.
    if (level > 0 && !AppendElement(element, name))
        return;
    auto openElement = [&]
    {
        Tabs(out, level);
        out += '<';
        out += element;
        out += node.isStatic ? " static=\"true\">\n" : ">\n";
    };
    auto closeElement = [&]
    {
        Tabs(out, level);
        out += "</";
        out += element;
        out += ">\n";
    };
    // A node with children is a container: its own links and strings come first at level + 1, then
    // its children.
    if (!node.children.empty())
    {
        if (level > 0)
            openElement();
        WriteOptionEntries(out, level + 1, node);
        // If even one child has a category, all children are grouped, and those without one fall
        // into the default category (empty name and merge id, icons 0).
        bool grouped = std::any_of(node.children.begin(), node.children.end(),
                                   [](const auto& child) { return child.second.categorised; });
        if (grouped)
        {
            // The set orders categories by base icon, decal icon, name and then merge id, and
            // drops duplicates. For example, an uncategorised child and one with base 2 give the
            // default category first, then the base-2 one.
            std::set<SExportCategory> categories;
            for (const auto& [childName, child] : node.children)
                categories.insert(child.categorised ? child.category : SExportCategory());
            for (const SExportCategory& category : categories)
            {
                Tabs(out, level + 1);
                out += "<category name=\"" + qv::EscapeXmlText(category.name) + "\" mergeid=\"" +
                       qv::EscapeXmlText(category.mergeId) + "\" baseicon=\"" + std::to_string(category.baseIcon) +
                       "\" decalicon=\"" + std::to_string(category.decalIcon) + "\">\n";
                // Each category pass rescans every child by equality, so children inside a
                // category keep the map's name order.
                for (const auto& [childName, child] : node.children)
                    if ((child.categorised ? child.category : SExportCategory()) == category)
                        WriteOptionNode(out, childName, level + 2, child);
                Tabs(out, level + 1);
                out += "</category>\n";
            }
        }
        else
        {
            for (const auto& [childName, child] : node.children)
                WriteOptionNode(out, childName, level + 1, child);
        }
        if (level > 0)
            closeElement();
        return;
    }
    // A leaf with a source path exports that database node; a path that finds no node writes
    // nothing and records no problem.
    if (!node.sourcePath.empty())
    {
        CDataBaseNode* source = CampaignRoot().FindNode(node.sourcePath, false);
        if (!source)
            return;
        // Saving and restoring the current place, instead of clearing it, lets an outer place
        // stand again after a nested export returns.
        const CDataBaseNode* keptNode = m_placeNode;
        const CExportOptionNode* keptOptions = m_placeOptions;
        m_placeNode = source;
        m_placeOptions = &node;
        // WriteSpecificationEntries compares each node it is handed with m_placeNode, so only this
        // source node's element receives the place's links and strings.
        source->ExportXml(out, level, this, element, node.isStatic);
        m_placeNode = keptNode;
        m_placeOptions = keptOptions;
        return;
    }
    // A leaf with neither children nor a source becomes an element holding just its links and
    // strings.
    openElement();
    WriteOptionEntries(out, level + 1, node);
    closeElement();
}

void CDataBaseExportInfo::WriteOptionEntries(std::string& out, int level, const CExportOptionNode& node)
{
    for (const auto& [key, link] : node.links)
    {
        std::string element;
        // A key that cannot be a node name is skipped here, but AppendElement has already recorded
        // the problem, so the export still fails.
        if (!AppendElement(element, key))
            continue;
        Tabs(out, level);
        out += "<" + element + " type=\"windowreference\">\n";
        Tabs(out, level + 1);
        out += "<class>" + qv::EscapeXmlText(link.className) + "</class>\n";
        Tabs(out, level + 1);
        out += "<recordname>" + qv::EscapeXmlText(link.recordName) + "@" +
               qv::EscapeXmlText(link.module.empty() ? m_moduleName : link.module) + "</recordname>\n";
        Tabs(out, level);
        out += "</" + element + ">\n";
    }
    for (const auto& [key, text] : node.strings)
    {
        std::string element;
        if (!AppendElement(element, key))
            continue;
        Tabs(out, level);
        out += "<" + element + " type=\"string\">" + qv::EscapeXmlText(text) + "</" + element + ">\n";
    }
}

void CDataBaseExportInfo::WriteSpecificationEntries(std::string& out, const CDataBaseNode& node, int depth)
{
    // Any other node gets nothing; depth serves as the indentation level.
    if (&node == m_placeNode && m_placeOptions)
        WriteOptionEntries(out, depth, *m_placeOptions);
}

std::string CDataBaseExportInfo::UniqueTokenEntry(const std::string& name)
{
    // A name already given an entry returns that same entry, so AddTokenName and AddTokenImages
    // agree on it.
    auto found = m_tokenEntries.find(name);
    if (found != m_tokenEntries.end())
        return found->second;
    size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // Pictures of the same file name from different folders get numbered names.
    std::string entry = base;
    size_t dot = base.rfind('.');
    // A base without a dot numbers as "stem_2", and ".png" has an empty stem, so it becomes
    // "_2.png".
    std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : base.substr(dot);
    // Taken names are compared in lower case. For example, "a/Orc.png", "b/Orc.png" and
    // "c/orc.PNG" give "Orc.png", "Orc_2.png" and, since "orc_2.png" is also taken, "orc_3.PNG".
    for (int number = 2; m_takenTokenEntries.count(Lower(entry)); ++number)
        entry = stem + "_" + std::to_string(number) + extension;
    m_takenTokenEntries.insert(Lower(entry));
    m_tokenEntries.emplace(name, entry);
    return entry;
}

std::string CDataBaseExportInfo::AddTokenName(const std::string& name)
{
    // The name is remembered for AddTokenImages, and the entry name returned is the one the
    // picture will be stored under.
    m_tokenNames.insert(name);
    return UniqueTokenEntry(name);
}

int CDataBaseExportInfo::AddTokenImages()
{
    if (!FilesOnHost())
        return -1;
    int result = 0;
    for (const std::string& name : m_tokenNames)
    {
        CTokenPrototype* picture = FindTokenPrototype(name);
        // Unknown tokens, names containing '@', and prototypes without a file path or source
        // folder add no entry.
        if (!picture || name.find('@') != std::string::npos || picture->FilePath().empty() ||
            picture->SourceFolder().empty())
            continue;
        auto file = OpenPlainFile(picture->FilePath(), false);
        // A file that cannot be opened is skipped without changing the returned result.
        if (!file)
            continue;
        m_entries.emplace_back("tokens/" + UniqueTokenEntry(name), std::string(file->View()));
    }
    return result;
}

int CDataBaseExportInfo::AddFile(const std::string& path, const std::string& entry)
{
    auto file = OpenPlainFile(path, false);
    if (!file)
        return 0;
    // Entry names always use forward slashes, so a Windows-style entry such as "images\\map.png"
    // is stored as "images/map.png".
    m_entries.emplace_back(qv::ToForwardSlashes(entry), std::string(file->View()));
    return 0;
}

int CDataBaseExportInfo::AddPicture(const std::string& path, const std::string& entry)
{
    auto file = OpenPlainFile(path, false);
    if (!file)
        return 0;
    // Whatever the file is called, the archive serves it to players as a picture.
    qv::gfx::ImageHeader header = qv::gfx::ReadImageHeader(file->GetContents(), file->View().size());
    if (!header.problem.empty())
    {
        if (m_problem.empty())
            m_problem = "\"" + path + "\" is not a picture: " + header.problem;
        return -1;
    }
    m_entries.emplace_back(qv::ToForwardSlashes(entry), std::string(file->View()));
    return 0;
}

std::string CDataBaseExportInfo::ReadBackProblem() const
{
    for (const auto& [name, data] : m_entries)
    {
        // Only XML entries are checked; pictures and other data are not parsed.
        if (!name.ends_with(".xml"))
            continue;
        std::string error;
        // Each XML entry is parsed as the import parses it, and the first failure returns the
        // parser's own error text.
        std::unique_ptr<CDataNode> root(ParseXmlText(data.c_str(), name.c_str(), &error));
        if (!root)
            return error;
        // The definition must also pass the import's definition parser, so an export the import
        // would reject is never written.
        if (name == "definition.xml" && CDataBaseImportInfo().ParseDefinition(root.get()) != 0)
            return "its definition has no module name or ruleset";
    }
    return std::string();
}

int CDataBaseExportInfo::AddEntryData(const std::string& entry, const void* bytes, size_t size)
{
    // Outside WriteParts the data is refused with -1 and nothing is added.
    if (!m_partsOpen)
        return -1;
    m_entries.emplace_back(qv::ToForwardSlashes(entry), std::string(static_cast<const char*>(bytes), size));
    return 0;
}

int CDataBaseExportInfo::Commit()
{
    // The read-back check runs only when nothing failed earlier, so the logged reason is the first
    // one.
    if (m_problem.empty())
        m_problem = ReadBackProblem();
    if (!m_problem.empty())
    {
        LogConsoleFormat(LogRuntime, LogError, "The module %s was not exported: %s", m_moduleName.c_str(),
                         m_problem.c_str());
        return -1;
    }
    // Writing to a ".tmp" beside the archive means an existing archive is replaced only by the
    // rename, after every entry was written.
    std::string temporary = m_archivePath + ".tmp";
    // The archive's folder is created first; the path from SetTarget always contains a '/' after
    // "modules".
    qv::CreateFolders(m_archivePath.substr(0, m_archivePath.find_last_of('/')));
    // APPEND_STATUS_CREATE creates the temporary file anew, or empties it if it already exists.
    zipFile zip = zipOpen64(temporary.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return -1;
    bool written = true;
    for (const auto& [name, data] : m_entries)
    {
        // The zero-filled info leaves the entry's date fields at zero.
        zip_fileinfo info{};
        if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK)
        {
            written = false;
            break;
        }
        // The write is attempted before written is tested, and a false value from earlier stays
        // false.
        written = zipWriteInFileInZip(zip, data.data(), unsigned(data.size())) == ZIP_OK && written;
        written = zipCloseFileInZip(zip) == ZIP_OK && written;
        if (!written)
            break;
    }
    // The archive is closed even after a failure, so the handle is always released.
    written = zipClose(zip, nullptr) == ZIP_OK && written;
    if (!written || !qv::RenameFile(temporary, m_archivePath))
    {
        // On any failure the temporary file is removed and an existing archive is left untouched.
        qv::RemoveFile(temporary);
        return -1;
    }
    return 0;
}
