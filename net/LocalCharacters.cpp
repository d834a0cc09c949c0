// Characters prepared without a session and the copies kept of characters played at a host.
#include "net/LocalCharacters.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataDocumentLimits.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "database/NodeDeletionScope.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "net/PortraitUpload.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/XmlText.h"

#include <algorithm>

namespace
{
// Every file written here opens with this head and closes with kTail; the root's version attribute
// is what ReadCharacterElements later reads back through ParseDataBaseVersion.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.2\">\n";
const char kTail[] = "</root>\n";

// An absent attribute reads as an empty string, so a record's label, id or portrait is empty
// rather than null.
std::string Attribute(CDataNode& element, const char* name)
{
    const char* value = element.GetAttribute(name);
    return value ? value : std::string();
}

// One character's opening tag with its attribute, escaped so that any name reads back.
std::string CharacterTag(const char* attribute, const std::string& value)
{
    // For example, CharacterTag("portrait", "a.png") gives a tab, <character portrait="a.png"> and
    // a newline. That is the exact shape EscapeEarlierCharacterLines looks for.
    return std::string("\t<character ") + attribute + "=\"" + qv::EscapeXmlText(value) + "\">\n";
}

// Earlier releases wrote the attribute of each character line unescaped: a portrait named
// "Tom & Jerry.png" made the whole file unreadable. Those lines are escaped as they should have
// been; nothing else is touched.
std::string EscapeEarlierCharacterLines(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size())
    {
        // Each line keeps its own ending when copied unchanged. A rewritten line ends with
        // CharacterTag's single "\n", even where the original line ended in "\r\n".
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + at, end - at);
        at = end;
        std::string_view body = line;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
            body.remove_suffix(1);
        bool escaped = false;
        for (const char* attribute : {"portrait", "id"})
        {
            const std::string head = std::string("\t<character ") + attribute + "=\"";
            // The size test keeps both substrings in range. For "\t<character portrait=\"Tom &
            // Jerry.png\">", the 22-character head and the closing quote and bracket match, so
            // "Tom & Jerry.png" is passed through qv::EscapeXmlText.
            if (body.size() >= head.size() + 2 && body.substr(0, head.size()) == head && body.substr(body.size() - 2) == "\">")
            {
                out += CharacterTag(attribute, std::string(body.substr(head.size(), body.size() - head.size() - 2)));
                escaped = true;
                break;
            }
        }
        if (!escaped)
            out += line;
    }
    return out;
}
} // namespace

// A function-local static, so there is one instance for the program, built on the first call.
CLocalCharacters& LocalCharacters()
{
    static CLocalCharacters characters;
    return characters;
}

CLocalCharacters::~CLocalCharacters()
{
    // The nodes go with this object; nobody is told.
    m_records.clear();
}

// m_nodes owns the node and the record only points at it, so OnNodeDeleted can erase the record
// without freeing the node. Observing the node is what lets its deletion reach OnNodeDeleted.
CDataBaseNode* CLocalCharacters::Create()
{
    m_nodes.push_back(std::make_unique<CDataBaseNode>());
    CDataBaseNode* node = m_nodes.back().get();
    LocalCharacterRecord record;
    record.node = node;
    m_records.push_back(record);
    node->AddObserver(this);
    return node;
}

// A linear search. A null node never matches, not even a record whose node is null.
LocalCharacterRecord* CLocalCharacters::FindByNode(const CDataBaseNode* node)
{
    for (LocalCharacterRecord& record : m_records)
        if (node && record.node == node)
            return &record;
    return nullptr;
}

void CLocalCharacters::ReadCharacterElements(CDataNode& root, const std::string* session)
{
    const char* versionText = root.GetAttribute("version");
    // A root without a version attribute is read at the node class's default version.
    const int version = versionText ? ParseDataBaseVersion(versionText) : CDataBaseNode::kDefaultVersion;
    for (CDataNode* element : root.Children())
    {
        if (!element->IsElement() || std::string(element->GetName()) != "character")
            continue;
        CDataBaseNode* node = Create();
        // Create has just appended this element's record, so back() is that record. The reference
        // is used before any later push_back could move it.
        LocalCharacterRecord& record = m_records.back();
        record.label = Attribute(*element, "label");
        record.id = Attribute(*element, "id");
        record.portrait = Attribute(*element, "portrait");
        // Only cached-session characters are made static. The portrait builder runs only for a
        // non-empty id that IsPlainId accepts, and only once SetPortraitBuilder has installed one.
        if (session)
        {
            record.session = *session;
            record.fromCache = true;
            node->SetStatic(true);
            LoadDataBaseXml(element, node, true, nullptr, version, 0, nullptr);
            if (!record.id.empty() && CIdentityManager::IsPlainId(record.id) && m_builder)
                m_builder(record.id);
        }
        else
            LoadDataBaseXml(element, node, false, nullptr, version, 0, nullptr);
    }
}

bool CLocalCharacters::ReadCharacterText(const std::string& text, const std::string* session)
{
    // The copies kept from a session came from its host.
    if (std::string why = CDataDocumentLimits::Refusal(text); !why.empty())
    {
        LogConsoleMessage("Characters not read: " + why, LogRuntime, LogWarning);
        return false;
    }
    // When the text does not parse as it is, it is parsed again after EscapeEarlierCharacterLines.
    // The retry passes no error string, so a second failure logs the first parse's error.
    std::string error;
    std::unique_ptr<CDataNode> root(ParseXmlText(text.c_str(), "characters", &error));
    if (!root)
        root.reset(ParseXmlText(EscapeEarlierCharacterLines(text).c_str(), "characters", nullptr));
    if (!root)
    {
        LogConsoleMessage("Characters not read: " + error, LogRuntime, LogWarning);
        return false;
    }
    ReadCharacterElements(*root, session);
    return true;
}

