// How window definitions read values out of XML text: cut to a field, C-library integers.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace qv::xmlvalues
{
// The text cut to at most max characters; "" for none.
inline std::string Cut(const char* text, size_t max)
{
    if (!text)
        return std::string();
    std::string value(text);
    if (value.size() > max)
        value.resize(max);
    return value;
}

// Leading decimal digits (with an optional sign) as an int, 0 when there are none; values
// past the range of int are held at its ends.
inline int ReadInt(const char* text)
{
    if (!text)
        return 0;
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Up to count comma-separated decimal numbers, read as sscanf reads "%lld,%lld,...": blanks
// before a number are skipped, a missing number or a separator other than a comma ends the
// reading, values past the range of long long are held at its ends, and the values not read
// keep what they held. Answers how many were read. (Every control's bounds are read this way:
// sscanf costs more than the rest of reading a control.)
inline int ReadLongList(const char* text, long long* values, int count)
{
    int read = 0;
    const char* at = text;
    while (at && read < count)
    {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(at, &end, 10);
        if (end == at)
            break;
        values[read++] = value;
        if (*end != ',')
            break;
        at = end + 1;
    }
    return read;
}
} // namespace qv::xmlvalues
