// The token messages in the message table and the token picture transfers.
#include "table/TokenMessages.h"

#include "database/DataFile.h"
#include "database/TokenValue.h"
#include "net/ImageClient.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "table/TableNetwork.h"
#include "table/TableRights.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"
#include "table/TokenPictureRequests.h"

#include <cstring>

namespace
{
// A player's request the host does not take: logged, counted, and seen by nobody.
NetHandled Refused(NetIncoming& in, const char* what, const std::string& path, const char* why)
{
    LogTableRefusal(in.user, what, path, why);
    in.manager.AddOffence(in.connection, "refused table changes");
    return NetHandled::Dropped;
}

// Where the host shows the token to the player now: nothing is sent while it shows (the player
// heard of it when it showed); else the player's program loses it. The bytes sent.
size_t SendTokenAsShown(const std::string& path, int32_t id, CNetUser& player)
{
    CTokenContainer* container = FindTokenContainer(path);
    if (!container)
        return 0;
    if (const CTokenInstance* token = container->FindToken(id); token && token->IsVisible())
        return 0;
    CNetMessage gone("TOKDR");
    gone.WriteStdString(path);
    gone.WriteInt(id);
    if (gone.IsBad())
        return 0;
    SendPictureMessage(gone, container->GetNode(), &player);
    return size_t(gone.GetLength());
}

// A request about a token the player does not see: one the game master or the mask hides, or
// an id with no token (deleted while the request was on its way, or never made). All are
// answered alike, so that nothing tells a player which ids hide a token: the player's program
// showed it a moment ago (its request crossed the host's word that it went), so it is told,
// with no offence at a person's pace, and its program is told again that the token is gone.
NetHandled TokenNotThere(NetIncoming& in, const char* what, const char* yours, const std::string& path,
                         int32_t id)
{
    const bool paced = ReportKeptTableChange(in.user, what, yours, path, "the token is not there",
                                             "token " + std::to_string(id) + " " + path,
                                             {[path] { return path.size() + 16; },
                                              [path, id](CNetUser& player) { return SendTokenAsShown(path, id, player); }});
    if (!paced)
        in.manager.AddOffence(in.connection, "refused table changes");
    return NetHandled::Dropped;
}

// The pictures a player may name in a token value: those it may place (a module's picture
// that is not read yet, or a name nothing is known by, places nothing and is let be).
const char* TokenFieldRefusal(const std::string& name, const CNetUser* player)
{
    if (!IsAcceptableTokenName(name))
        return "the picture's name is not one a picture may have";
    CTokenPrototype* prototype = FindTokenPrototype(name);
    return prototype ? TokenPrototypeRefusal(*prototype, player) : nullptr;
}

NetHandled AddRequest(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    std::string name = in.message.ReadString();
    int32_t x = in.message.ReadInt();
    int32_t y = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied; // the dispatcher logs it and counts the offence
    CTokenContainer* container = FindTokenContainer(path);
    if (!container)
        return NetHandled::Dropped;
    if (const char* why = TokenContainerRefusal(*container, in.user))
        return Refused(in, "a new token", path, why);
    if (!IsAcceptableTokenName(name))
        return Refused(in, "a new token", path, "the picture's name is not one a picture may have");
    CTokenPrototype* prototype = FindTokenPrototype(name);
    if (!prototype)
        return NetHandled::Dropped; // an unknown picture is ignored
    if (const char* why = TokenPrototypeRefusal(*prototype, in.user))
        return Refused(in, "a new token", path, why);
    // The player's program shows the token only when the host adds it: nothing to put back.
    if (const CSharedAllowance::SWhy why = TokenShareRefusal(*container, in.user))
    {
        ReportKeptTableChange(in.user, "a new token", "your new token on", path, why);
        return NetHandled::Dropped;
    }
    if (!CTokenInstance::IsSaneCoordinate(x) || !CTokenInstance::IsSaneCoordinate(y))
        return Refused(in, "a new token", path, "the place lies far outside any picture");
    // The token is the placing player's own (it may move it whatever its flags say), unless
    // the ruleset's onTokenAdded gave it to an identity.
    std::string owner = in.user ? in.user->GetCurrentIdentity() : std::string();
    if (CTokenInstance* token = container->AddToken(prototype, x, y, -1, false))
    {
        token->SetPlacedBy(in.user);
        if (token->GetOwnerIdentity().empty())
            token->SetOwner(owner, false);
    }
    return NetHandled::Applied;
}

NetHandled Added(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    int32_t id = in.message.ReadInt();
    std::string name = in.message.ReadString();
    int32_t x = in.message.ReadInt();
    int32_t y = in.message.ReadInt();
    int32_t kind = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied;
    CTokenContainer* container = FindTokenContainer(path);
    if (!container || id < 0)
        return NetHandled::Dropped;
    // The name becomes a request for a file: it must stay inside the host's folders.
    if (!IsAcceptableTokenName(name))
    {
        LogConsoleFormat(LogNetwork, LogWarning,
                         "The host named a token picture that cannot be fetched; dropped");
        return NetHandled::Dropped;
    }
    CTokenPrototype* prototype = FindTokenPrototype(name);
    if (!prototype)
    {
        auto made = std::make_unique<CTokenPrototype>(
            name, kind == TokenVisibleToUsers ? TokenVisibleToUsers : TokenHostOnly, std::string(),
            std::string(), std::string());
        // A token is shown at once: its picture is read or asked for now.
        if (made->LoadBitmap() < 0)
            return NetHandled::Dropped;
        prototype = RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(made));
    }
    else if (!prototype->Bitmap())
    {
        // An earlier fetch may have failed while the host did not serve the picture (its
        // token was hidden then): the token shown now asks again, or, while a request is on
        // its way, once more should that one be refused.
        prototype->LoadBitmap();
    }
    container->AddToken(prototype, x, y, id, true);
    return NetHandled::Applied;
}

