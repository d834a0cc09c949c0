// The image messages, the image downloads and the users' comings and goings as the images
// see them. On the host a player's message changes only what the player may change: the
// image must have been shared with the player, only the lock holder draws, and only the
// host masks or names layer files.
#include "table/ImageMessages.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseValue.h"
#include "net/ImageClient.h"
#include "net/LogRateLimiter.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"
#include "platform/gfx/DecodedPicture.h"
#include "table/DownloadedPictures.h"
#include "table/ImageValue.h"
#include "table/LayerFileReader.h"
#include "table/LayerFileWriter.h"
#include "table/LayerSnapshots.h"
#include "table/PictureDigests.h"
#include "table/SnapshotFiles.h"
#include "table/StrokeBudget.h"
#include "table/TableNetwork.h"

#include <algorithm>
#include <cstring>

namespace
{
ImageFileRequester g_requester;

// One refusal line per message at most, and not many of them: a player that keeps sending
// what it may not cannot fill the log.
void Refuse(NetIncoming& in, const char* what, const std::string& path, const char* why)
{
    static CLogRateLimiter limiter(20, 10000);
    in.manager.AddOffence(in.connection, "refused image messages");
    if (!limiter.Allow(qv::NowMs()))
        return;
    std::string shown = qv::EscapeXmlText(path.substr(0, 200));
    LogConsoleFormat(LogNetwork, LogWarning, "Refused %s of \"%s\" from '%s': %s", what, shown.c_str(),
                     in.user ? in.user->GetName().c_str() : "", why);
}

// The host's image for a player's message: one the player holds (MaySeePicture), a module's
// map as a campaign's.
CImageValue* SharedImage(NetIncoming& in, const std::string& path, const char* what)
{
    CImageValue* image = CImageValue::AtPath(path);
    if (!image || !in.user)
        return nullptr;
    if (!MaySeePicture(image->GetNode(), in.user))
    {
        Refuse(in, what, path, "the image was not shared with the player");
        return nullptr;
    }
    return image;
}

NetHandled HaveImage(NetIncoming& in)
{
    const uint8_t* has = in.message.ReadBytes(1);
    std::string path = in.message.ReadString();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (CImageValue* image = SharedImage(in, path, "a picture report"))
    {
        image->SetUserHasImage(in.user, has[0] != 0);
        return NetHandled::Applied;
    }
    return NetHandled::Dropped;
}

// The answer to a lock request for an image the player does not hold: refused, unlocked, the
// same for an image the player may not see as for a path that names none.
void RefuseLock(const std::string& path, CNetUser* user)
{
    INetSender* out = NetSender();
    if (!out || !user)
        return;
    CNetMessage reply("IMGLR");
    reply.WriteStdString(path);
    const uint8_t flags[2] = {0, 0};
    reply.WriteBytes(flags, 2);
    out->Send(reply, user);
}

// A lock request of the player's taken up: decided when the image is still the player's to see.
void DecideLock(const std::string& path, CNetUser* user, bool take)
{
    CImageValue* image = CImageValue::AtPath(path);
    if (image && MaySeePicture(image->GetNode(), user))
        image->HandleLockRequest(user, take);
    else
        RefuseLock(path, user);
}

NetHandled LockRequest(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    const uint8_t* wanted = in.message.ReadBytes(1);
    if (in.message.IsBad() || !in.user)
        return NetHandled::Applied;
    CImageValue* image = CImageValue::AtPath(path);
    if (!image || !MaySeePicture(image->GetNode(), in.user))
    {
        Refuse(in, "a drawing lock request", path, "the player holds no such image");
        RefuseLock(path, in.user);
        return NetHandled::Dropped;
    }
    // A turn at the lock that lapsed (held without drawing while others waited) counts against
    // the player as a refused message does.
    if (image->TakeLockOffence(in.user))
        in.manager.AddOffence(in.connection, "drawing locks held without drawing");
    // Taken or given back after the strokes the player sent before it are painted.
    CNetUser* user = in.user;
    const bool take = wanted[0] != 0;
    const bool queued = CStrokeBudget::Instance().After(user, image->GetNodePath(),
                                                        [path, user, take] { DecideLock(path, user, take); });
    if (queued)
        return NetHandled::Applied;
    Refuse(in, "a drawing lock request", path, "the player has as much waiting as it may");
    image->SendLockAnswer(user, false, image->IsDrawingLocked());
    return NetHandled::Dropped;
}

NetHandled LockAnswer(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    const uint8_t* flags = in.message.ReadBytes(2);
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (CImageValue* image = CImageValue::AtPath(path))
        image->SetDrawingLock(flags[0] != 0, flags[1] != 0);
    return NetHandled::Applied;
}

NetHandled LockHolder(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    std::string holder = in.message.ReadString();
    const uint8_t* locked = in.message.ReadBytes(1);
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (CImageValue* image = CImageValue::AtPath(path))
        image->SetDrawingLockHolder(holder, locked[0] != 0);
    return NetHandled::Applied;
}

NetHandled Stroke(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    ImageStroke stroke;
    if (in.message.IsBad() || !stroke.Read(in.message))
    {
        in.message.ReadBytes(in.message.Remaining() + 1); // marks the frame bad for the dispatcher
        return NetHandled::Applied;
    }
    if (!in.manager.IsHost())
    {
        if (CImageValue* image = CImageValue::AtPath(path))
            image->ApplyStroke(stroke);
        return NetHandled::Applied;
    }
    CImageValue* image = SharedImage(in, path, "a stroke");
    if (!image)
        return NetHandled::Dropped;
    if (stroke.layer == ImageLayerMask)
    {
        Refuse(in, "a mask stroke", path, "only the game master masks");
        return NetHandled::Dropped;
    }
    const uint64_t now = qv::NowMs();
    if (!image->MayDraw(in.user, now))
    {
        Refuse(in, "a stroke", path, "the player does not hold the drawing lock");
        return NetHandled::Dropped;
    }
    const bool inTurn = image->NoteStrokeFrom(in.user, now);
    // Painted when the player's stroke budget holds its work, else once it does; passed on
    // unchanged to the others who have the image. A stroke that changed nothing goes to nobody
    // and is no drawing: it buys no time at the lock.
    const int64_t work = image->StrokeWorkOf(stroke);
    in.message.SetCode("IMSTR");
    auto paint = [path, stroke = std::move(stroke), relay = in.message, sender = in.user, inTurn]
    {
        CImageValue* target = CImageValue::AtPath(path);
        if (!target || !target->ApplyStroke(stroke))
            return;
        target->NoteDrew(sender, inTurn);
        target->SendLayerChange(relay, stroke.PaintedLayer(), sender);
    };
    if (CStrokeBudget::Instance().Offer(in.user, image->GetNodePath(), work, std::move(paint), now) ==
        CStrokeBudget::Outcome::Refused)
    {
        Refuse(in, "a stroke", path, "the player's strokes cost the host more than it allows");
        return NetHandled::Dropped;
    }
    return NetHandled::Applied;
}

NetHandled SnapshotRequest(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    int32_t layer = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied;
    CImageValue* image = SharedImage(in, path, "a snapshot request");
    if (!image)
        return NetHandled::Dropped;
    // The snapshot holds the strokes the player sent before it asked, those still waiting too.
    CNetUser* user = in.user;
    CStrokeBudget& budget = CStrokeBudget::Instance();
    const bool taken =
        budget.WaitingFor(user) == 0
            ? image->SendSnapshot(layer, user)
            : budget.After(user, image->GetNodePath(),
                           [path, user, layer]
                           {
                               CImageValue* target = CImageValue::AtPath(path);
                               if (target && !target->SendSnapshot(layer, user))
                                   LogConsoleFormat(LogNetwork, LogWarning,
                                                    "Refused a snapshot request of \"%s\" from '%s': the player has "
                                                    "as many snapshot requests waiting as it may",
                                                    qv::EscapeXmlText(path.substr(0, 200)).c_str(),
                                                    user->GetName().c_str());
                           });
    if (taken)
        return NetHandled::Applied;
    Refuse(in, "a snapshot request", path, "the player has as many snapshot requests waiting as it may");
    return NetHandled::Dropped;
}

NetHandled SnapshotAnswer(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    int32_t layer = in.message.ReadInt();
    std::string snapshot = in.message.ReadString();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (CImageValue* image = CImageValue::AtPath(path))
        image->FetchSnapshot(layer, snapshot);
    return NetHandled::Applied;
}

NetHandled SnapshotAcknowledged(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    if (in.message.IsBad() || !in.user)
        return NetHandled::Applied;
    // Only a path announced to this user names a file that may go.
    return CSnapshotFiles::Instance().Acknowledge(in.user, path) ? NetHandled::Applied : NetHandled::Dropped;
}

NetHandled DrawingDeleted(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (CImageValue* image = CImageValue::AtPath(path))
        image->DeleteDrawing();
    return NetHandled::Applied;
}

NetHandled DrawingResized(NetIncoming& in)
{
    std::string path = in.message.ReadString();
    int32_t amounts[4];
    for (int32_t& a : amounts)
        a = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (CImageValue* image = CImageValue::AtPath(path))
        image->ResizeDrawing(amounts[0], amounts[1], amounts[2], amounts[3]);
    return NetHandled::Applied;
}

// The node of a finished download, as its image.
CImageValue* DownloadImage(const CImageClient& download)
{
    return CImageValue::AtPath(download.GetNodePath());
}

class CImageSessionObserver : public INetSessionObserver
{
public:
    void OnUserDisconnected(CNetUser& user) override
    {
        for (CImageValue* image : std::vector<CImageValue*>(CImageValue::All()))
            image->OnUserLeft(&user);
        CSnapshotFiles::Instance().ForgetUser(&user);
        CLayerSnapshots::Instance().ForgetUser(&user);
        CStrokeBudget::Instance().Forget(&user);
    }
};
} // namespace

