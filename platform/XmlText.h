// Escaping of text that the program writes into hand-written XML, and the character references
// its readers keep as they are.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qv
{
// What the escaper writes so that the program's reader gives it back, beside what it always
// escapes: control characters, bytes from 128 up and " & < > as "&#%u;".
enum XmlEscape : unsigned
{
    kXmlEscapeBytes = 0,
    // For an element's text, which the reader condenses: the spaces it would drop (leading,
    // trailing and all but the first of a run) as "&#32;" too, and a text of white space alone,
    // which it drops however it is written, as a CDATA section.
    kXmlEscapeSpaces = 1,
    // A reference to a character no single byte holds ("&#8364;"), which the program's readers
    // keep as its own characters, goes back as it came, so that any reader reads the file as it
    // read the one it came from. "&#0;" is written with its '&' escaped: a raw one would end the
    // text for a reader that turns it into a byte.
    kXmlKeepWideReferences = 2,
};

// The length of the decimal or hexadecimal character reference ("&#...;") at the start of text,
// 0 when there is none; *value the character it names, held at just past the largest a character
// can be where it is larger.
size_t CharacterReferenceLength(std::string_view text, unsigned long* value);
// The length of the character reference at the start of text that names a character no single
// byte holds ("&#8364;", "&#x2500;", "&#0;"); 0 when it starts with anything else.
size_t WideReferenceLength(std::string_view text);

// The white space an XML reader condenses (TinyXML's, in the C locale).
constexpr std::string_view kXmlWhiteSpace = " \t\n\v\f\r";

// The escaped text handed to add in order, in pieces (characters written as they are, and
// references); false as soon as add returns false. The one escaper of the program's writers.
template <class Add>
bool AddEscapedXmlText(std::string_view text, unsigned escape, Add&& add)
{
    if ((escape & kXmlEscapeSpaces) && !text.empty() && text.find_first_not_of(kXmlWhiteSpace) == std::string_view::npos)
        return add("<![CDATA[") && add(text) && add("]]>");
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        bool escaped = c < 32 || c >= 128 || c == '"' || c == '&' || c == '<' || c == '>';
        if (c == ' ' && (escape & kXmlEscapeSpaces))
            escaped = i == 0 || i + 1 == text.size() || text[i - 1] == ' ';
        if (!escaped)
            continue;
        unsigned long character = 0;
        if (c == '&' && (escape & kXmlKeepWideReferences))
            if (const size_t kept = CharacterReferenceLength(text.substr(i), &character); kept > 0 && character > 0xFF)
            {
                i += kept - 1;
                continue;
            }
        char reference[8];
        const int length = std::snprintf(reference, sizeof reference, "&#%u;", c);
        if (!add(text.substr(from, i - from)) || !add(std::string_view(reference, size_t(length))))
            return false;
        from = i + 1;
    }
    return add(text.substr(from));
}

// Appends the escaped text to out (the fast path of the savers).
void AppendEscapedXmlText(std::string& out, std::string_view text, unsigned escape = kXmlEscapeBytes);
std::string EscapeXmlText(std::string_view text, unsigned escape = kXmlEscapeBytes);
} // namespace qv
