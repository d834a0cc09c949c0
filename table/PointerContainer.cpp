// The pointers of one picture, their messages and their <pointers> element.
#include "table/PointerContainer.h"

#include "database/DataNode.h"
#include "net/IdentityManager.h"
#include "net/NetMessage.h"
#include "platform/XmlText.h"
#include "table/PointerColours.h"
#include "table/PointerInstance.h"
#include "table/PointerInterface.h"
#include "table/TableNetwork.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Allocated once and never deleted, so the list stays valid for any container destroyed while the
// program shuts down.
std::vector<CPointerContainer*>& Containers()
{
    static auto* containers = new std::vector<CPointerContainer*>();
    return *containers;
}

// A zero or negative depth adds no tabs.
void Tabs(std::string& out, int depth)
{
    if (depth > 0)
        out.append(static_cast<size_t>(depth), '\t');
}

// Writes one `<name>text</name>` line; only owner and custom-type text, which come from users, is
// escaped (spaces too), while numbers are appended as they are.
void TextLine(std::string& out, int depth, const char* name, const std::string& text, const char* lineEnd,
              bool escape)
{
    Tabs(out, depth);
    out += '<';
    out += name;
    out += '>';
    if (escape)
        qv::AppendEscapedXmlText(out, text, qv::kXmlEscapeSpaces);
    else
        out += text;
    out += "</";
    out += name;
    out += '>';
    out += lineEnd;
}

// Reads a child's text as a number in the given base, giving 0 when the child or its text is
// missing; present tells a missing child apart from a written 0.
long ChildNumber(CDataNode& element, const char* name, int base, bool* present = nullptr)
{
    CDataNode* child = element.FindChild(name);
    if (present)
        *present = child != nullptr;
    const char* text = child ? child->GetText() : nullptr;
    return text ? std::strtol(text, nullptr, base) : 0;
}
} // namespace

const std::vector<CPointerContainer*>& PointerContainers()
{
    return Containers();
}

CPointerContainer* FindPointerContainer(const CDataBaseNode* node)
{
    if (!node)
        return nullptr;
    for (CPointerContainer* container : Containers())
        if (container->GetNode() == node)
            return container;
    return nullptr;
}

CPointerContainer* FindPointerContainer(const std::string& nodePath)
{
    return FindPointerContainer(FindPictureNode(nodePath));
}

CPointerContainer::CPointerContainer()
{
    Containers().push_back(this);
}

// The container leaves the list first, so the layers told below can no longer find it there.
CPointerContainer::~CPointerContainer()
{
    auto& containers = Containers();
    containers.erase(std::remove(containers.begin(), containers.end(), this), containers.end());
    for (CPointerInterface* layer : m_layers)
        layer->ContainerGone();
}

void CPointerContainer::RedrawLayers() const
{
    for (CPointerInterface* layer : m_layers)
        layer->RedrawLayer();
}

void CPointerContainer::AddInterface(CPointerInterface* layer)
{
    // A null layer or one already held is ignored, so each layer is redrawn and told of removals
    // once.
    if (layer && std::find(m_layers.begin(), m_layers.end(), layer) == m_layers.end())
        m_layers.push_back(layer);
}

void CPointerContainer::RemoveInterface(CPointerInterface* layer)
{
    m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), layer), m_layers.end());
}

CPointerInstance* CPointerContainer::FindPointer(const std::string& owner, int32_t id) const
{
    for (const auto& pointer : m_pointers)
        if (pointer->id == id && pointer->owner == owner)
            return pointer.get();
    return nullptr;
}

CPointerInstance* CPointerContainer::AddOrUpdatePointer(const std::string& owner, int32_t id, int32_t startX,
                                                        int32_t startY, int32_t endX, int32_t endY,
                                                        int32_t type, const std::string& customType)
{
    CPointerInstance* pointer = FindPointer(owner, id);
    if (!pointer)
    {
        // The limit holds back only new pointers; an existing one can still be moved when the
        // picture is full.
        if (m_pointers.size() >= kMaxHeldPointers)
            return nullptr;
        m_pointers.push_back(std::make_unique<CPointerInstance>(this, owner, id));
        pointer = m_pointers.back().get();
        // The custom type is set only on creation; an update keeps the one the pointer was made
        // with.
        pointer->customType = customType;
    }
    pointer->startX = startX;
    pointer->startY = startY;
    pointer->endX = endX;
    pointer->endY = endY;
    pointer->type = type;
    // Marks the pointer for rebuilding; SetCustomCurves clears the mark once it has new curves.
    pointer->rebuild = 1;
    RedrawLayers();
    return pointer;
}

