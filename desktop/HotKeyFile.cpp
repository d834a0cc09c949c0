// Writing and reading the hot key file.
#include "desktop/HotKeyFile.h"

#include "database/DataNode.h"
#include "desktop/DragDropToken.h"
#include "platform/XmlText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void Tabs(std::string& out, int depth)
{
    // Each level of depth indents by one tab.
    out.append(size_t(depth), '\t');
}

// One text element on a line of its own; nothing for an empty text.
void TextLine(std::string& out, int depth, const char* name, const std::string& text)
{
    if (text.empty())
        return;
    Tabs(out, depth);
    out += std::string("<") + name + ">";
    qv::AppendEscapedXmlText(out, text, qv::kXmlEscapeSpaces);
    out += std::string("</") + name + ">\n";
}

// The slot's data of the layer the root has selected, at the layer's own slot.
void WriteSlot(std::string& out, const CDragDropToken& root, int slot, int depth)
{
    // The children are collected first, so a slot with no data is written as a self-closing
    // element.
    std::string inner;
    const float number = root.GetNumberData(true);
    // A number of 0 is left out of the file.
    if (number != 0.0f)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(number));
        TextLine(inner, depth + 1, "number", text);
    }
    if (const std::string* text = root.GetStringData())
        TextLine(inner, depth + 1, "string", *text);
    if (const auto* shortcut = root.GetShortcutData(); shortcut && !shortcut->first.empty())
    {
        Tabs(inner, depth + 1);
        inner += "<shortcut>\n";
        TextLine(inner, depth + 2, "class", shortcut->first);
        TextLine(inner, depth + 2, "datasource", shortcut->second);
        Tabs(inner, depth + 1);
        inner += "</shortcut>\n";
    }
    if (const std::string* token = root.GetTokenPrototypeName())
        TextLine(inner, depth + 1, "token", *token);
    if (const std::vector<std::string>& dice = root.GetDieList(); !dice.empty())
    {
        Tabs(inner, depth + 1);
        inner += "<dice>\n";
        for (const std::string& die : dice)
            TextLine(inner, depth + 2, "die", die);
        Tabs(inner, depth + 1);
        inner += "</dice>\n";
    }
    Tabs(out, depth);
    out += "<slot number=\"" + std::to_string(slot) + "\"";
    if (inner.empty())
    {
        out += " />\n";
        return;
    }
    out += ">\n" + inner;
    Tabs(out, depth);
    out += "</slot>\n";
}

void WriteKey(std::string& out, CDragDropToken& root, int key)
{
    // Keys sit at depth 2 inside their bank, and their elements at depth 3.
    out += "\t\t<key number=\"" + std::to_string(key) + "\">\n";
    TextLine(out, 3, "description", root.GetDescription());
    TextLine(out, 3, "icon", root.GetIconName());
    TextLine(out, 3, "dbref", root.GetDatabaseNodePath());
    // The selected layer is saved and restored at the end, so writing does not change which layer
    // the payload has selected.
    CDragDropToken* const current = root.Current();
    int depth = 3;
    // Each layer reached through Next() opens a data element one tab deeper, nested inside the
    // previous one. With two layers, data elements open at depths 3 and 4, depth ends at 5, and
    // the closing loop closes depths 4 and then 3.
    for (CDragDropToken* layer = &root; layer; layer = layer->Next(), ++depth)
    {
        root.SelectLayer(*layer);
        // Each layer's own slot selection is restored after its slots are written.
        const int kept = layer->GetSlot();
        Tabs(out, depth);
        out += "<data>\n";
        TextLine(out, depth + 1, "type", layer->GetType());
        // Slots are written in order until the count or the first slot SetSlot refuses.
        for (int slot = 0; slot < layer->GetSlotCount() && layer->SetSlot(slot); ++slot)
            WriteSlot(out, root, slot, depth + 1);
        layer->SetSlot(kept);
    }
    while (--depth >= 3)
    {
        Tabs(out, depth);
        out += "</data>\n";
    }
    root.SelectLayer(*current);
    out += "\t\t</key>\n";
}

const char* Text(CDataNode* node)
{
    // A missing node or text reads as an empty string.
    const char* text = node ? node->GetText() : nullptr;
    return text ? text : "";
}

