// The string value of a database node.
#include "database/StringValue.h"

#include "database/DataNode.h"
#include "net/NetMessage.h"
#include "platform/XmlText.h"

#include <cstdio>
#include <cstring>

namespace
{
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "#" and two characters read as a hexadecimal number (reading stops at the first
// non-digit); a byte 0 ends the text. A "#" with fewer than two characters after it stays.
void DecodeOldForm(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '#' || i + 2 >= text.size())
        {
            out += text[i];
            continue;
        }
        int high = HexDigit(text[i + 1]);
        int value = 0;
        if (high >= 0)
        {
            value = high;
            int low = HexDigit(text[i + 2]);
            if (low >= 0)
                value = value * 16 + low;
        }
        if (value == 0)
            break;
        out += static_cast<char>(value);
        i += 2;
    }
    text.swap(out);
}

void DecodeNewForm(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c != '\\')
        {
            out += c;
            continue;
        }
        if (i + 1 >= text.size())
            break; // a backslash at the end is dropped
        char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    text.swap(out);
}
} // namespace

void CStringValue::SetText(const char* text)
{
    if (!text)
        m_text.clear();
    else
        m_text.assign(text);
}

void CStringValue::SetTextUnescaped(const char* text, bool oldForm)
{
    SetText(text);
    if (oldForm)
        DecodeOldForm(m_text);
    else
        DecodeNewForm(m_text);
}

bool CStringValue::UsesOldEscapes(int version)
{
    if (version < 0)
        return false;
    return version / 1000 <= 1 && version % 1000 <= 3;
}

void CStringValue::SetTextFromFile(const char* text, int version)
{
    SetTextUnescaped(text, UsesOldEscapes(version));
}

void CStringValue::ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version)
{
    (void)import;
    const char* text = nullptr;
    if (version < 2000)
        text = element.GetAttribute("value");
    if (!text)
        text = element.GetText();
    SetTextFromFile(text, version);
}

bool CStringValue::AppendValuePart(CNetMessage& message) const
{
    message.WriteStdString(m_text);
    return true;
}

void CStringValue::ApplyPayload(const uint8_t* data, size_t size)
{
    if (!data)
    {
        m_text.clear();
        return;
    }
    const void* end = std::memchr(data, 0, size);
    size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : size;
    m_text.assign(reinterpret_cast<const char*>(data), length);
}

void CStringValue::AppendEscaped(std::string& out, std::string_view text)
{
    // The string's own escapes first, then the XML ones. The XML reader drops a text made only
    // of white space, even written as references: a backslash in front of the first character
    // keeps it (the reader's "\c" gives c).
    const bool onlyWhiteSpace = !text.empty() && text.find_first_not_of(" \t\v\f") == std::string_view::npos;
    std::string backslashed;
    if (onlyWhiteSpace || text.find_first_of("\\\n\r") != std::string_view::npos)
    {
        backslashed.reserve(text.size() + 8);
        if (onlyWhiteSpace)
            backslashed += '\\';
        for (char c : text)
            backslashed += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : std::string_view(&c, 1);
        text = backslashed;
    }
    qv::AppendEscapedXmlText(out, text, qv::kXmlEscapeSpaces | qv::kXmlKeepWideReferences);
}

void CStringValue::WriteElement(std::string& out, const ValueElement& element, int depth,
                                std::string_view lineEnd) const
{
    if (m_text.empty())
        return;
    AppendTabs(out, depth);
    AppendOpeningTag(out, element, "string");
    AppendEscaped(out, m_text);
    AppendClosingTag(out, element.name, lineEnd);
}
