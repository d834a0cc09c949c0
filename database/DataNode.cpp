// A read-only view of parsed XML.
#include "database/DataNode.h"

#include "database/XmlTextScan.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <tinyxml.h>

// A null node is allowed: IsElement is then false, so names come back as "", texts and attributes
// as nullptr, and there are no children.
CDataNode::CDataNode(const TiXmlNode* node) : m_node(node) {}

// The view owns its child views and, for a root made by ParseXmlText, the parsed document as well.
CDataNode::~CDataNode()
{
    for (CDataNode* child : m_children)
        delete child;
    delete m_document;
}

bool CDataNode::IsElement() const { return m_node && m_node->Type() == TiXmlNode::TINYXML_ELEMENT; }

const char* CDataNode::GetName() const { return IsElement() ? m_node->Value() : ""; }

const char* CDataNode::GetAttribute(const char* name) const
{
    if (!IsElement() || !name)
        return nullptr;
    return m_node->ToElement()->Attribute(name);
}

// For an element, only a text node that comes first counts: <a>x<b/></a> gives "x", while
// <a><b/>x</a> gives nullptr.
const char* CDataNode::GetText() const
{
    if (!m_node)
        return nullptr;
    if (m_node->Type() == TiXmlNode::TINYXML_TEXT)
        return m_node->Value();
    if (IsElement())
    {
        const TiXmlNode* first = m_node->FirstChild();
        if (first && first->Type() == TiXmlNode::TINYXML_TEXT)
            return first->Value();
    }
    return nullptr;
}

const char* CDataNode::GetTextOrAttribute(const char* name) const
{
    if (const char* text = GetText())
        return text;
    return GetAttribute(name);
}

// A text node has no children and is not an element, so it gives 0.
int CDataNode::GetContentKind() const
{
    if (!m_node)
        return 0;
    const TiXmlNode* first = m_node->FirstChild();
    if (first && first->Type() == TiXmlNode::TINYXML_TEXT)
        return 2;
    if (!IsElement())
        return 0;
    if (!first)
        return 3;
    return first->Type() == TiXmlNode::TINYXML_ELEMENT ? 1 : 0;
}

// A node has one document-order cursor, so nested walks over the same node share it.
CDataNode* CDataNode::FirstChild()
{
    EnsureChildren();
    m_orderCursor = 0;
    return m_children.empty() ? nullptr : m_children[0];
}

// Before FirstChild the cursor is kNone, so this returns nullptr. At the end the cursor stays at
// the count.
CDataNode* CDataNode::NextChild()
{
    if (m_orderCursor >= m_children.size())
        return nullptr;
    ++m_orderCursor;
    return m_orderCursor < m_children.size() ? m_children[m_orderCursor] : nullptr;
}

// Ties are broken by position, so the sort gets a strict order and children with the same name
// keep their document order in the index.
bool CDataNode::NameLess(uint32_t a, uint32_t b) const
{
    int order = std::strcmp(m_children[a]->GetName(), m_children[b]->GetName());
    return order < 0 || (order == 0 && a < b);
}

void CDataNode::BuildNameIndex()
{
    m_byName = std::make_unique<std::vector<uint32_t>>(m_children.size());
    std::vector<uint32_t>& index = *m_byName;
    for (uint32_t i = 0; i < index.size(); ++i)
        index[i] = i;
    std::sort(index.begin(), index.end(), [this](uint32_t a, uint32_t b) { return NameLess(a, b); });
}

CDataNode* CDataNode::FindChild(const char* name)
{
    // The same-name walk is reset even for an empty or null name, so an earlier walk ends here.
    m_nameCursor = m_nameEnd = kNone;
    if (!name || !*name)
        return nullptr;
    EnsureChildren();
    // The index is built the first time a name is looked up among at least kIndexFrom children,
    // for example among 20. Fewer children are scanned in order.
    if (!m_byName && m_children.size() >= kIndexFrom)
        BuildNameIndex();
    if (!m_byName)
    {
        for (uint32_t i = 0; i < m_children.size(); ++i)
            if (std::strcmp(m_children[i]->GetName(), name) == 0)
            {
                m_nameCursor = i;
                return m_children[i];
            }
        return nullptr;
    }
    const std::vector<uint32_t>& index = *m_byName;
    auto first = std::lower_bound(index.begin(), index.end(), name, [this](uint32_t child, const char* key)
                                  { return std::strcmp(m_children[child]->GetName(), key) < 0; });
    auto last = std::upper_bound(first, index.end(), name, [this](const char* key, uint32_t child)
                                 { return std::strcmp(key, m_children[child]->GetName()) < 0; });
    if (first == last)
        return nullptr;
    // In indexed mode the cursor and end are positions in m_byName, and the walk covers [first,
    // last).
    m_nameCursor = uint32_t(first - index.begin());
    m_nameEnd = uint32_t(last - index.begin());
    return m_children[*first];
}