void CPointerContainer::Remove(std::list<std::unique_ptr<CPointerInstance>>::iterator it, bool send)
{
    // The pointer is taken out of its list node first, so it still exists while the layers are
    // told and the removal is sent; it is destroyed when Remove returns.
    std::unique_ptr<CPointerInstance> pointer = std::move(*it);
    m_pointers.erase(it);
    // Loops over a copy, so a layer may call RemoveInterface from its callback without breaking
    // the loop.
    for (CPointerInterface* layer : std::vector<CPointerInterface*>(m_layers))
        layer->OnPointerRemoved(*pointer);
    // A null user sends the removal to every user.
    if (send)
        SendPointerDelete(nullptr, *pointer);
    RedrawLayers();
}

void CPointerContainer::RemovePointer(const std::string& owner, int32_t id)
{
    for (auto it = m_pointers.begin(); it != m_pointers.end(); ++it)
        if ((*it)->id == id && (*it)->owner == owner)
            return Remove(it, true);
}

void CPointerContainer::RemovePointerQuietly(const std::string& owner, int32_t id)
{
    for (auto it = m_pointers.begin(); it != m_pointers.end(); ++it)
        if ((*it)->id == id && (*it)->owner == owner)
            return Remove(it, false);
}

void CPointerContainer::RemoveAllPointers(bool noSend)
{
    // A player's program without a current identity owns nothing here, so nothing is removed or
    // sent.
    if (TableAsksHost() && LocalPointerOwner().empty())
        return;
    for (auto it = m_pointers.begin(); it != m_pointers.end();)
    {
        // The next node is taken before Remove erases the current one.
        auto next = std::next(it);
        if (IsLocalPointerOwner((*it)->owner))
            Remove(it, !noSend);
        it = next;
    }
    RedrawLayers();
}

int32_t CPointerContainer::TakeFreePointerId(const std::string& owner)
{
    // At most kMaxPointers ids are taken.
    int32_t id = m_nextId;
    // Skips ids the owner already holds: with m_nextId 3 and the owner holding 3 and 4, it returns
    // 5 and m_nextId becomes 6. At INT32_MAX the counter stops, and that id is returned again.
    while (id < INT32_MAX && FindPointer(owner, id))
        ++id;
    m_nextId = id < INT32_MAX ? id + 1 : id;
    return id;
}

void CPointerContainer::NoteUsedId(int32_t id)
{
    // Only ever raises the counter, so a received id cannot lower it.
    if (id >= m_nextId && id < INT32_MAX)
        m_nextId = id + 1;
}

void CPointerContainer::SendPointer(CNetUser* user, const CPointerInstance& pointer) const
{
    // The host answers with PNTRR and a player's program asks with PNTRQ; both carry the same
    // fields in this order.
    CNetMessage message(TableAsksHost() ? "PNTRQ" : "PNTRR");
    message.WriteStdString(GetNodePath());
    message.WriteStdString(pointer.owner);
    // The colour goes as its 32 bits, reinterpreted as a signed int.
    message.WriteInt(static_cast<int32_t>(PointerOwnerColour(pointer.owner)));
    message.WriteInt(pointer.id);
    message.WriteInt(pointer.type);
    message.WriteStdString(pointer.customType);
    message.WriteInt(pointer.startX);
    message.WriteInt(pointer.startY);
    message.WriteInt(pointer.endX);
    message.WriteInt(pointer.endY);
    // A message the writer marked bad is not sent.
    if (!message.IsBad())
        SendPictureMessage(message, GetNode(), user);
}

void CPointerContainer::SendPointerDelete(CNetUser* user, const CPointerInstance& pointer) const
{
    CNetMessage message(TableAsksHost() ? "PNTDQ" : "PNTDR");
    message.WriteStdString(GetNodePath());
    message.WriteStdString(pointer.owner);
    message.WriteInt(pointer.id);
    if (!message.IsBad())
        SendPictureMessage(message, GetNode(), user);
}

void CPointerContainer::SendContainerPointers(CNetUser* user) const
{
    for (const auto& pointer : m_pointers)
        SendPointer(user, *pointer);
}

void SendAllPointers(CNetUser* user)
{
    // Only a program that tells the users (the host) sends anything.
    if (!TableTellsUsers())
        return;
    for (CPointerContainer* container : Containers())
        container->SendContainerPointers(user);
    // The owners' colours follow the pointers.
    SendPointerColours(user);
}

