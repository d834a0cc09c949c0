// The naming rules of database nodes: child keys, the names that can be created, and the
// element name a node is written under.
#pragma once

#include <string>
#include <string_view>

namespace NodeName
{
// Longest key a node may have (the program's 256-byte name buffers).
constexpr size_t kMaxLength = 255;

// A name whose first character is a digit is kept under "id-" and the name.
inline bool NeedsIdPrefix(std::string_view name)
{
    return !name.empty() && name[0] >= '0' && name[0] <= '9';
}
std::string MakeKey(std::string_view name);

// True when a key can be created: 1 to kMaxLength bytes, no control character, and the
// element name written for it (spaces as '_') is a name the XML reader accepts: it starts
// with a letter, '_' or a byte from 128 up and goes on with those, digits, '-', '.' and ':'.
bool IsValidKey(std::string_view key);
// The key with every character the rule above refuses turned into '_' (names from old files
// that were stored in attributes); "" when nothing usable is left.
std::string Sanitize(std::string_view name);
// Appends the element name of a key: every space becomes '_'.
void AppendElementName(std::string& out, std::string_view key);
} // namespace NodeName