CDataNode* CDataNode::NextNamedChild()
{
    if (m_nameCursor == kNone)
        return nullptr;
    if (m_byName)
    {
        if (++m_nameCursor < m_nameEnd)
            return m_children[(*m_byName)[m_nameCursor]];
    }
    else
    {
        // In linear mode there is no end: each step scans on from the last match for the same
        // name.
        const char* name = m_children[m_nameCursor]->GetName();
        for (uint32_t i = m_nameCursor + 1; i < m_children.size(); ++i)
            if (std::strcmp(m_children[i]->GetName(), name) == 0)
            {
                m_nameCursor = i;
                return m_children[i];
            }
    }
    m_nameCursor = m_nameEnd = kNone;
    return nullptr;
}

const char* CDataNode::GetChildText(const char* name)
{
    if (!IsElement())
        return nullptr;
    CDataNode* child = FindChild(name);
    return child ? child->GetText() : nullptr;
}

// When a child of that name exists but has no text, the result is nullptr; the attribute is used
// only when there is no such child. This also restarts the same-name walk.
const char* CDataNode::GetChildTextOrAttribute(const char* name)
{
    if (!IsElement())
        return nullptr;
    if (CDataNode* child = FindChild(name))
        return child->GetText();
    return GetAttribute(name);
}

void CDataNode::AddChild(CDataNode* child)
{
    if (!child)
        return;
    // Pending children are built first, so the parsed children stay ahead of the added one in
    // document order.
    EnsureChildren();
    m_children.push_back(child);
    if (!m_byName)
        return;
    // The index takes the child after the others of its name; a same-name walk under way
    // stays where it is and meets the new child at its end.
    auto added = uint32_t(m_children.size() - 1);
    std::vector<uint32_t>& index = *m_byName;
    auto at = uint32_t(std::upper_bound(index.begin(), index.end(), added,
                                        [this](uint32_t a, uint32_t b) { return NameLess(a, b); }) -
                       index.begin());
    index.insert(index.begin() + at, added);
    if (m_nameCursor == kNone)
        return;
    // For example, a walk over positions [2,4) of "x" children receives a new "x" inserted at 4.
    // Since at equals m_nameEnd and the names match, the end becomes 5 and the walk reaches the
    // new child.
    bool sameName = std::strcmp(m_children[index[m_nameCursor]]->GetName(), child->GetName()) == 0;
    if (at <= m_nameCursor)
        ++m_nameCursor;
    if (at < m_nameEnd || (at == m_nameEnd && sameName))
        ++m_nameEnd;
}

// Builds the children now instead of lazily; a non-element gives 0 and has none.
int CDataNode::BuildChildren()
{
    if (!IsElement())
        return 0;
    BuildOwnChildren();
    return 1;
}

void CDataNode::ReleaseChildren()
{
    for (CDataNode* child : m_children)
        delete child;
    m_children.clear();
    m_children.shrink_to_fit();
    m_byName.reset();
    m_orderCursor = m_nameCursor = m_nameEnd = kNone;
    // Marking the node pending lets the next access rebuild from m_node. Children added with
    // AddChild are freed too and do not come back.
    m_pending = IsElement();
}

void CDataNode::BuildOwnChildren()
{
    // The flag is cleared before anything else, because AddChild calls EnsureChildren and would
    // otherwise build again.
    m_pending = false;
    if (!IsElement())
        return;
    size_t count = 0;
    // Elements and texts are counted first so that the vector is reserved once; comments and
    // declarations get no view.
    for (const TiXmlNode* child = m_node->FirstChild(); child; child = child->NextSibling())
        count += child->Type() == TiXmlNode::TINYXML_ELEMENT || child->Type() == TiXmlNode::TINYXML_TEXT;
    m_children.reserve(m_children.size() + count);
    for (const TiXmlNode* child = m_node->FirstChild(); child; child = child->NextSibling())
    {
        if (child->Type() == TiXmlNode::TINYXML_ELEMENT)
        {
            CDataNode* view = new CDataNode(child);
            // Grandchildren are left to be built when this child is first walked.
            view->m_pending = true;
            AddChild(view);
        }
        else if (child->Type() == TiXmlNode::TINYXML_TEXT)
            AddChild(new CDataNode(child));
    }
}

