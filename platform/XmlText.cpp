// Escaping of text that the program writes into hand-written XML.
#include "platform/XmlText.h"

#include <cstdio>

namespace qv
{
void AppendEscapedXmlText(std::string& out, std::string_view text, bool keepSpaces)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool escape = c < 32 || c >= 128 || c == '"' || c == '&' || c == '<' || c == '>';
        if (!escape && c == ' ' && keepSpaces)
            escape = i == 0 || i + 1 == text.size() || text[i - 1] == ' ';
        if (escape)
        {
            char buffer[8];
            int n = snprintf(buffer, sizeof buffer, "&#%u;", c);
            out.append(buffer, static_cast<size_t>(n));
        }
        else
            out += static_cast<char>(c);
    }
}

std::string EscapeXmlText(std::string_view text, bool keepSpaces)
{
    std::string out;
    out.reserve(text.size() + 16);
    AppendEscapedXmlText(out, text, keepSpaces);
    return out;
}
} // namespace qv
