// The token value of a database node.
#include "database/TokenValue.h"

#include "database/DataBaseExportRecord.h"
#include "database/DataNode.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"

#include <cstring>

namespace
{
// Both hooks start empty, so until they are installed nothing binds and no name is refused.
TokenPrototypeBinding& Binding()
{
    static TokenPrototypeBinding binding;
    return binding;
}

PlayerTokenPictureRule& PlayerRule()
{
    static PlayerTokenPictureRule rule = nullptr;
    return rule;
}

// The name runs to the first zero byte or to the end of the data, whichever comes first; "a\0b"
// with size 3 gives "a".
std::string NameIn(const uint8_t* data, size_t size)
{
    const void* end = std::memchr(data, 0, size);
    size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data) : size;
    return std::string(reinterpret_cast<const char*>(data), length);
}
} // namespace

void SetPlayerTokenPictureRule(PlayerTokenPictureRule rule)
{
    PlayerRule() = rule;
}

void SetTokenPrototypeBinding(TokenPrototypeBinding binding)
{
    Binding() = binding;
}

CTokenValue::~CTokenValue()
{
    Unbind();
}

// The member is cleared before release is called, so the value never points at a prototype it has
// let go. With no release hook, the pointer is only forgotten.
void CTokenValue::Unbind()
{
    CTokenPrototype* held = m_prototype;
    m_prototype = nullptr;
    if (held && Binding().release)
        Binding().release(held);
}

// The new prototype is acquired before the old one is released, so rebinding to the same name
// never drops its last reference in between.
void CTokenValue::Rebind(bool withModules)
{
    CTokenPrototype* next = Binding().acquire ? Binding().acquire(m_name, withModules) : nullptr;
    Unbind();
    m_prototype = next;
}

void CTokenValue::BeginUse()
{
    // Only the first use binds, and it reads modules; later uses only count.
    if (m_useCount < 1)
        Rebind(true);
    ++m_useCount;
}

void CTokenValue::EndUse()
{
    // The count is clamped to zero, so an unmatched EndUse cannot drive it negative, and the next
    // BeginUse binds again.
    if (--m_useCount <= 0)
    {
        m_useCount = 0;
        Unbind();
    }
}

void CTokenValue::SetPrototypeName(const char* name)
{
    if (!name)
    {
        m_name.clear();
        Unbind();
        return;
    }
    m_name.assign(name);
    // Only a value in use rebinds now, and without modules; an unused value binds at its next
    // BeginUse.
    if (m_useCount > 0)
        Rebind(false);
}

void CTokenValue::ExportXml(std::string& out, std::string_view elementName, int depth,
                            IDataBaseExportRecord* record) const
{
    std::string_view name = m_name;
    // With a record, "tokens/orc.png" is written as "tokens/" + what AddTokenName returns + "@" +
    // the module name; "orc.png@mod" or "images/x.png" are written unchanged.
    bool rewrite = record && name.find('@') == std::string_view::npos &&
                   (name.starts_with("tokens/") || name.starts_with("campaign/"));
    if (!rewrite)
    {
        WriteNamed(out, ValueElement{elementName, {}}, depth, "\n", name);
        return;
    }
    std::string exported = "tokens/";
    exported += record->AddTokenName(m_name);
    exported += '@';
    exported += record->GetModuleName();
    WriteNamed(out, ValueElement{elementName, {}}, depth, "\n", exported);
}

void CTokenValue::ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version)
{
    (void)import;
    (void)version;
    SetPrototypeName(element.GetText());
}

bool CTokenValue::AppendValuePart(CNetMessage& message) const
{
    message.WriteStdString(m_name);
    return true;
}

void CTokenValue::ApplyPayload(const uint8_t* data, size_t size)
{
    if (!data)
    {
        SetPrototypeName(nullptr);
        return;
    }
    SetPrototypeName(NameIn(data, size).c_str());
}

bool CTokenValue::ApplyPayloadFrom(const CNetUser* sender, const uint8_t* data, size_t size)
{
    if (sender && data && PlayerRule())
    {
        const std::string name = NameIn(data, size);
        if (!name.empty())
            if (const char* why = PlayerRule()(name, sender))
            {
                // The name is cut to 200 bytes and escaped before it reaches the log.
                std::string shown = qv::EscapeXmlText(name.substr(0, 200));
                LogConsoleFormat(LogNetwork, LogWarning, "Refused the token picture \"%s\" from '%s': %s",
                                 shown.c_str(), sender->GetName().c_str(), why);
                return false;
            }
    }
    // Also reached with no sender, no data or no rule installed; then nothing is checked.
    ApplyPayload(data, size);
    return true;
}

void CTokenValue::WriteElement(std::string& out, const ValueElement& element, int depth,
                               std::string_view lineEnd) const
{
    WriteNamed(out, element, depth, lineEnd, m_name);
}

// Shared by ExportXml and WriteElement, so the written name may differ from the stored one.
void CTokenValue::WriteNamed(std::string& out, const ValueElement& element, int depth,
                             std::string_view lineEnd, std::string_view name) const
{
    AppendTabs(out, depth);
    AppendOpeningTag(out, element, "token");
    // Picture names come from users and modules: escaped so that they read back unchanged.
    qv::AppendEscapedXmlText(out, name, qv::kXmlEscapeSpaces);
    AppendClosingTag(out, element.name, lineEnd);
}
