// The pointer messages in the message table.
#include "table/PointerMessages.h"

#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "table/PointerColours.h"
#include "table/PointerContainer.h"
#include "table/PointerInstance.h"
#include "table/TableNetwork.h"
#include "table/TableRights.h"
#include "table/TokenInstance.h"

#include <cstring>

namespace
{
// Longest owner a pointer may have: an identity id.
constexpr size_t kMaxOwnerLength = CTokenInstance::kMaxIdentityLength;

NetHandled Refused(NetIncoming& in, const char* what, const std::string& path, const char* why)
{
    LogTableRefusal(in.user, what, path, why);
    in.manager.AddOffence(in.connection, "refused table changes");
    return NetHandled::Dropped;
}

// On the host a player speaks only for its own identities.
const char* OwnerRefusal(NetIncoming& in, const std::string& owner)
{
    if (!in.manager.IsHost())
        return nullptr;
    return IsUsersOwnId(owner, in.user) && in.user && owner != in.user->GetName()
               ? nullptr
               : "a player's pointers belong to its own identities";
}

bool IsLocalUsersIdentity(const std::string& owner)
{
    const IdentityRecord* record = IdentityManager().FindIdentity(owner);
    return record && record->owner == LocalUserName();
}

NetHandled Pointer(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    std::string owner = in.message.ReadString();
    uint32_t colour = static_cast<uint32_t>(in.message.ReadInt());
    int32_t id = in.message.ReadInt();
    int32_t type = in.message.ReadInt();
    std::string customType = in.message.ReadString();
    int32_t startX = in.message.ReadInt();
    int32_t startY = in.message.ReadInt();
    int32_t endX = in.message.ReadInt();
    int32_t endY = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied; // the dispatcher logs it and counts the offence
    CPointerContainer* container = FindPointerContainer(path);
    if (!container || owner.size() > kMaxOwnerLength || customType.size() > CTokenPrototype::kMaxNameLength)
        return NetHandled::Dropped;
    if (const char* why = OwnerRefusal(in, owner))
        return Refused(in, "a pointer", path, why);
    if (!container->FindPointer(owner, id) && container->Pointers().size() >= CPointerContainer::kMaxPointers)
        return in.manager.IsHost() ? Refused(in, "a pointer", path, "the picture holds as many pointers as it may")
                                   : NetHandled::Dropped;
    if (!HasPointerOwnerColour(owner))
        SetUserPointerColour(colour, owner, true);
    container->AddOrUpdatePointer(owner, id, startX, startY, endX, endY, type, customType);
    if (IsLocalUsersIdentity(owner))
        container->NoteUsedId(id);
    return NetHandled::Applied; // the host passes the frame on as PNTRR
}

NetHandled PointerDelete(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    std::string owner = in.message.ReadString();
    int32_t id = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied;
    CPointerContainer* container = FindPointerContainer(path);
    if (!container)
        return NetHandled::Dropped;
    if (const char* why = OwnerRefusal(in, owner))
        return Refused(in, "the removal of a pointer", path, why);
    container->RemovePointerQuietly(owner, id);
    return NetHandled::Applied;
}

NetHandled Colour(NetIncoming& in)
{
    std::string owner = in.message.ReadString();
    uint32_t colour = static_cast<uint32_t>(in.message.ReadInt());
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (owner.size() > kMaxOwnerLength)
        return NetHandled::Dropped;
    if (const char* why = OwnerRefusal(in, owner))
        return Refused(in, "a pointer colour", owner, why);
    if (owner == LocalUserName())
        return NetHandled::Applied;
    if (!SetUserPointerColour(colour, owner, true))
        return in.manager.IsHost() ? Refused(in, "a pointer colour", owner, "the table has as many colours as it may")
                                   : NetHandled::Dropped;
    IdentityManager().SetIdentityColor(colour, owner);
    return NetHandled::Applied;
}
} // namespace

void RegisterPointerMessageHandlers()
{
    RegisterNetMessageHandler("PNTR", &Pointer);
    RegisterNetMessageHandler("PNTD", &PointerDelete);
    RegisterNetMessageHandler("PNTC", &Colour);
}
