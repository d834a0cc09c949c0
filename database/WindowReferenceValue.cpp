// The window reference value: file form, DATAR value part and its checks.
#include "database/WindowReferenceValue.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataNode.h"
#include "net/NetMessage.h"
#include "platform/XmlText.h"

#include <cctype>
#include <cstring>

void CWindowReferenceValue::Set(std::string_view windowClass, std::string_view recordName)
{
    m_class.assign(windowClass);
    m_recordName.assign(recordName);
    // Both fields are assigned before the node is told, so the notification sees the new pair
    // together.
    NotifyChanged(false);
}

void CWindowReferenceValue::ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int)
{
    // A missing class keeps the one there is.
    if (CDataNode* windowClass = element.FindChild("class"))
    {
        const char* text = windowClass->GetText();
        m_class = text ? text : "";
    }
    // A missing `recordname` also keeps the current one, and then no module is appended.
    CDataNode* record = element.FindChild("recordname");
    if (!record)
        return;
    const char* name = record->GetText();
    // Read from module "mod", "npc.goblin" becomes "npc.goblin@mod"; ".local" and "x@other" stay
    // as they were read.
    m_recordName = name ? name : "";
    // A module's own records are named with the module they came in.
    if (import && !m_recordName.empty() && m_recordName[0] != '.' && m_recordName.find('@') == std::string::npos)
        m_recordName += "@" + import->GetModuleName();
}

bool CWindowReferenceValue::AppendValuePart(CNetMessage& message) const
{
    message.WriteStdString(m_class);
    message.WriteStdString(m_recordName);
    return true;
}

void CWindowReferenceValue::ApplyPayload(const uint8_t* data, size_t size)
{
    // Runs the same checks as a player's value, and the result is discarded. A refused payload
    // leaves both fields as they were.
    ApplyPayloadFrom(nullptr, data, size);
}

bool CWindowReferenceValue::ApplyPayloadFrom(const CNetUser*, const uint8_t* data, size_t size)
{
    if (!data)
        return false;
    // The payload holds two zero-terminated texts back to back, class then record. "note\0rec.a\0"
    // with size 11 gives class "note" and record "rec.a".
    const auto* classEnd = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!classEnd)
        return false;
    const uint8_t* record = classEnd + 1;
    // rest is 0 when the class's zero is the last byte; memchr over zero bytes finds nothing, so
    // that payload is refused.
    const size_t rest = size - size_t(record - data);
    const auto* recordEnd = static_cast<const uint8_t*>(std::memchr(record, 0, rest));
    if (!recordEnd)
        return false;
    std::string_view windowClass(reinterpret_cast<const char*>(data), size_t(classEnd - data));
    std::string_view recordName(reinterpret_cast<const char*>(record), size_t(recordEnd - record));
    if (!IsClassName(windowClass))
        return false;
    // Any byte below 32 in the record name refuses the whole payload. Bytes from 128 up pass,
    // since the test is on the unsigned value.
    for (char c : recordName)
        if (static_cast<unsigned char>(c) < 32)
            return false;
    // Assigned only after every check has passed; unlike Set, this path notifies no change.
    m_class.assign(windowClass);
    m_recordName.assign(recordName);
    return true;
}

bool CWindowReferenceValue::IsClassName(std::string_view name)
{
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("_-.:", c))
            return false;
    return true;
}

void CWindowReferenceValue::WriteElement(std::string& out, const ValueElement& element, int depth,
                                         std::string_view lineEnd) const
{
    AppendTabs(out, depth);
    AppendOpeningTag(out, element, "windowreference");
    out += lineEnd;
    AppendTabs(out, depth + 1);
    out += "<class>";
    // Both texts are escaped with spaces and kept wide references, the same flags a string value's
    // element uses.
    qv::AppendEscapedXmlText(out, m_class, qv::kXmlEscapeSpaces | qv::kXmlKeepWideReferences);
    out += "</class>";
    out += lineEnd;
    AppendTabs(out, depth + 1);
    out += "<recordname>";
    qv::AppendEscapedXmlText(out, m_recordName, qv::kXmlEscapeSpaces | qv::kXmlKeepWideReferences);
    out += "</recordname>";
    out += lineEnd;
    AppendTabs(out, depth);
    AppendClosingTag(out, element.name, lineEnd);
}
