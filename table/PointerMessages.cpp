// The pointer messages in the message table.
#include "table/PointerMessages.h"

#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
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

// On the host a player speaks only for its own identities, and only on pictures it sees.
const char* OwnerRefusal(NetIncoming& in, const std::string& owner)
{
    if (!in.manager.IsHost())
        return nullptr;
    if (!IsUsersOwnId(owner, in.user) || !in.user || owner == in.user->GetName())
        return "a player's pointers belong to its own identities";
    return nullptr;
}

const char* PictureRefusal(NetIncoming& in, const CPointerContainer& container)
{
    if (!in.manager.IsHost() || MaySeePicture(container.GetNode(), in.user))
        return nullptr;
    return "the picture was not shared with the player";
}

// The host passes a player's change on, unchanged, to everyone who sees the picture, the
// sender included.
void PassOn(NetIncoming& in, const CPointerContainer& container, const char* code)
{
    if (!in.manager.IsHost())
        return;
    CNetMessage out(code);
    out.WriteBytes(in.message.Payload(), in.message.GetLength());
    if (!out.IsBad())
        SendPictureMessage(out, container.GetNode(), nullptr);
}

// The refused player's program changed its own copy first: it gets the host's back.
void PutBackPointer(NetIncoming& in, CPointerContainer& container, const std::string& owner, int32_t id)
{
    if (!in.user)
        return;
    if (CPointerInstance* pointer = container.FindPointer(owner, id))
    {
        container.SendPointer(in.user, *pointer);
        return;
    }
    CPointerInstance gone(&container, owner, id);
    container.SendPointerDelete(in.user, gone);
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
    if (const char* why = PictureRefusal(in, *container))
        return Refused(in, "a pointer", path, why);
    if (const char* why = OwnerRefusal(in, owner))
    {
        PutBackPointer(in, *container, owner, id);
        return Refused(in, "a pointer", path, why);
    }
    if (!container->FindPointer(owner, id))
    {
        if (const CSharedAllowance::SWhy why =
                in.manager.IsHost() ? PointerShareRefusal(*container, in.user) : CSharedAllowance::SWhy())
        {
            PutBackPointer(in, *container, owner, id);
            ReportKeptTableChange(in.user, "a pointer", "your pointer on", path, why);
            return NetHandled::Dropped;
        }
    }
    if (!HasPointerOwnerColour(owner))
    {
        // The host tells everyone the colour it takes for a new owner, and its identity takes
        // it too (a late joiner is sent the identities' colours): all draw its pointers alike.
        SetUserPointerColour(colour, owner, !in.manager.IsHost(), in.user);
        if (in.manager.IsHost())
            IdentityManager().SetIdentityColor(colour, owner);
    }
    container->AddOrUpdatePointer(owner, id, startX, startY, endX, endY, type, customType);
    if (IsLocalUsersIdentity(owner))
        container->NoteUsedId(id);
    PassOn(in, *container, "PNTRR");
    return NetHandled::Applied;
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
    if (const char* why = PictureRefusal(in, *container))
        return Refused(in, "the removal of a pointer", path, why);
    if (const char* why = OwnerRefusal(in, owner))
    {
        PutBackPointer(in, *container, owner, id);
        return Refused(in, "the removal of a pointer", path, why);
    }
    container->RemovePointerQuietly(owner, id);
    PassOn(in, *container, "PNTDR");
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
    {
        // The player's program took the colour already: it gets the host's back.
        if (in.user && HasPointerOwnerColour(owner))
        {
            CNetMessage back("PNTCR");
            back.WriteStdString(owner);
            back.WriteInt(static_cast<int32_t>(PointerOwnerColour(owner)));
            SendTableMessage(back, in.user);
        }
        return Refused(in, "a pointer colour", owner, why);
    }
    if (owner == LocalUserName())
        return NetHandled::Applied;
    if (const CSharedAllowance::SWhy why = PointerOwnerRefusal(owner, in.user))
    {
        if (!in.manager.IsHost())
            return NetHandled::Dropped;
        // The player's pointers reach the others with the colour they carry: its program keeps it.
        ReportKeptTableChange(in.user, "a pointer colour", "your pointer colour of", owner, why);
        return NetHandled::Dropped;
    }
    SetUserPointerColour(colour, owner, true, in.user);
    IdentityManager().SetIdentityColor(colour, owner);
    return NetHandled::Applied;
}
} // namespace

void RegisterPointerMessageHandlers()
{
    RegisterNetMessageHandler("PNTR", &Pointer);
    RegisterNetMessageHandler("PNTD", &PointerDelete);
    RegisterNetMessageHandler("PNTC", &Colour);
    // An identity whose pointers have a colour already (the campaign file's) takes it: the
    // identity's colour is what joiners hear last.
    IdentityManager().GetEvents().knownColour = [](const std::string& id) -> std::optional<uint32_t>
    {
        if (!HasPointerOwnerColour(id))
            return std::nullopt;
        return PointerOwnerColour(id);
    };
}