NetHandled DeleteRequest(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    int32_t id = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied;
    CTokenContainer* container = FindTokenContainer(path);
    if (!container)
        return NetHandled::Dropped;
    if (const char* why = TokenContainerRefusal(*container, in.user))
        return Refused(in, "the deletion of a token", path, why);
    // A hidden token is not there for the player, unless it is the player's own to delete.
    CTokenInstance* token = container->FindToken(id);
    const char* why = token ? TokenDeleteRefusal(*token, in.user) : nullptr;
    if (!token || (why && !token->IsVisible()))
        return TokenNotThere(in, "the deletion of a token", "your deletion of a token on", path, id);
    if (why)
        return Refused(in, "the deletion of a token", path, why);
    container->DeleteToken(id, false);
    return NetHandled::Applied;
}

NetHandled Deleted(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    int32_t id = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (CTokenContainer* container = FindTokenContainer(path))
        container->DeleteToken(id, true);
    return NetHandled::Applied;
}

NetHandled Update(NetIncoming& in)
{
    const bool host = in.manager.IsHost();
    std::string path = in.message.ReadString();
    int32_t id = in.message.ReadInt();
    TokenUpdate update;
    if (in.message.IsBad() || !CTokenInstance::ReadUpdate(in.message, !host, update))
        return NetHandled::Applied; // marked bad: the dispatcher logs it
    CTokenContainer* container = FindTokenContainer(path);
    if (!container)
        return NetHandled::Dropped;
    if (!host)
    {
        CTokenInstance* token = container->FindToken(id);
        if (!token)
            return NetHandled::Dropped;
        token->ApplyUpdate(update);
        return NetHandled::Applied;
    }
    if (const char* why = TokenContainerRefusal(*container, in.user))
        return Refused(in, "a token change", path, why);
    CTokenInstance* token = container->FindToken(id);
    const char* why = token ? TokenUpdateRefusal(*token, update, in.user) : nullptr;
    if (!token || (why && !token->IsVisible()))
        return TokenNotThere(in, "a token change", "your change of a token on", path, id);
    if (why)
    {
        // The player's program changed its own copy first: it gets the host's back.
        token->SendUpdate(TokenUpdateAll, in.user);
        return Refused(in, "a token change", path, why);
    }
    token->ApplyUpdate(update);
    return NetHandled::Applied;
}

NetHandled Lock(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    int32_t flag = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (CTokenContainer* container = FindTokenContainer(path))
        container->SetTokenLock(flag != 0);
    return NetHandled::Applied;
}

NetHandled ScaleLock(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    int32_t flag = in.message.ReadInt();
    float scale = in.message.ReadFloat();
    if (in.message.IsBad())
        return NetHandled::Applied;
    CTokenContainer* container = FindTokenContainer(path);
    if (!container || (flag && !CTokenInstance::IsSaneScale(scale)))
        return NetHandled::Dropped;
    container->SetScaleLock(flag != 0, scale);
    return NetHandled::Applied;
}

