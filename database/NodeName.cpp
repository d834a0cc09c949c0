// The naming rules of database nodes.
#include "database/NodeName.h"

namespace
{
// Space counts as a letter here because AppendElementName turns it into '_' in the element name;
// every byte from 128 up passes unchecked.
bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ' ' || c >= 128;
}

bool IsNameCharacter(unsigned char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}
} // namespace

namespace NodeName
{
std::string MakeKey(std::string_view name)
{
    std::string key;
    // A leading digit gets the prefix: "3rd" becomes "id-3rd". The reserve makes room for the
    // prefix and the name at once.
    if (NeedsIdPrefix(name))
    {
        key.reserve(name.size() + 3);
        key = "id-";
    }
    key += name;
    return key;
}

bool IsValidKey(std::string_view key)
{
    if (key.empty() || key.size() > kMaxLength)
        return false;
    if (!IsLetter(static_cast<unsigned char>(key[0])))
        return false;
    for (char c : key)
        if (!IsNameCharacter(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string Sanitize(std::string_view name)
{
    // The prefix is added before cutting and scanning, so "9a\n" becomes "id-9a_" rather than
    // having its digit replaced, and a long name loses its tail to the prefix.
    std::string key = MakeKey(name);
    if (key.size() > kMaxLength)
        key.resize(kMaxLength);
    for (size_t i = 0; i < key.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(key[i]);
        if (i == 0 ? !IsLetter(c) : !IsNameCharacter(c))
            key[i] = '_';
    }
    return key;
}

void AppendElementName(std::string& out, std::string_view key)
{
    // Only the appended part is scanned, so spaces already in out are left alone.
    size_t start = out.size();
    out += key;
    for (size_t i = start; i < out.size(); ++i)
        if (out[i] == ' ')
            out[i] = '_';
}
} // namespace NodeName
