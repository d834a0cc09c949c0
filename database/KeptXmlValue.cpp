// The kept file form of values whose classes are not built yet.
#include "database/KeptXmlValue.h"

#include "database/DataBaseNodeType.h"
#include "database/DataNode.h"
#include "database/PlayerHoldings.h"
#include "platform/XmlText.h"

#include <cstring>
#include <tinyxml.h>

namespace
{
using SItem = CKeptXmlValue::SItem;

// The value's own element: the node's writer adds `type` and what a player is counted for.
void ReadAttributes(const TiXmlNode* node, SItem& item, bool valueElement)
{
    // A null node or a non-element gives no attributes.
    const TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element)
        return;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        if (!valueElement ||
            (std::strcmp(a->Name(), "type") != 0 && !CPlayerHoldings::IsFileAttribute(a->Name())))
            item.attributes.emplace_back(a->Name(), a->Value());
}

void ReadContent(const TiXmlNode* node, SItem& item)
{
    // Only texts and elements are kept; any other kind of child node is dropped.
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
    {
        if (child->Type() == TiXmlNode::TINYXML_TEXT)
        {
            SItem text;
            // A text item is told from an element by its empty name, as HasText and AppendInline
            // do.
            text.text = child->Value();
            item.children.push_back(std::move(text));
        }
        else if (child->Type() == TiXmlNode::TINYXML_ELEMENT)
        {
            SItem element;
            element.name = child->Value();
            ReadAttributes(child, element, false);
            ReadContent(child, element);
            item.children.push_back(std::move(element));
        }
    }
}

bool HasText(const SItem& item)
{
    for (const SItem& child : item.children)
        if (child.name.empty())
            return true;
    return false;
}

void AppendAttributes(std::string& out, const SItem& item)
{
    for (const auto& [name, value] : item.attributes)
    {
        out += ' ';
        out += name;
        out += "=\"";
        qv::AppendEscapedXmlText(out, value);
        out += '"';
    }
}

// Declared ahead because AppendInline and AppendMixed call each other.
void AppendInline(std::string& out, const SItem& item);

// Mixed content on one line. The XML reader drops white space next to tags; a plain space
// there keeps the text readable and reads back to the same content.
void AppendMixed(std::string& out, const std::vector<SItem>& children)
{
    for (size_t k = 0; k < children.size(); ++k)
    {
        bool text = children[k].name.empty();
        // A space goes only on the text side of a border between text and element. Example: text
        // "a", element b, text "c" give "a <b /> c".
        if (text && k > 0 && !children[k - 1].name.empty())
            out += ' ';
        AppendInline(out, children[k]);
        if (text && k + 1 < children.size() && !children[k + 1].name.empty())
            out += ' ';
    }
}

void AppendInline(std::string& out, const SItem& item)
{
    if (item.name.empty())
    {
        qv::AppendEscapedXmlText(out, item.text, qv::kXmlEscapeSpaces);
        return;
    }
    out += '<';
    out += item.name;
    AppendAttributes(out, item);
    if (item.children.empty())
    {
        // A childless element is written self-closing.
        out += " />";
        return;
    }
    out += '>';
    AppendMixed(out, item.children);
    out += "</";
    out += item.name;
    out += '>';
}

// The children of an element: text or mixed content on the opening line, child elements one
// per line a level deeper.
void AppendContent(std::string& out, const SItem& item, int depth, std::string_view lineEnd,
                   std::string_view name)
{
    // Mixed content stays on the opening line. Otherwise each child goes on its own line one tab
    // deeper, and the closing tag is indented to depth. Example at depth 1: "<a>", line end, two
    // tabs and "<b />", line end, one tab, "</a>".
    if (HasText(item))
        AppendMixed(out, item.children);
    else
    {
        out += lineEnd;
        for (const SItem& child : item.children)
        {
            AppendTabs(out, depth + 1);
            out += '<';
            out += child.name;
            AppendAttributes(out, child);
            if (child.children.empty())
                out += " />";
            else
            {
                out += '>';
                AppendContent(out, child, depth + 1, lineEnd, child.name);
                out += "</";
                out += child.name;
                out += '>';
            }
            out += lineEnd;
        }
        AppendTabs(out, depth);
    }
    (void)name;
}
} // namespace

void CKeptXmlValue::ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version)
{
    (void)import;
    (void)version;
    // Reset first, so reading again never adds to what an earlier read kept.
    m_kept = SItem();
    const TiXmlNode* node = element.GetXmlNode();
    if (!node)
        return;
    ReadAttributes(node, m_kept, true);
    ReadContent(node, m_kept);
}

bool CKeptXmlValue::AppendValuePart(CNetMessage& message) const
{
    (void)message;
    return false;
}

void CKeptXmlValue::ApplyPayload(const uint8_t* data, size_t size)
{
    // The network form of these values is not understood yet: the kept data stays.
    (void)data;
    (void)size;
}

// Anything but an element gives an item with an empty name, which AppendKeptElement writes as
// nothing.
CKeptXmlValue::SItem ReadKeptElement(CDataNode& element)
{
    SItem item;
    const TiXmlNode* node = element.GetXmlNode();
    if (!node || node->Type() != TiXmlNode::TINYXML_ELEMENT)
        return item;
    item.name = node->Value();
    ReadAttributes(node, item, false);
    ReadContent(node, item);
    return item;
}

void AppendKeptElement(std::string& out, const CKeptXmlValue::SItem& element, int depth, std::string_view lineEnd)
{
    if (element.name.empty())
        return;
    AppendTabs(out, depth);
    out += '<';
    out += element.name;
    AppendAttributes(out, element);
    if (element.children.empty())
        out += " />";
    else
    {
        out += '>';
        // The content starts right after '>' on the same line.
        AppendContent(out, element, depth, lineEnd, element.name);
        out += "</";
        out += element.name;
        out += '>';
    }
    out += lineEnd;
}

void CKeptXmlValue::WriteElement(std::string& out, const ValueElement& element, int depth,
                                 std::string_view lineEnd) const
{
    AppendTabs(out, depth);
    out += '<';
    out += element.name;
    // The type comes from m_type, then the kept attributes, then the writer's own attribute text
    // as it is.
    out += " type=\"";
    out += DataBaseNodeTypeName(m_type);
    out += '"';
    AppendAttributes(out, m_kept);
    out += element.attributes;
    out += '>';
    // With nothing kept, this gives a line end and depth tabs before the closing tag.
    AppendContent(out, m_kept, depth, lineEnd, element.name);
    AppendClosingTag(out, element.name, lineEnd);
}
