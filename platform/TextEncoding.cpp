// Single-byte text to and from UTF-8.
#include "platform/TextEncoding.h"

namespace qv
{
std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    // The input length is a lower bound for the output length.
    out.reserve(text.size());
    for (unsigned char c : text)
    {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
        {
            // A byte from 0x80 up becomes two bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
            // 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToLatin1(std::string_view text, bool* lost)
{
    bool dropped = false;
    std::string out;
    size_t i = 0;
    while (i < text.size())
    {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t code;
        int extra;
        // The lead byte gives its payload bits and how many continuation bytes follow.
        if (lead < 0x80)
            code = lead, extra = 0;
        else if ((lead & 0xE0) == 0xC0)
            code = lead & 0x1F, extra = 1;
        else if ((lead & 0xF0) == 0xE0)
            code = lead & 0x0F, extra = 2;
        else if ((lead & 0xF8) == 0xF0)
            code = lead & 0x07, extra = 3;
        else
        {
            // Skipped one byte at a time, so each stray byte is dropped alone.
            ++i; // a stray continuation byte
            dropped = true;
            continue;
        }
        ++i;
        bool valid = true;
        // Each continuation byte adds 6 bits; a missing or bad one stops the loop before i moves
        // past it, so that byte is read again as the next lead.
        for (int k = 0; k < extra; ++k, ++i)
        {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            {
                valid = false;
                break;
            }
            code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // An overlong form would smuggle in a byte (a zero ends the text early).
        if (valid && code < 256 && (extra == 0 || code >= 0x80))
            out += static_cast<char>(code);
        else
            dropped = true;
    }
    // Only ever set, never cleared, so the caller starts it at false and it can gather over
    // several calls.
    if (lost && dropped)
        *lost = true;
    return out;
}
} // namespace qv