void CLocalCharacters::Load(const std::string& rulesetName, const std::string& cachedSession)
{
    // A ruleset name that is more than one path component is never read. A missing file leaves
    // m_unreadable as it was.
    if (qv::IsSinglePathComponent(rulesetName))
        if (auto text = qv::ReadWholeFile(qv::DataFolderPath() + "characters/" + rulesetName + ".xml"))
            m_unreadable = !ReadCharacterText(*text, nullptr);
    if (cachedSession.empty())
        return;
    // Without a cache path, no cached characters are read. Their parse result is not stored in
    // m_unreadable, which concerns only the ruleset's own file.
    const std::string& cache = DataFileContext().sessionCachePath;
    if (std::unique_ptr<CDataFile> file =
            cache.empty() ? nullptr : OpenPackEntry("clientcharacters.xml", cache))
        ReadCharacterText(std::string(file->View()), &cachedSession);
}

std::string CLocalCharacters::LocalCharactersXml() const
{
    // Records read from a cached session are written too. Each is written under its portrait
    // attribute only, since this form carries no id or label.
    std::string out = kHead;
    for (const LocalCharacterRecord& record : m_records)
    {
        out += CharacterTag("portrait", record.portrait);
        record.node->ExportXml(out, 1, nullptr, {}, false);
        out += "\t</character>\n";
    }
    return out + kTail;
}

std::string CLocalCharacters::ClientCharactersXml(const std::vector<IdentityRecord>& records,
                                                  const std::string& user)
{
    std::string out = kHead;
    for (const IdentityRecord& record : records)
    {
        // Only identities owned by user that have a node are written. The node's name becomes the
        // id attribute and only its children are exported, one level deeper, so the node itself is
        // no element of the file.
        if (record.owner != user || !record.node)
            continue;
        out += CharacterTag("id", record.node->GetName());
        for (const auto& child : record.node->Children())
            child->ExportXml(out, 2, nullptr, {}, false);
        out += "\t</character>\n";
    }
    return out + kTail;
}

bool CLocalCharacters::SaveLocal(const std::string& rulesetName)
{
    // The text is built and observation stopped before any file work, so a failed save still
    // leaves the nodes unobserved.
    std::string text = LocalCharactersXml();
    Unobserve();
    // The ruleset name may come from a host: it names one file in "characters/", nothing else.
    std::optional<std::string> path =
        qv::IsSinglePathComponent(rulesetName)
            ? qv::ResolveUnder(qv::DataFolderPath() + "characters", rulesetName + ".xml")
            : std::nullopt;
    if (!path || !qv::CreateFolders(qv::DataFolderPath() + "characters"))
        return false;
    // The unreadable file is copied aside before it is overwritten. If the copy fails, the save
    // returns false and the flag stays set, so a later save tries again. If the old file has
    // meanwhile gone, the flag is simply cleared.
    if (m_unreadable)
    {
        if (auto old = qv::ReadWholeFile(*path); old && !qv::WriteFileAtomic(*path + ".unreadable", *old))
            return false;
        m_unreadable = false;
    }
    return qv::WriteFileAtomic(*path, text);
}

void CLocalCharacters::Unobserve()
{
    for (LocalCharacterRecord& record : m_records)
        if (record.node)
            record.node->RemoveObserver(this);
}

void CLocalCharacters::Clear()
{
    // Observation ends before m_nodes.clear() destroys the nodes. Records go first, so none is
    // left pointing at a freed node.
    Unobserve();
    m_records.clear();
    m_nodes.clear();
    m_unreadable = false;
}

void CLocalCharacters::OnNodeDeleted(CDataBaseNode* node)
{
    // Every record holding the node is dropped; the node itself stays in m_nodes.
    std::erase_if(m_records, [&](const LocalCharacterRecord& record) { return record.node == node; });
}

bool CLocalCharacters::BringToTable(CDataBaseNode& character, const std::string& parentPath,
                                    const std::string& granted)
{
    // The granted id must be plain before it is used as a child key and as the portrait upload's
    // identity.
    if (!CIdentityManager::IsPlainId(granted))
        return false;
    CDataBaseNode* parent = CampaignRoot().FindNode(parentPath, false);
    CDataBaseNode* target = parent && !parent->IsRoot() ? parent->GetChildByKey(granted) : nullptr;
    // Only the node granted to this player: never one of another's, never one it merely sees.
    if (!target || !target->GetOwner() || target->GetOwner()->GetName() != LocalUserName())
        return false;
    // The character is copied by exporting it into a root element and parsing it back, so the
    // target is filled by the same loader as a file. A parse failure returns false with the target
    // untouched.
    std::string text = "<root version=\"2.2\">\n";
    character.ExportXml(text, 0, nullptr, {}, false);
    text += "</root>\n";
    std::unique_ptr<CDataNode> root(ParseXmlText(text.c_str(), "character", nullptr));
    if (!root)
        return false;
    CNodeDeletionScope scope;
    LoadDataBaseXml(root.get(), target, false, nullptr, -1, -1, nullptr);
    // A target left deleting after the load returns false, and it is neither shared nor given a
    // portrait.
    if (target->IsDeleting())
        return false;
    target->ShareWithUser(nullptr, false);
    // Only a character with a record and a non-empty portrait sends one; a node that Create did
    // not make sends none.
    if (const LocalCharacterRecord* record = FindByNode(&character); record && !record->portrait.empty())
        SendPortraitData(record->portrait, granted.c_str());
    return true;
}