// Bag folders live on lines of the token bag's layout file.
bool IsAcceptableBagPath(const std::string& path)
{
    if (path.size() > CTokenPrototype::kMaxNameLength)
        return false;
    for (char c : path)
        if (c == ':' || static_cast<unsigned char>(c) < 32)
            return false;
    return true;
}

NetHandled Library(NetIncoming& in)
{
    std::string name = in.message.ReadString();
    std::string bag = in.message.ReadString();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (name.empty() || FindTokenPrototype(name))
        return NetHandled::Applied;
    if (!IsAcceptableTokenName(name) || !IsAcceptableBagPath(bag))
    {
        LogConsoleFormat(LogNetwork, LogWarning,
                         "The host's token library named a picture that cannot be kept; dropped");
        return NetHandled::Dropped;
    }
    // Its picture is read from the campaign cache, or fetched, when something first shows it.
    RegisterTokenPrototype(
        TheAssetManager().TokenPictures(),
        std::make_unique<CTokenPrototype>(name, TokenVisibleToUsers, bag, "cache", std::string()));
    return NetHandled::Applied;
}

CTokenPictureRequests& Requested()
{
    static CTokenPictureRequests requested;
    return requested;
}

void PictureArrived(CImageClient& download, bool ok)
{
    const std::string name = download.GetPath();
    const bool askAgain = Requested().Answered(name, ok && download.GetFile());
    CTokenPrototype* prototype = FindTokenPrototype(name);
    if (askAgain && prototype && !prototype->Bitmap())
        prototype->LoadBitmap();
    if (!ok || !download.GetFile() || !prototype)
        return;
    CDataFile* file = download.GetFile();
    if (prototype->LoadBitmapFromMemory(file->GetContents(), file->GetLength()) != 0)
    {
        LogConsoleFormat(LogNetwork, LogWarning, "The token picture %s from the host could not be read",
                         name.c_str());
        return;
    }
    // Tokens made before the picture came take its size now.
    for (CTokenContainer* container : TokenContainers())
    {
        for (const auto& token : container->Tokens())
            if (token->GetPrototype() == prototype)
                token->Rebind(prototype);
        container->InvalidateControls();
    }
    OfferTokenPrototype(*prototype);
    CDXCore::Instance().Invalidate(nullptr);
}
} // namespace

void RegisterTokenMessageHandlers()
{
    RegisterNetMessageHandler("TOKAQ", &AddRequest);
    RegisterNetMessageHandler("TOKAR", &Added);
    RegisterNetMessageHandler("TOKDQ", &DeleteRequest);
    RegisterNetMessageHandler("TOKDR", &Deleted);
    RegisterNetMessageHandler("TOKU", &Update);
    RegisterNetMessageHandler("TOKLR", &Lock);
    RegisterNetMessageHandler("TOKSR", &ScaleLock);
    RegisterNetMessageHandler("TLIBR", &Library);
    SetPlayerTokenPictureRule(&TokenFieldRefusal);
}

void WireTokenPictureTransfers(CNetManager& manager)
{
    CNetManager* network = &manager;
    Requested().Clear();
    SetTokenPictureRequester(
        [network](const std::string& name)
        {
            if (!Requested().Ask(name))
                return false;
            return network->RequestFile(name, TransferTokenPicture, true) != nullptr;
        });
    manager.SetDownloadHandler(TransferTokenPicture, &PictureArrived);
}

void UnwireTokenPictureTransfers()
{
    SetTokenPictureRequester(nullptr);
    Requested().Clear();
}

bool MayServeTokenPicture(const std::string& name, const std::vector<const CNetUser*>& askers)
{
    CTokenPrototype* prototype = FindTokenPrototype(name);
    if (!prototype)
        return false;
    if (prototype->SourceKind() == TokenVisibleToUsers)
        return true;
    // The game master's own picture once a token the players see shows it.
    for (CTokenContainer* container : TokenContainers())
    {
        const CDataBaseNode* node = container->GetNode();
        if (!node || !IsHeldByAny(*node, askers))
            continue;
        for (const auto& token : container->Tokens())
            if (token->GetPrototype() == prototype && token->IsVisible())
                return true;
    }
    return false;
}
