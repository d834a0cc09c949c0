// Reading colours from ruleset XML.
#include "render/ParseColor.h"

#include <cctype>

namespace
{
// Skips leading whitespace and one optional '#' or "0x"/"0X" prefix, then takes hex digits up to
// the first other character; digits lets callers tell text with no digits from a written zero, and
// digits past the eighth shift the earliest ones out of the value.
uint32_t ReadHexColor(const char* text, int* digits)
{
    *digits = 0;
    if (!text)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '#')
        ++text;
    else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    uint32_t value = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*text)); ++text, ++*digits)
    {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
        value = (value << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}
} // namespace

uint32_t ParseHexColor(const char* text)
{
    int digits;
    return ReadHexColor(text, &digits);
}

uint32_t ParseOpaqueColor(const char* text)
{
    int digits;
    uint32_t value = ReadHexColor(text, &digits);
    if (digits == 0)
        return 0;
    // Fewer than eight digits get opaque alpha: "#336699" gives 0xFF336699, while "80336699" keeps
    // its alpha 0x80.
    return digits >= 8 ? value : 0xFF000000u | (value & 0x00FFFFFFu);
}

uint32_t SwapRedBlue(uint32_t colour)
{
    // Alpha and green stay; the low byte and bits 16-23 trade places, so 0x11223344 becomes
    // 0x11443322.
    return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}

uint32_t ParseColor(const char* text)
{
    return SwapRedBlue(ParseHexColor(text));
}
