// Escaping of text that the program writes into hand-written XML.
#include "platform/XmlText.h"

#include <cctype>

namespace qv
{
size_t CharacterReferenceLength(std::string_view text, unsigned long* value)
{
    *value = 0;
    // Text not starting with "&#" holds no reference.
    if (text.substr(0, 2) != "&#")
        return 0;
    size_t at = 2;
    // Only a lowercase 'x' marks hexadecimal; "&#X41;" has no digits and gives 0.
    const bool hex = at < text.size() && text[at] == 'x';
    if (hex)
        ++at;
    const size_t digits = at;
    unsigned long character = 0;
    for (; at < text.size(); ++at)
    {
        const auto c = static_cast<unsigned char>(text[at]);
        if (!(hex ? std::isxdigit(c) : std::isdigit(c)))
            break;
        const unsigned digit = std::isdigit(c) ? unsigned(c - '0') : unsigned(std::tolower(c) - 'a' + 10);
        // Once past 0xFFFFFF the value stops growing, so a long run of digits cannot overflow.
        character = character > 0xFFFFFF ? character : character * (hex ? 16 : 10) + digit;
    }
    // No digits, text ending inside the digits, or no ';' after them means no reference.
    if (at == digits || at >= text.size() || text[at] != ';')
        return 0;
    *value = character;
    // The length takes in "&#", the 'x', the digits and ';': "&#8364;" gives 7.
    return at + 1;
}

size_t WideReferenceLength(std::string_view text)
{
    unsigned long character = 0;
    // Zero counts as wide: as a byte it would end the text.
    const size_t length = CharacterReferenceLength(text, &character);
    // The program's text is single bytes and ends at a zero byte.
    return length > 0 && (character == 0 || character > 0xFF) ? length : 0;
}

void AppendEscapedXmlText(std::string& out, std::string_view text, unsigned escape)
{
    // Appending never fails, so the escaper runs to the end.
    AddEscapedXmlText(text, escape,
                      [&out](std::string_view piece)
                      {
                          out.append(piece);
                          return true;
                      });
}

std::string EscapeXmlText(std::string_view text, unsigned escape)
{
    std::string out;
    out.reserve(text.size() + 16);
    AppendEscapedXmlText(out, text, escape);
    return out;
}
} // namespace qv
