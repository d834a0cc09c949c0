// The dice value of a database node.
#include "database/DiceValue.h"

#include "database/DataNode.h"
#include "database/DieShapeNames.h"
#include "net/NetMessage.h"
#include "platform/XmlText.h"

#include <cstring>

namespace
{
constexpr size_t kMaxDieNameLength = 255;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
} // namespace

void CDiceValue::AddDie(std::string_view name)
{
    if (name.size() <= kMaxDieNameLength && DieShapeNames::IsKnown(name))
        m_dice.emplace_back(name);
}

void CDiceValue::ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version)
{
    (void)import;
    (void)version;
    m_dice.clear();
    std::string_view text = element.GetText() ? element.GetText() : "";
    // Names are separated by a run of blanks holding at most one comma; a second comma in a
    // run ends an (empty) name, which is dropped.
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        if (i >= text.size())
            break;
        if (text[i] == ',')
        {
            ++i; // a comma right after a separator makes an empty name
            continue;
        }
        size_t start = i;
        while (i < text.size() && !IsBlank(text[i]) && text[i] != ',')
            ++i;
        AddDie(text.substr(start, i - start));
        // The separator: blanks, at most one comma, blanks.
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        if (i < text.size() && text[i] == ',')
            ++i;
    }
}

bool CDiceValue::AppendValuePart(CNetMessage& message) const
{
    message.WriteInt(static_cast<int32_t>(m_dice.size()));
    for (const std::string& die : m_dice)
        message.WriteStdString(die);
    return true;
}

void CDiceValue::ApplyPayload(const uint8_t* data, size_t size)
{
    m_dice.clear();
    if (!data || size < 4)
        return;
    uint32_t count = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                     static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    size_t position = 4;
    for (uint32_t n = 0; n < count && position < size; ++n)
    {
        const void* end = std::memchr(data + position, 0, size - position);
        if (!end)
            break;
        size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (data + position));
        AddDie(std::string_view(reinterpret_cast<const char*>(data + position), length));
        position += length + 1;
    }
}

void CDiceValue::WriteElement(std::string& out, const ValueElement& element, int depth,
                              std::string_view lineEnd) const
{
    AppendTabs(out, depth);
    AppendOpeningTag(out, element, "dice");
    bool first = true;
    for (const std::string& die : m_dice)
    {
        if (die.empty())
            continue;
        if (!first)
            out += ',';
        first = false;
        // Die names come from the ruleset: escaped so that no name can break the file.
        qv::AppendEscapedXmlText(out, die);
    }
    AppendClosingTag(out, element.name, lineEnd);
}