const char* NonEmptyTextOrAttribute(CDataNode* node, const char* attribute)
{
    if (!node)
        return nullptr;
    // Unlike GetTextOrAttribute, an empty text "" falls through to the attribute here.
    const char* text = node->GetText();
    if (text && *text)
        return text;
    return node->GetAttribute(attribute);
}

int MeasureXmlDepth(const char* text, int limit)
{
    // A null text is measured as an empty one.
    XmlTextScan scan = ScanXmlText(text ? text : "", limit);
    return scan.tooDeep ? -1 : scan.depth;
}

namespace
{
void SetParseError(std::string* errorText, const char* fileName, int line, const char* description)
{
    if (!errorText)
        return;
    // snprintf cuts the message to 511 characters when the file name or description is long.
    char message[512];
    std::snprintf(message, sizeof message, "A XML parse error occurred processing file %s\n\nError on line %d: %s",
                  fileName, line, description);
    *errorText = message;
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Whether the text's declaration names UTF-8 as its encoding (as TinyXML would take it).
bool DeclaresUtf8(std::string_view text)
{
    size_t start = text.find_first_not_of(" \t\r\n");
    // Leading whitespace is allowed before "<?xml"; without a declaration the text is not taken as
    // UTF-8.
    if (start == std::string_view::npos || text.substr(start, 5) != "<?xml")
        return false;
    // Without a '>', find gives npos and substr keeps the rest of the text. The declaration is
    // then cut off where the first '>' appears.
    std::string_view declaration = text.substr(start, text.find('>', start) - start);
    size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return false;
    size_t open = declaration.find_first_of("\"'", at);
    if (open == std::string_view::npos)
        return false;
    // The closing quote must match the opening one. For example, encoding='UTF-8' gives "UTF-8",
    // which matches case-insensitively.
    size_t close = declaration.find(declaration[open], open + 1);
    if (close == std::string_view::npos)
        return false;
    std::string_view encoding = declaration.substr(open + 1, close - open - 1);
    return SameNoCase(encoding, "utf-8") || SameNoCase(encoding, "utf8");
}
} // namespace

std::unique_ptr<TiXmlDocument> ParseXmlDocument(const char* text, const char* fileName, std::string* errorText,
                                                bool* lostCharacters, size_t attributeLimit)
{
    const char* name = fileName ? fileName : "";
    std::string_view source = text ? text : "";
    bool lost = false;
    // UTF-8 files become the program's single-byte text before TinyXML sees them; TinyXML
    // then reads every file as single bytes.
    std::string converted;
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    bool marked = source.substr(0, 3) == kByteOrderMark;
    if (marked || DeclaresUtf8(source))
    {
        // The byte-order mark is dropped, so TinyXML never sees it.
        converted = qv::Utf8ToLatin1(marked ? source.substr(3) : source, &lost);
        source = converted;
    }
    // The scan runs on the converted text, so depth, entity and attribute limits refuse a file
    // before TinyXML's recursive parser reads it.
    XmlTextScan scan = ScanXmlText(source, kMaxXmlDepth, attributeLimit);
    if (scan.error)
    {
        SetParseError(errorText, name, scan.errorLine, scan.error);
        return nullptr;
    }
    // converted and kept must outlive Parse, because source points into whichever of them was used
    // last.
    std::string kept;
    if (LosesToTinyXml(scan))
    {
        kept = KeepWhatTinyXmlLoses(source, scan);
        source = kept;
    }
    auto document = std::make_unique<TiXmlDocument>();
    // The legacy encoding keeps TinyXML from reading the converted single bytes again as UTF-8.
    document->Parse(source.data(), nullptr, TIXML_ENCODING_LEGACY);
    if (document->Error())
    {
        SetParseError(errorText, name, document->ErrorRow(), document->ErrorDesc());
        return nullptr;
    }
    // The caller's flag is only ever set, never cleared, and only after a successful parse.
    if (lostCharacters && lost)
        *lostCharacters = true;
    return document;
}

CDataNode* ParseXmlText(const char* text, const char* fileName, std::string* errorText, bool* lostCharacters)
{
    std::unique_ptr<TiXmlDocument> document = ParseXmlDocument(text, fileName, errorText, lostCharacters);
    if (!document)
        return nullptr;
    // The root view builds its children at once; the document is handed to the view only after
    // that, and the view's destructor frees it.
    CDataNode* view = new CDataNode(document->RootElement());
    view->BuildChildren();
    view->m_document = document.release();
    return view;
}