// --- The <pointers> element

void CPointerContainer::WritePointersXml(std::string& out, int depth) const
{
    // The campaign file form ends lines with CR LF.
    WriteElement(out, depth, "\r\n");
}

void CPointerContainer::ExportPointersXml(std::string& out, int depth) const
{
    // The export form ends lines with LF only.
    WriteElement(out, depth, "\n");
}

void CPointerContainer::WriteElement(std::string& out, int depth, const char* lineEnd) const
{
    Tabs(out, depth);
    out += "<pointers>";
    out += lineEnd;
    for (const auto& pointer : m_pointers)
    {
        Tabs(out, depth + 1);
        out += "<pointer>";
        out += lineEnd;
        // The id and type are written as unsigned, so an id of -1 appears as 4294967295.
        TextLine(out, depth + 2, "id", std::to_string(static_cast<uint32_t>(pointer->id)), lineEnd, false);
        TextLine(out, depth + 2, "type", std::to_string(static_cast<uint32_t>(pointer->type)), lineEnd,
                 false);
        if (pointer->type == PointerCustom)
            TextLine(out, depth + 2, "customtype", pointer->customType, lineEnd, true);
        TextLine(out, depth + 2, "startx", std::to_string(pointer->startX), lineEnd, false);
        TextLine(out, depth + 2, "starty", std::to_string(pointer->startY), lineEnd, false);
        TextLine(out, depth + 2, "endx", std::to_string(pointer->endX), lineEnd, false);
        TextLine(out, depth + 2, "endy", std::to_string(pointer->endY), lineEnd, false);
        TextLine(out, depth + 2, "owner", pointer->owner, lineEnd, true);
        char colour[16];
        // The colour is written in lowercase hex without a prefix, and read back in base 16.
        std::snprintf(colour, sizeof colour, "%x", PointerOwnerColour(pointer->owner));
        TextLine(out, depth + 2, "color", colour, lineEnd, false);
        Tabs(out, depth + 1);
        out += "</pointer>";
        out += lineEnd;
    }
    Tabs(out, depth);
    out += "</pointers>";
    out += lineEnd;
}

void CPointerContainer::ReadPointersXml(CDataNode* element)
{
    if (!element)
        return;
    // The quick pointer keeps id 0: menu pointers start above it.
    int32_t next = kFirstMenuPointerId;
    // The children are walked over a copy of their list.
    for (CDataNode* child : std::vector<CDataNode*>(element->Children()))
    {
        // A child without a name counts as an empty name and is skipped.
        if (std::strcmp(child->GetName() ? child->GetName() : "", "pointer") != 0)
            continue;
        const int32_t id = static_cast<int32_t>(ChildNumber(*child, "id", 10));
        const int32_t type = static_cast<int32_t>(ChildNumber(*child, "type", 10));
        std::string customType;
        if (type == PointerCustom)
            if (CDataNode* custom = child->FindChild("customtype"); custom && custom->GetText())
                customType = custom->GetText();
        CDataNode* ownerNode = child->FindChild("owner");
        const std::string owner = ownerNode && ownerNode->GetText() ? ownerNode->GetText() : "";
        bool hasColour = false;
        // hasColour tells a missing `<color>` apart from black (0).
        const uint32_t colour = static_cast<uint32_t>(ChildNumber(*child, "color", 16, &hasColour));
        // A file colour is used only for an owner that has none yet. fromNetwork keeps it from
        // being sent, and a refused new owner gets no identity colour either.
        if (hasColour && !HasPointerOwnerColour(owner) && SetUserPointerColour(colour, owner, true))
            // An identity at the table already is sent to joiners in its pointers' colour.
            IdentityManager().SetIdentityColor(colour, owner);
        // Reading stops at the first pointer the full picture refuses; the ones after it are
        // dropped.
        if (!AddOrUpdatePointer(owner, id, static_cast<int32_t>(ChildNumber(*child, "startx", 10)),
                                static_cast<int32_t>(ChildNumber(*child, "starty", 10)),
                                static_cast<int32_t>(ChildNumber(*child, "endx", 10)),
                                static_cast<int32_t>(ChildNumber(*child, "endy", 10)), type, customType))
            break;
        // Only the host's pointers (empty owner) move the menu counter: ids 1 and 5 leave it at 6.
        if (owner.empty() && id >= next && id < INT32_MAX)
            next = id + 1;
    }
    // The counter is replaced, not raised, so it follows the file even when it was higher before.
    m_nextId = next;
}
