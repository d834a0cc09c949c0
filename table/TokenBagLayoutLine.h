// One line of the token bag's layout text: "name:path:x:y" for a token, ":path:x:y" for a bag,
// the position left out for an entry that has no place yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct TokenBagLayoutLine
{
    // A line holds at most this many characters, a name or path at most kMaxField.
    static constexpr size_t kMaxLine = 1023;
    static constexpr size_t kMaxField = 263;

    std::string name; // empty for a bag
    std::string path;
    std::optional<std::pair<int, int>> place;

    // A line as the program writes it, leading blanks and tabs and a trailing carriage return
    // allowed; the position is read as "%d:%d" reads it (blanks before each number, a sign,
    // anything after the second). Nothing for a line that cannot be read: too long, without a
    // ':', with control characters, too long a field, neither name nor path, or a position
    // that is no pair of numbers.
    static std::optional<TokenBagLayoutLine> Read(std::string_view line);
    // The line with its line feed.
    std::string Write() const;
    // Whether a name or path can be kept on a line as it is.
    static bool Fits(const std::string& field);
};
