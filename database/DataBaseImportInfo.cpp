// Reading a module archive's definition and loading its parts into the module's tree.
#include "database/DataBaseImportInfo.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataDocumentLimits.h"
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "database/PackEditing.h"
#include "platform/ConsoleLog.h"

#include <cstring>
#include <memory>

namespace
{
// Cap on the ruleset and author text; the module name is read uncut and checked against
// kMaxNameLength instead.
constexpr size_t kMaxDefinitionText = 255;

// The element's text, else the attribute, cut to max characters; "" when neither is there.
std::string TextOr(CDataNode& element, const char* attribute, size_t max = kMaxDefinitionText)
{
    // A non-empty element text wins; an empty or absent one falls back to the attribute, so
    // <ruleset name="X"/> gives "X".
    const char* text = element.GetText();
    if (!text || !*text)
        text = element.GetAttribute(attribute);
    std::string value = text ? text : "";
    if (value.size() > max)
        value.resize(max);
    return value;
}

// One module part: the flag bit it sets and the archive entry it is read from.
struct SPartFile
{
    int flag;
    const char* entry;
};
// The flags are distinct bits, so one mask can ask for several parts: 5 asks for db.xml and
// common.xml.
constexpr SPartFile kParts[] = {{1, "db.xml"}, {2, "client.xml"}, {4, "common.xml"}};
} // namespace

int CDataBaseImportInfo::ReadDefinition(const std::string& archivePath)
{
    m_archivePath = archivePath;
    auto definition = OpenPackEntry("definition.xml", archivePath);
    if (!definition)
        return -1;
    std::string label = archivePath + ":definition.xml";
    // The label names the archive and the entry, so the parser's messages say where the text came
    // from.
    std::unique_ptr<CDataNode> root(ParseXmlText(definition->GetContents(), label.c_str(), nullptr));
    if (!root || ParseDefinition(root.get()) != 0)
        return -1;
    // Flags and digest are reset only once the definition parsed; a failed read leaves the values
    // of an earlier read in place.
    m_partFlag = 0;
    std::memset(m_digest, 0, sizeof m_digest);
    // The flags of the present entries are ORed together (db.xml and common.xml give 5). Only
    // common.xml's digest is taken, so the digest stays all zero without that entry.
    for (const SPartFile& part : kParts)
        if (auto file = OpenPackEntry(part.entry, archivePath))
        {
            m_partFlag |= part.flag;
            if (part.flag == 4)
                file->GetDigest(m_digest);
        }
    return 0;
}

int CDataBaseImportInfo::ParseDefinition(CDataNode* root)
{
    if (!root)
        return 1;
    for (CDataNode* child : root->Children())
    {
        std::string name = child->GetName();
        if (name == "name")
        {
            // npos takes the name whole, so that an overlong name is refused rather than cut.
            m_moduleName = TextOr(*child, "value", std::string::npos);
            if (m_moduleName.size() > kMaxNameLength)
            {
                // %.40s prints only the first 40 characters of the refused name.
                LogConsoleFormat(LogRuntime, LogError,
                                 "The module '%.40s...' is refused: its name is too long",
                                 m_moduleName.c_str());
                m_moduleName.clear();
            }
        }
        else if (name == "ruleset")
            m_ruleset = TextOr(*child, "name");
        else if (name == "author")
            m_author = TextOr(*child, "name");
    }
    // A later element of the same kind overwrites an earlier one; the author is optional.
    return m_moduleName.empty() || m_ruleset.empty() ? -1 : 0;
}

int CDataBaseImportInfo::LoadParts(int parts)
{
    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot(m_moduleName);
    if (!root)
        return -1;
    // m_partFlag is borrowed while the parts load: it holds the single flag of the part being read
    // and is restored afterwards.
    const int kept = m_partFlag;
    for (const SPartFile& part : kParts)
    {
        if (!(parts & part.flag))
            continue;
        // The part is opened by module name through OpenModuleFile, not through m_archivePath, and
        // at most CDataDocumentLimits::kMaxBytes is read.
        auto file = OpenModuleFile(part.entry, m_moduleName, CDataDocumentLimits::kMaxBytes);
        if (!file)
            continue;
        std::string label = m_moduleName + ":" + part.entry;
        // A non-empty reason refuses the part; the other parts are still loaded.
        if (std::string why = CDataDocumentLimits::Refusal(file->View()); !why.empty())
        {
            LogConsoleFormat(LogDatabase, LogWarning, "The part %s of the module %s was not loaded: %s",
                             part.entry, m_moduleName.c_str(), why.c_str());
            continue;
        }
        // Set before parsing, so the reader, given this object, can tag each node it makes with
        // this part's flag.
        m_partFlag = part.flag;
        std::unique_ptr<CDataNode> document(ParseXmlText(file->GetContents(), label.c_str(), nullptr));
        // A part that does not parse is skipped without a message, and LoadParts still returns 0.
        if (document)
            LoadDataBaseXml(document.get(), root, false, this, -1, -1, nullptr);
    }
    m_partFlag = kept;
    return 0;
}
