// Reading and writing one line of the token bag's layout text.
#include "table/TokenBagLayoutLine.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace
{
// Every byte below 32 counts, the tab included; bytes of 128 and up compare as unsigned, so they
// pass.
bool IsControl(char c)
{
    return static_cast<unsigned char>(c) < 32;
}

// A decimal number as "%d" reads it: blanks first, a sign, digits; the rest is left in text.
// False for no digits or a number beyond an int.
bool ReadDecimal(std::string_view& text, int& value)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // The sign is taken here and from_chars gets the digits alone, so a second sign, as in "+-5",
    // fails at this test.
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return false;
    long long number = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
    // A run of digits beyond long long makes from_chars report an error, so it fails here rather
    // than wrapping.
    if (error != std::errc() || end == text.data() + at)
        return false;
    number = negative ? -number : number;
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(number);
    // Only the blanks, sign and digits are consumed: for "12:7" the text left is ":7".
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}
} // namespace

bool TokenBagLayoutLine::Fits(const std::string& field)
{
    // A ':' would split the field into two when the line is read back, and a control character
    // would make Read refuse the whole line.
    return field.size() <= kMaxField &&
           std::none_of(field.begin(), field.end(), [](char c) { return c == ':' || IsControl(c); });
}

std::optional<TokenBagLayoutLine> TokenBagLayoutLine::Read(std::string_view line)
{
    // Lets text saved with CR LF line ends read the same as LF text.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    // Tabs are let through because they may stand before the numbers of the position.
    if (line.size() > kMaxLine ||
        std::any_of(line.begin(), line.end(), [](char c) { return c != '\t' && IsControl(c); }))
        return std::nullopt;
    const size_t nameEnd = line.find(':');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    TokenBagLayoutLine read;
    read.name = std::string(line.substr(0, nameEnd));
    std::string_view rest = line.substr(nameEnd + 1);
    const size_t pathEnd = rest.find(':');
    // Without a second ':', pathEnd is npos and substr keeps the rest, so "name:path" reads as an
    // entry with no place.
    read.path = std::string(rest.substr(0, pathEnd));
    if (read.name.size() > kMaxField || read.path.size() > kMaxField ||
        (read.name.empty() && read.path.empty()))
        return std::nullopt;
    if (pathEnd == std::string_view::npos)
        return read;
    std::string_view position = rest.substr(pathEnd + 1);
    std::pair<int, int> place;
    // For "a:b:3:4" the position text is "3:4": the first number reads 3 and leaves ":4", whose
    // ':' is dropped next.
    if (!ReadDecimal(position, place.first) || position.empty() || position.front() != ':')
        return std::nullopt;
    position.remove_prefix(1);
    // Anything after the second number, as in "3:4 more", is ignored.
    if (!ReadDecimal(position, place.second))
        return std::nullopt;
    read.place = place;
    return read;
}

std::string TokenBagLayoutLine::Write() const
{
    // Fields are not checked here; WriteBag tests them with Fits first, so that Read gives the
    // same line back.
    std::string line = name + ":" + path;
    if (place)
        line += ":" + std::to_string(place->first) + ":" + std::to_string(place->second);
    return line + "\n";
}
