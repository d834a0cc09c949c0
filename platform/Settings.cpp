// The settings store in place of the registry.
#include "platform/Settings.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/XmlText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <tinyxml.h>

namespace qv
{
namespace
{
std::string Lower(std::string text)
{
    // Each char is cast to unsigned char because tolower on a negative char is undefined.
    // Single-byte text has bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string KeyId(const std::string& key)
{
    // Builds the map id: lower case, '\' separators and no trailing separator.
    // "Software/Quorvik/2.0/" and "software\quorvik\2.0" therefore find the same key.
    std::string id = Lower(key);
    std::replace(id.begin(), id.end(), '/', '\\');
    while (!id.empty() && id.back() == '\\')
        id.pop_back();
    return id;
}
} // namespace

const CMemorySettings::Value* CMemorySettings::Find(const std::string& key, const std::string& name) const
{
    // Lookups never create a key. An absent key or name gives nullptr.
    auto it = m_keys.find(KeyId(key));
    if (it == m_keys.end())
        return nullptr;
    std::string wanted = Lower(name);
    for (const Value& value : it->second.values)
        if (Lower(value.name) == wanted)
            return &value;
    return nullptr;
}

CMemorySettings::Value* CMemorySettings::Slot(const std::string& key, const std::string& name)
{
    // operator[] creates the key when missing. The spelling given first is kept as its path, and
    // later spellings in other cases leave it unchanged.
    Key& k = m_keys[KeyId(key)];
    if (k.path.empty())
        k.path = key;
    std::string wanted = Lower(name);
    for (Value& value : k.values)
        if (Lower(value.name) == wanted)
            return &value;
    // A new value keeps the name as given. Later sets that differ only in case reuse this slot.
    k.values.emplace_back();
    k.values.back().name = name;
    return &k.values.back();
}

std::optional<std::string> CMemorySettings::GetString(const std::string& key, const std::string& name) const
{
    const Value* value = Find(key, name);
    // A value stored as a dword does not answer GetString, and GetDword refuses a string, so a
    // type mismatch gives nothing.
    if (!value || value->isDword)
        return std::nullopt;
    return value->text;
}

std::optional<uint32_t> CMemorySettings::GetDword(const std::string& key, const std::string& name) const
{
    const Value* value = Find(key, name);
    if (!value || !value->isDword)
        return std::nullopt;
    return value->number;
}

bool CMemorySettings::SetString(const std::string& key, const std::string& name, const std::string& value)
{
    // An empty key is refused. Only string values are checked against the length limit.
    if (key.empty() || name.size() > kMaxValueName || value.size() > kMaxStringValue)
        return false;
    Value* slot = Slot(key, name);
    slot->isDword = false;
    slot->text = value;
    // The value is already changed in memory. The result reports only whether Changed could store
    // it: always true here, and the file write in CFileSettings.
    return Changed();
}

bool CMemorySettings::SetDword(const std::string& key, const std::string& name, uint32_t value)
{
    if (key.empty() || name.size() > kMaxValueName)
        return false;
    Value* slot = Slot(key, name);
    slot->isDword = true;
    slot->text.clear();
    slot->number = value;
    return Changed();
}

bool CMemorySettings::DeleteValue(const std::string& key, const std::string& name)
{
    auto it = m_keys.find(KeyId(key));
    if (it == m_keys.end())
        return false;
    std::string wanted = Lower(name);
    auto& values = it->second.values;
    auto found = std::find_if(values.begin(), values.end(),
                              [&](const Value& v) { return Lower(v.name) == wanted; });
    if (found == values.end())
        return false;
    values.erase(found);
    return Changed();
}

bool CMemorySettings::DeleteKey(const std::string& key)
{
    std::string id = KeyId(key);
    bool any = false;
    for (auto it = m_keys.begin(); it != m_keys.end();)
    {
        // Comparing against id plus a separator matches keys below id but not siblings. Deleting
        // "a\b" removes "a\b\c" but not "a\bc".
        if (it->first == id || it->first.compare(0, id.size() + 1, id + "\\") == 0)
        {
            it = m_keys.erase(it);
            any = true;
        }
        else
            ++it;
    }
    // Changed runs only when something was erased, so deleting an absent key writes nothing and
    // returns false.
    return any && Changed();
}

std::vector<std::string> CMemorySettings::SubKeys(const std::string& key) const
{
    std::string prefix = KeyId(key) + "\\";
    std::vector<std::string> names;
    for (const auto& [id, k] : m_keys)
    {
        if (id.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The child name is cut from the stored spelling, so it keeps its case. That spelling may
        // use either separator. For example, prefix "software\" (9 chars) and path
        // "Software/Quorvik/2.0" give "Quorvik". Names come in the order of the lower-case ids.
        std::string rest = k.path.substr(std::min(prefix.size(), k.path.size()));
        rest = rest.substr(0, rest.find_first_of("\\/"));
        if (!rest.empty() && std::find(names.begin(), names.end(), rest) == names.end())
            names.push_back(rest);
    }
    return names;
}

std::vector<std::string> CMemorySettings::ValueNames(const std::string& key) const
{
    std::vector<std::string> names;
    auto it = m_keys.find(KeyId(key));
    if (it != m_keys.end())
        for (const Value& value : it->second.values)
            names.push_back(value.name);
    return names;
}

std::string CMemorySettings::ToXml() const
{
    // The declared encoding matches the single-byte text the store holds.
    std::string out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<settings version=\"1.0\">\n";
    for (const auto& [id, key] : m_keys)
    {
        out += "\t<key path=\"" + EscapeXmlText(key.path) + "\">\n";
        for (const Value& value : key.values)
        {
            out += "\t\t<value name=\"" + EscapeXmlText(value.name) + "\" type=\"";
            // Dwords are written as decimal text, which FromXml reads back with strtoul.
            out += value.isDword ? "dword\">" + std::to_string(value.number) : "string\">" + EscapeXmlText(value.text, kXmlEscapeSpaces);
            out += "</value>\n";
        }
        out += "\t</key>\n";
    }
    out += "</settings>\n";
    return out;
}

bool CMemorySettings::FromXml(const std::string& text)
{
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    if (doc.Error() || !doc.RootElement())
        return false;
    // The store is cleared only after the text parsed, so unreadable text leaves the current
    // contents in place.
    m_keys.clear();
    for (TiXmlElement* key = doc.RootElement()->FirstChildElement("key"); key; key = key->NextSiblingElement("key"))
    {
        const char* path = key->Attribute("path");
        if (!path || !*path)
            continue;
        // Two keys whose paths differ only in case merge into one entry, and the later spelling
        // becomes its path.
        Key& k = m_keys[KeyId(path)];
        k.path = path;
        for (TiXmlElement* v = key->FirstChildElement("value"); v; v = v->NextSiblingElement("value"))
        {
            const char* name = v->Attribute("name");
            const char* type = v->Attribute("type");
            Value value;
            value.name = name ? name : "";
            const char* body = v->GetText();
            if (type && std::string(type) == "dword")
            {
                value.isDword = true;
                // A dword with no body reads as 0.
                value.number = static_cast<uint32_t>(std::strtoul(body ? body : "0", nullptr, 10));
            }
            else
                value.text = body ? body : "";
            k.values.push_back(std::move(value));
        }
    }
    return true;
}

CFileSettings::CFileSettings(std::string path) : m_path(std::move(path))
{
    // A missing or unreadable file leaves the store empty. The result of FromXml is not checked,
    // so the next change rewrites the file from what memory holds.
    if (auto text = ReadWholeFile(m_path))
        FromXml(*text);
}

bool CFileSettings::Changed()
{
    // The folder is created first because WriteFileAtomic writes into it. Its own result decides
    // the return value.
    std::string folder = m_path.substr(0, m_path.find_last_of('/'));
    CreateFolders(folder);
    return WriteFileAtomic(m_path, ToXml(), 0600);
}

namespace
{
ISettingsStore* g_store = nullptr;
}

ISettingsStore& Settings()
{
    if (g_store)
        return *g_store;
    // Built on the first call made while no store is installed, reading the file at that moment.
    static CFileSettings file(ConfigFolder() + "settings.xml");
    return file;
}

void SetSettingsStore(ISettingsStore* store) { g_store = store; }
} // namespace qv