void SetImageFileRequester(ImageFileRequester requester)
{
    g_requester = std::move(requester);
}

const ImageFileRequester& TheImageFileRequester()
{
    return g_requester;
}

void RegisterImageMessages()
{
    SetDataBaseValueMaker(NodeTypeImage, &CImageValue::Make);
    RegisterNetMessageHandler("IMGAR", &HaveImage);
    RegisterNetMessageHandler("IMGLQ", &LockRequest);
    RegisterNetMessageHandler("IMGLR", &LockAnswer);
    RegisterNetMessageHandler("IMGNR", &LockHolder);
    RegisterNetMessageHandler("IMST", &Stroke);
    RegisterNetMessageHandler("IMSSQ", &SnapshotRequest);
    RegisterNetMessageHandler("IMSSR", &SnapshotAnswer);
    RegisterNetMessageHandler("IMSAQ", &SnapshotAcknowledged);
    RegisterNetMessageHandler("DRDLR", &DrawingDeleted);
    RegisterNetMessageHandler("DRSZR", &DrawingResized);
}

void WireImageTransfers(CNetManager& manager)
{
    CNetManager* network = &manager;
    SetImageFileRequester(
        [network](const std::string& path, int kind, const std::string& nodePath, const uint8_t* digest)
        {
            // Pictures are kept in the session cache; snapshots only in memory.
            CImageClient* download = network->RequestFile(path, kind, kind != TransferPicture);
            if (!download)
                return false;
            download->SetNodePath(nodePath);
            if (digest)
            {
                CImageClient::Digest expected;
                std::copy(digest, digest + expected.size(), expected.begin());
                download->ExpectDigest(expected);
            }
            return true;
        });
    manager.SetDownloadHandler(TransferPicture,
                               [](CImageClient& download, bool ok)
                               {
                                   CImageValue* image = DownloadImage(download);
                                   if (!image)
                                       return;
                                   if (!ok)
                                   {
                                       image->ClearPictureName();
                                       image->OnBitmapLoaded();
                                       return;
                                   }
                                   image->OnPictureDownloaded(download.GetPath(), download.TakeFile(),
                                                              download.GetDigest());
                               });
    for (int kind : {int(TransferDrawingSnapshot), int(TransferMaskSnapshot)})
        manager.SetDownloadHandler(kind,
                                   [kind](CImageClient& download, bool ok)
                                   {
                                       CImageValue* image = DownloadImage(download);
                                       if (!image)
                                           return;
                                       int layer = kind == TransferDrawingSnapshot ? ImageLayerDrawing
                                                                                   : ImageLayerMask;
                                       image->OnSnapshotDownloaded(layer, download.GetPath(),
                                                                   ok ? download.GetFile() : nullptr);
                                   });
}

INetSessionObserver& ImageSessionObserver()
{
    // Never destroyed: the session's network, which calls it, may go later at exit.
    static auto* observer = new CImageSessionObserver();
    return *observer;
}

void RunImageTimers(uint64_t now)
{
    CPictureDigests::Instance().Run();
    for (CDownloadedPictures::Decoded& decoded : CDownloadedPictures::Instance().TakeDecoded())
        if (CImageValue* image = CImageValue::AtPath(decoded.nodePath))
            image->TakeDownloadedPicture(decoded.pictureName, decoded.digest, std::move(decoded.picture));
    for (CImageValue* image : std::vector<CImageValue*>(CImageValue::All()))
    {
        image->CheckSnapshotWait(now);
        image->CheckLockWait(now);
        image->CheckPictureFile(now);
    }
    CStrokeBudget::Instance().Run(now);
    CLayerFileReader::Instance().Run();
    CLayerFileWriter::Instance().Run();
    CLayerSnapshots::Instance().Run(now);
}