// A number attribute read whole; false for a missing or malformed one.
bool NumberAttribute(CDataNode& element, int& value)
{
    const char* text = element.GetAttribute("number");
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // The whole text must be digits within 0 to 1000000: "12a", "-1" and "" are rejected. The
    // callers check the bank and key ranges.
    if (*end || number < 0 || number > 1000000)
        return false;
    value = int(number);
    return true;
}

void ReadSlot(CDragDropToken& root, CDataNode& slot)
{
    // Unknown child elements are skipped, and dice are added in file order.
    for (CDataNode* child : slot.Children())
    {
        const std::string name = child->GetName();
        if (name == "number")
            root.SetNumberData(float(std::strtod(Text(child), nullptr)));
        else if (name == "string")
            root.SetStringData(Text(child));
        else if (name == "token")
        {
            // A module's token picture is loaded when a key first names it; the key holds it.
            root.SetTokenPrototype(std::string(Text(child)));
        }
        else if (name == "shortcut")
            root.SetShortcutData(Text(child->FindChild("class")), Text(child->FindChild("datasource")));
        else if (name == "dice")
            for (CDataNode* die : child->Children())
                if (std::strcmp(die->GetName(), "die") == 0)
                    root.AddDie(Text(die));
    }
}

std::unique_ptr<CDragDropToken> ReadKey(CDataNode& key)
{
    auto root = std::make_unique<CDragDropToken>();
    root->SetDescription(Text(key.FindChild("description")));
    if (CDataNode* icon = key.FindChild("icon"))
        root->SetIcon(Text(icon));
    root->SetDatabaseNodePath(Text(key.FindChild("dbref")));
    CDragDropToken* layer = nullptr;
    // Each nested data element is one layer, mirroring WriteKey. The first one fills the root, and
    // every deeper one fills a new base layer made from the layer before.
    for (CDataNode* data = key.FindChild("data"); data; data = data->FindChild("data"))
    {
        layer = layer ? layer->CreateBaseData() : root.get();
        root->SelectLayer(*layer);
        if (CDataNode* type = data->FindChild("type"))
            layer->SetType(Text(type));
        for (CDataNode* slot : data->Children())
        {
            int number = 0;
            // A child is skipped when it is not a slot, its number is bad, or the layer refuses
            // that slot.
            if (std::strcmp(slot->GetName(), "slot") != 0 || !NumberAttribute(*slot, number) ||
                !layer->SetSlot(number))
                continue;
            ReadSlot(*root, *slot);
        }
        // Each layer is left at slot 0 once its slots are read.
        layer->SetSlot(0);
    }
    root->ResetType();
    return root;
}
} // namespace

std::string WriteHotKeyFile(const HotKeySlots& slots)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<hotkeys version=\"2.2\">\n";
    for (int bank = 0; bank < HotKeyLayout::kBanks; ++bank)
    {
        std::string keys;
        for (int key = 0; key < HotKeyLayout::kKeys; ++key)
            if (const auto& payload = slots[size_t(HotKeyLayout::Slot(bank, key))])
                WriteKey(keys, *payload, key);
        out += "\t<bank number=\"" + std::to_string(bank) + "\"";
        // Every bank is written, and a bank without keys is written as a self-closing element.
        out += keys.empty() ? " />\n" : ">\n" + keys + "\t</bank>\n";
    }
    out += "</hotkeys>\n";
    return out;
}

void ReadHotKeyFile(CDataNode& root, HotKeySlots& slots)
{
    // Every slot is emptied first, so banks and keys missing from the file stay empty.
    for (auto& slot : slots)
        slot.reset();
    for (CDataNode* bank : root.Children())
    {
        int bankNumber = 0;
        // NumberAttribute has already rejected negative numbers, so only the upper bound is
        // checked here.
        if (std::strcmp(bank->GetName(), "bank") != 0 || !NumberAttribute(*bank, bankNumber) ||
            bankNumber >= HotKeyLayout::kBanks)
            continue;
        for (CDataNode* key : bank->Children())
        {
            int keyNumber = 0;
            if (std::strcmp(key->GetName(), "key") != 0 || !NumberAttribute(*key, keyNumber) ||
                keyNumber >= HotKeyLayout::kKeys)
                continue;
            // A repeated key number replaces the earlier one: two keys numbered 3 in bank 1 both
            // go to slot 15, and the second is kept.
            slots[size_t(HotKeyLayout::Slot(bankNumber, keyNumber))] = ReadKey(*key);
        }
    }
}
