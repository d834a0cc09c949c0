// Copying one field of a record into another, by value type.
#include "windows/RecordFieldCopy.h"

#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "database/DiceValue.h"
#include "database/FormattedTextValue.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "database/TokenValue.h"
#include "database/WindowReferenceValue.h"

#include <cstdio>
#include <memory>

namespace
{
// The formatted text is copied by a text round trip: the source's serialized content is wrapped in
// a root element, parsed, and read into the target.
void CopyFormattedText(CFormattedTextValue& target, const CFormattedTextValue& source, bool created)
{
    // FreeTree is called on a target that was just created, before it reads the copy.
    if (created)
        target.FreeTree();
    char version[16];
    std::snprintf(version, sizeof version, "%u.%02u", 2u, 2u);
    std::string xml = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"";
    xml += version;
    xml += "\">";
    xml += source.SerializeContent();
    xml += "</root>";
    // The parsed document is owned here and freed on return. If parsing fails, the target is left
    // without the copy and without a change notice.
    std::unique_ptr<CDataNode> document(ParseXmlText(xml.c_str(), "copy", nullptr));
    CDataNode* root = document.get();
    if (!root)
        return;
    target.ReadFromElement(*root, nullptr);
    target.NotifyChanged(false);
}
} // namespace

void CopyRecordField(CDataBaseNode& target, CDataBaseNode& source, const std::string& name)
{
    CDataBaseNode* from = source.GetChild(name);
    if (!from)
        return;
    CDataBaseNode* to = target.GetChild(name);
    // Whether the field was created here is recorded for the formatted-text copy.
    const bool created = to == nullptr;
    if (!to)
    {
        const CNodeCategory& category = target.GetNewChildCategory();
        // A missing target field is made with the source's type, in the target's new-child
        // category.
        to = target.CreateChild(name, from->GetType(), &category, 0, false);
    }
    // Nothing is copied if creation failed or if an existing target field has another type. That
    // field is kept as it is.
    if (!to || to->GetType() != from->GetType())
        return;
    switch (from->GetType())
    {
    case NodeTypeNumber:
        to->GetValueAs<CNumberValue>()->Set(from->GetValueAs<CNumberValue>()->Get());
        to->GetValue()->NotifyChanged(false);
        break;
    case NodeTypeString:
        // A source string with no text leaves the target untouched and sends no notice.
        if (const char* text = from->GetValueAs<CStringValue>()->GetText())
        {
            to->GetValueAs<CStringValue>()->SetText(text);
            to->GetValue()->NotifyChanged(false);
        }
        break;
    case NodeTypeFormattedText:
        CopyFormattedText(*to->GetValueAs<CFormattedTextValue>(), *from->GetValueAs<CFormattedTextValue>(),
                          created);
        break;
    case NodeTypeDice:
    {
        auto* dice = to->GetValueAs<CDiceValue>();
        // The source's dice are taken as a copy before the target is cleared; the target is then
        // rebuilt die by die in the same order.
        const std::vector<std::string> list = from->GetValueAs<CDiceValue>()->Dice();
        dice->Clear();
        for (const std::string& die : list)
            dice->AddDie(die);
        dice->NotifyChanged(false);
        break;
    }
    case NodeTypeToken:
        to->GetValueAs<CTokenValue>()->SetPrototypeName(
            from->GetValueAs<CTokenValue>()->GetPrototypeName().c_str());
        to->GetValue()->NotifyChanged(false);
        break;
    case NodeTypeWindowReference:
    {
        const auto* link = from->GetValueAs<CWindowReferenceValue>();
        // A link with both class and record name empty is not copied. The target keeps its own
        // link, and this branch sends no change notice.
        if (!link->GetClass().empty() || !link->GetRecordName().empty())
            to->GetValueAs<CWindowReferenceValue>()->Set(link->GetClass(), link->GetRecordName());
        break;
    }
    // Fields of other types are created when missing, but get no value copied.
    default:
        break;
    }
}
