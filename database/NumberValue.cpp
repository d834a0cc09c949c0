// The number value of a database node.
#include "database/NumberValue.h"

#include "database/DataNode.h"
#include "net/NetMessage.h"

#include <charconv>
#include <cstring>

// Files older than version 2000 may hold the number in a "value" attribute; when that attribute is
// missing, or for any later version, the element's text is read instead.
void CNumberValue::ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version)
{
    (void)import;
    const char* text = nullptr;
    if (version < 2000)
        text = element.GetAttribute("value");
    if (!text)
        text = element.GetText();
    m_value = ParseText(text);
}

bool CNumberValue::AppendValuePart(CNetMessage& message) const
{
    message.WriteFloat(m_value);
    return true;
}

// A payload shorter than 4 bytes leaves the value unchanged. The bytes are taken least significant
// first and their bits copied into the float, so the host's byte order does not matter: 00 00 20
// 40 gives bits 0x40200000, which is 2.5.
void CNumberValue::ApplyPayload(const uint8_t* data, size_t size)
{
    if (!data || size < 4)
        return;
    uint32_t bits = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                    static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    std::memcpy(&m_value, &bits, sizeof m_value);
}

void CNumberValue::WriteElement(std::string& out, const ValueElement& element, int depth,
                                std::string_view lineEnd) const
{
    AppendTabs(out, depth);
    AppendOpeningTag(out, element, "number");
    AppendText(out, m_value);
    AppendClosingTag(out, element.name, lineEnd);
}

float CNumberValue::ParseText(const char* text)
{
    if (!text)
        return 0.0f;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
        ++p;
    // The sign is consumed here because from_chars is then given the text after it, and it does
    // not take a leading '+'.
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char* start = p;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    bool digits = false;
    while (isDigit(*p))
        ++p, digits = true;
    if (*p == '.')
    {
        ++p;
        while (isDigit(*p))
            ++p, digits = true;
    }
    if (!digits)
        return 0.0f;
    // The exponent is taken only when digits follow it: "1e" and "1e+" read as 1.
    if (*p == 'e' || *p == 'E')
    {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (isDigit(*q))
        {
            while (isDigit(*q))
                ++q;
            p = q;
        }
    }
    float value = 0.0f;
    auto result = std::from_chars(start, p, value, std::chars_format::general);
    // The sign is already stripped, so a '-' between start and p can only be in the exponent:
    // "1e-400" reads as 0 and "1e400" as the largest float, even when the double cannot hold them.
    if (result.ec == std::errc::result_out_of_range)
    {
        // Beyond the range of a float: tiny magnitudes read as 0, huge ones as the largest float.
        double wide = 0.0;
        auto wideResult = std::from_chars(start, p, wide, std::chars_format::general);
        bool huge = wideResult.ec == std::errc() ? wide > 1.0 : std::memchr(start, '-', p - start) == nullptr;
        value = huge ? 3.40282347e+38f : 0.0f;
    }
    else if (result.ec != std::errc())
        value = 0.0f;
    return negative ? -value : value;
}

void CNumberValue::AppendText(std::string& out, float value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
    out.append(buffer, result.ptr);
}
