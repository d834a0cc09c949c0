// The base of the typed values of database nodes and the factory of values by type.
#include "database/DataBaseValue.h"

#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DiceValue.h"
#include "database/FormattedTextValue.h"
#include "database/KeptXmlValue.h"
#include "database/NumberValue.h"
#include "database/PlayerHoldings.h"
#include "database/StringValue.h"
#include "database/TokenValue.h"
#include "database/WindowReferenceValue.h"
#include "net/NetMessage.h"

#include <cstring>
#include <map>

namespace
{
// The map is created on first use, so makers can be set from any point of the program, including
// before main.
std::map<unsigned, DataBaseValueMaker>& Makers()
{
    static std::map<unsigned, DataBaseValueMaker> makers;
    return makers;
}
} // namespace

void SetDataBaseValueMaker(unsigned type, DataBaseValueMaker maker)
{
    // A non-null maker replaces any earlier one for the type; a null maker removes it, and
    // CreateDataBaseValue falls back to its built-in classes.
    if (maker)
        Makers()[type] = maker;
    else
        Makers().erase(type);
}

DataBaseValueMaker GetDataBaseValueMaker(unsigned type)
{
    auto found = Makers().find(type);
    // nullptr when the type has no maker set.
    return found == Makers().end() ? nullptr : found->second;
}

void CDataBaseValue::WriteXml(std::string& out, std::string_view elementName, int depth) const
{
    std::string attributes;
    // Only a value with a node gets holding attributes; a free-standing value writes the bare
    // element.
    if (m_node)
        CPlayerHoldings::Instance().AppendFileAttributes(attributes, *m_node);
    WriteElement(out, ValueElement{elementName, attributes}, depth, "\r\n");
}

void CDataBaseValue::ExportXml(std::string& out, std::string_view elementName, int depth,
                               IDataBaseExportRecord* record) const
{
    (void)record;
    // The export form has no attributes and ends lines with LF only; the base ignores record.
    WriteElement(out, ValueElement{elementName, {}}, depth, "\n");
}

ValueHolding CDataBaseValue::Holding() const
{
    // The size is found by building the value's own DATAR value part into a scratch message and
    // taking its length; image stays false and pixels stays 0.
    CNetMessage part;
    AppendValuePart(part);
    return ValueHolding{part.GetLength(), false, 0};
}

ValueHoldingChange CDataBaseValue::HoldingAfter(const CNetUser* sender, const uint8_t* data,
                                                size_t size) const
{
    (void)sender;
    (void)data;
    // The incoming part's size becomes the bytes held after it; for example, a 40-byte part gives
    // after.bytes 40, while malformed, changes and length keep their defaults.
    ValueHoldingChange change;
    change.after.bytes = int64_t(size);
    return change;
}

bool CDataBaseValue::IsSameAs(const CNetUser* sender, const uint8_t* data, size_t size) const
{
    (void)sender;
    CNetMessage part;
    // The own part is rebuilt and compared byte for byte; a type without a part, a bad message or
    // a length mismatch means the value differs.
    if (!AppendValuePart(part) || part.IsBad() || size_t(part.GetLength()) != size)
        return false;
    // An empty part equals an empty own part without reading data.
    return size == 0 || std::memcmp(part.Payload(), data, size) == 0;
}

int CDataBaseValue::NotifyChanged(bool fromNetwork)
{
    // A free-standing value has no node to notify.
    if (!m_node)
        return -1;
    m_node->NotifyUpdated(fromNetwork);
    return 0;
}

std::unique_ptr<CDataBaseValue> CreateDataBaseValue(unsigned type, CDataBaseNode* node)
{
    // A plugged-in maker takes precedence over the switch, so a maker for NodeTypeImage replaces
    // CKeptXmlValue.
    if (DataBaseValueMaker maker = GetDataBaseValueMaker(type))
        return maker(node);
    switch (type)
    {
    case NodeTypeNumber:
        return std::make_unique<CNumberValue>(node);
    case NodeTypeString:
        return std::make_unique<CStringValue>(node);
    case NodeTypeDice:
        return std::make_unique<CDiceValue>(node);
    case NodeTypeToken:
        return std::make_unique<CTokenValue>(node);
    case NodeTypeFormattedText:
        return std::make_unique<CFormattedTextValue>(node);
    case NodeTypeWindowReference:
        return std::make_unique<CWindowReferenceValue>(node);
    // Without the image value's class (a program part that does not link it) the file
    // form is kept.
    case NodeTypeImage:
        // The image type is kept as CKeptXmlValue with its type code.
        return std::make_unique<CKeptXmlValue>(node, type);
    default:
        // Plain nodes and unknown codes get no value object.
        return nullptr;
    }
}

void AppendTabs(std::string& out, int depth)
{
    // A zero or negative depth appends nothing; a depth of 3 appends three tabs.
    if (depth > 0)
        out.append(static_cast<size_t>(depth), '\t');
}

void AppendOpeningTag(std::string& out, const ValueElement& element, const char* typeName)
{
    out += '<';
    out += element.name;
    out += " type=\"";
    out += typeName;
    out += '"';
    // attributes follows the type's closing quote with no separator, so it carries its own leading
    // space; name "x", type "number" and empty attributes give <x type="number">.
    out += element.attributes;
    out += '>';
}

void AppendClosingTag(std::string& out, std::string_view elementName, std::string_view lineEnd)
{
    out += "</";
    out += elementName;
    out += '>';
    // lineEnd is CR LF for the campaign file and LF for exports, as the caller passes it.
    out += lineEnd;
}
