// The image value on the network: its DATAR value part, the picture download, the users who
// have the picture, the drawing lock, strokes and layer snapshots.
#include "table/ImageValue.h"

#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "net/ImageClient.h"
#include "net/LogRateLimiter.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/XmlText.h"
#include "platform/gfx/DecodedPicture.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "table/DownloadedPictures.h"
#include "table/ImageBounds.h"
#include "table/ImageLayerFiles.h"
#include "table/ImageMessages.h"
#include "table/ImageValuePart.h"
#include "table/ImageValueView.h"
#include "table/LayerSnapshots.h"
#include "table/PictureDigests.h"
#include "table/PictureLayer.h"
#include "table/SnapshotFiles.h"
#include "table/StrokeBudget.h"
#include "table/TableNetwork.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
// A zoom percent from another user that no view can have is the default one.
int SaneZoom(int percent)
{
    return percent <= 0 ? CImageValue::kDefaultZoomPercent : imagebounds::ZoomPercent(percent);
}

// The host's line about a turn at the drawing lock that lapsed: an offer never answered, or a
// turn held without drawing while others waited.
void LogLapse(const CNetUser* user, const std::string& path, bool offer, uint64_t now)
{
    static CLogRateLimiter limiter(20, 10000);
    if (!user || !limiter.Allow(now))
        return;
    const std::string shown = qv::EscapeXmlText(path.substr(0, 200));
    if (offer)
        LogConsoleFormat(
            LogNetwork, LogWarning,
            "'%s' did not take its turn at the drawing lock of \"%s\" while others waited; it went on",
            user->GetName().c_str(), shown.c_str());
    else
        LogConsoleFormat(
            LogNetwork, LogWarning,
            "'%s' held the drawing lock of \"%s\" without drawing while others waited; it went on",
            user->GetName().c_str(), shown.c_str());
}
} // namespace

// --- DATAR ------------------------------------------------------------------------------------------

bool CImageValue::AppendValuePart(CNetMessage& message) const
{
    message.WriteStdString(m_pictureName);
    message.WriteBytes(m_pictureDigest.data(), 20);
    message.WriteStdString(m_maskName);
    for (int value : {m_gridSize, m_gridOffsetX, m_gridOffsetY, m_viewpointX, m_viewpointY, m_zoomPercent, m_width,
                      m_height})
        message.WriteInt(value);
    return true;
}

bool CImageValue::TakeCurrentDigest() const
{
    if (!OnHost() || m_pictureName.empty())
        return true;
    // A module's picture is an entry of its archive, inflated and summed as a campaign file is
    // read and summed: off the pump thread.
    std::optional<SFilePlace> place;
    if (IsModuleNode())
        place = PlaceOfModuleFile(m_pictureName, m_node->GetModuleName());
    else if (std::optional<std::string> path = CampaignFilePath(m_pictureName))
        place = SFilePlace{*path, std::string()};
    const CPictureDigests::SFound found =
        place ? CPictureDigests::Instance().Find(*place) : CPictureDigests::SFound{};
    switch (found.state)
    {
    case CPictureDigests::SFound::EState::Summing:
        return false;
    case CPictureDigests::SFound::EState::Known:
        std::copy(found.summary.digest.begin(), found.summary.digest.end(), m_pictureDigest.begin());
        break;
    case CPictureDigests::SFound::EState::Missing:
        // No file to fetch: a digest told for this picture stays (the file may come back as it was).
        if (m_digestOf != m_pictureName)
            m_pictureDigest.fill(0);
        break;
    }
    m_digestOf = m_pictureName;
    return true;
}

bool CImageValue::HoldBackSend(CNetUser* user)
{
    // The players' programs fetch the picture, or take their copy, by the digest they are told.
    if (!NetIsHostRole() || TakeCurrentDigest())
        return false;
    if (!user)
        m_sendHeldBackToAll = true;
    else if (std::find(m_sendsHeldBack.begin(), m_sendsHeldBack.end(), user) == m_sendsHeldBack.end())
        m_sendsHeldBack.push_back(user);
    return true;
}

namespace
{
// What waited for the picture's digest: to everyone (a null user), or to each user it waited for
// who is still logged in.
void SendHeldBack(bool& toAll, std::vector<CNetUser*>& users, const std::vector<CNetUser*>& present,
                  const std::function<void(CNetUser*)>& send)
{
    const bool everyone = std::exchange(toAll, false);
    const std::vector<CNetUser*> waiting = std::exchange(users, {});
    if (everyone)
    {
        send(nullptr);
        return;
    }
    for (CNetUser* user : waiting)
        if (std::find(present.begin(), present.end(), user) != present.end())
            send(user);
}
} // namespace

void CImageValue::CheckPictureFile(uint64_t now)
{
    INetSender* sender = NetSender();
    if (!m_node || !sender || !NetIsHostRole())
        return;
    if (m_viewerSendHeldBackToAll || !m_viewerSendsHeldBack.empty())
    {
        if (!TakeCurrentDigest())
            return;
        SendHeldBack(m_viewerSendHeldBackToAll, m_viewerSendsHeldBack, sender->LoggedInUsers(),
                     [this](CNetUser* user) { SendToViewers(user); });
    }
    if (m_sendHeldBackToAll || !m_sendsHeldBack.empty())
    {
        if (!TakeCurrentDigest())
            return;
        SendHeldBack(m_sendHeldBackToAll, m_sendsHeldBack, sender->LoggedInUsers(),
                     [this, alive = Lifetime()](CNetUser* user)
                     {
                         if (!alive.expired())
                             m_node->ShareAloneWithUser(user, false, false);
                     });
        m_pictureCheckedAt = now;
        return;
    }
    // A picture told to those who hold the map, changed on disk since: they are told its new
    // digest, and fetch it.
    if (m_pictureName.empty() || m_digestOf != m_pictureName || IsModuleNode() ||
        now < m_pictureCheckedAt + kPictureCheckMs || m_node->GetHolders().empty())
        return;
    const std::array<uint8_t, 20> told = m_pictureDigest;
    // Being summed: asked again at the next step.
    if (!TakeCurrentDigest())
        return;
    m_pictureCheckedAt = now;
    if (m_pictureDigest != told)
        m_node->ShareWithHolders(nullptr, false);
}

void CImageValue::ApplyPayload(const uint8_t* data, size_t size)
{
    ApplyPayloadFrom(nullptr, data, size);
}

bool CImageValue::ApplyPayloadFrom(const CNetUser* sender, const uint8_t* data, size_t size)
{
    std::optional<ImageValuePart> part = ImageValuePart::Read(data, size);
    if (!part)
        return false;
    ApplyImageData(part->picture, part->digest.data(), part->mask, part->gridSize, part->offsetX,
                   part->offsetY, part->viewpointX, part->viewpointY, part->zoomPercent, part->width,
                   part->height, sender != nullptr);
    return true;
}

void CImageValue::ApplyImageData(const std::string& picture, const uint8_t digest[20], const std::string& mask,
                                 int gridSize, int offsetX, int offsetY, int viewpointX, int viewpointY,
                                 int zoomPercent, int width, int height, bool fromPlayer)
{
    const bool maskWasNamed = !m_maskName.empty();
    const bool hadMask = maskWasNamed || m_mask;
    // The files are the host's own: a player's message names none of them (a picture it
    // named could be any file of the campaign, deleted with the player's image).
    if (!fromPlayer)
    {
        const std::string previousPicture = m_pictureName;
        m_pictureName = CleanImageFileName(picture, "picture");
        if (m_pictureName != previousPicture)
        {
            m_picture.reset();
            m_digestOf.clear();
        }
        std::string maskName = CleanImageFileName(mask, "mask");
        if (!maskName.empty())
            m_maskName = maskName;
        else
        {
            m_maskName.clear();
            BeforeLayerChange(ImageLayerMask, nullptr);
            m_mask.reset();
            LayerChanged(ImageLayerMask);
            // The tokens it hid show, whichever of the host's messages came first.
            if (hadMask)
                UpdateTokenVisibility();
        }
    }
    if (!m_drawing && m_pictureName.empty())
        SetBlankSize(width, height);
    SetGrid(gridSize, offsetX, offsetY);
    SetZoomPercent(SaneZoom(zoomPercent));
    SetViewpoint(viewpointX, viewpointY);

    if (IsPlayer() && !fromPlayer)
        std::copy(digest, digest + 20, m_announcedDigest.emplace().begin());
    if (IsPlayer() && !m_pictureName.empty())
    {
        if (HoldsPicture(digest))
        {
            // The picture shown changes with its name; one being decoded comes when it is.
            if (m_useCount > 0 && !m_picture && !CDownloadedPictures::Instance().Decodes(GetNodePath()))
            {
                bool decodeFailed = false;
                LoadPicture(decodeFailed);
                TakeSizeFromLayers();
                PaintWaitingLayers();
            }
            if (!maskWasNamed && !m_maskName.empty())
                RequestSnapshot(ImageLayerMask);
            SendHaveImage(true);
            Compose();
            return;
        }
        RequestPictureFile();
    }
    Compose();
}

bool CImageValue::HoldsPicture(const uint8_t digest[20])
{
    // The picture shown was read from the cache with its digest, and is still what the cache
    // holds while no newer one is being decoded: the file is not read again.
    if (m_picture && m_digestOf == m_pictureName && !CDownloadedPictures::Instance().Decodes(GetNodePath()))
        return std::memcmp(m_pictureDigest.data(), digest, 20) == 0;
    std::unique_ptr<CDataFile> file = OpenPicture();
    if (!file)
        return false;
    uint8_t local[20];
    file->GetDigest(local);
    return std::memcmp(local, digest, 20) == 0;
}

std::string CImageValue::PictureRequestPath() const
{
    return IsModuleNode() ? m_pictureName + "@" + m_node->GetModuleName() : "campaign/" + m_pictureName;
}

bool CImageValue::RequestPictureFile()
{
    const ImageFileRequester& request = TheImageFileRequester();
    if (!request || !request(PictureRequestPath(), TransferPicture, GetNodePath(),
                             m_announcedDigest ? m_announcedDigest->data() : nullptr))
        return false;
    m_loading = true;
    RequestSnapshot(ImageLayerDrawing);
    RequestSnapshot(ImageLayerMask);
    return true;
}

void CImageValue::OnValueSent(CNetUser* user) const
{
    SendContainers(user);
}

void CImageValue::OnHolderRemoved(CNetUser* user)
{
    // The user's copy went with its tokens and pointers: a later share brings them again.
    std::erase(m_containersSentTo, user);
    std::erase(m_sendsHeldBack, user);
    std::erase(m_viewerSendsHeldBack, user);
}

void CImageValue::SendToViewers(CNetUser* only) const
{
    // A module's map in the players' parts is no node the host sends: its value goes to those
    // who hold it, as a campaign map's goes to its holders.
    if (!NetIsHostRole() || !m_node || !(m_node->GetPartFlags() & (PartModuleClient | PartModuleCommon)))
        return;
    // The players fetch the picture, or take their copy, by the digest they are told: the value
    // goes once it is there.
    if (!TakeCurrentDigest())
    {
        if (!only)
            m_viewerSendHeldBackToAll = true;
        else if (std::find(m_viewerSendsHeldBack.begin(), m_viewerSendsHeldBack.end(), only) ==
                 m_viewerSendsHeldBack.end())
            m_viewerSendsHeldBack.push_back(only);
        return;
    }
    CNetMessage message("DATAR");
    if (!m_node->BuildAnnounceMessage(message) || !AppendValuePart(message) || message.IsBad() ||
        message.GetLength() > CNetMessage::kMaxFramePayload)
        return;
    for (CNetUser* user : only ? std::vector<CNetUser*>{only} : NetSender()->LoggedInUsers())
        if (MaySeePicture(m_node, user))
            NetSender()->Send(message, user);
}

int CImageValue::SendToUser(CNetUser* user)
{
    if (!m_node)
        return 0;
    if (NetIsHostRole())
        return user ? m_node->ShareWithUser(user, false) : m_node->ShareWithAllUsers();
    if (NetIsClientRole())
        return m_node->ShareWithUser(nullptr, false);
    return 0;
}

void CImageValue::SendContainers(CNetUser* user) const
{
    // Tokens and pointers go once to each user each time it comes to hold the image (only the
    // host sends tokens): a grid change, "Preload Image" or a second share sends the image
    // alone, so nobody's tokens are sent again.
    if (!NetIsHostRole())
        return;
    std::vector<CNetUser*> users = user ? std::vector<CNetUser*>{user} : NetSender()->LoggedInUsers();
    for (CNetUser* u : users)
        if (u && MaySeePicture(m_node, u) &&
            std::find(m_containersSentTo.begin(), m_containersSentTo.end(), u) == m_containersSentTo.end())
        {
            m_containersSentTo.push_back(u);
            // A module's map came to the user from the module: the grid and mask the game
            // master gave it since come first (a campaign map's went with its share).
            SendToViewers(u);
            SendContainersTo(u);
        }
}

void CImageValue::SendContainersTo(CNetUser* user) const
{
    // Announcing the tokens changes none of them.
    const_cast<CImageValue*>(this)->SendAllTokens(user);
    SendContainerPointers(user);
    // One who gets the image while another draws knows the lock is taken, as the others do (a
    // turn offered to another is that one's).
    if (m_drawingLocked && user && m_lockHolder != user->GetName())
        SendDrawingLockHolderTo(user, AnnouncedHolder(), true);
    else if (!m_drawingLocked && user && !m_lockOfferedTo.empty() && m_lockOfferedTo != user->GetName())
        SendDrawingLockHolderTo(user, m_lockOfferedTo, true);
}

// --- The picture on a player ---------------------------------------------------------------------

void CImageValue::OnBitmapLoaded()
{
    m_picture.reset();
    if (!m_pictureName.empty() && m_useCount > 0)
    {
        bool decodeFailed = false;
        if (!LoadPicture(decodeFailed))
            m_picture.reset();
        TakeSizeFromLayers();
    }
    PaintWaitingLayers();
    Compose();
    m_loading = false;
    SendHaveImage(true);
}

void CImageValue::OnPictureDownloaded(const std::string& path, std::unique_ptr<CDataFile> file,
                                      const std::array<uint8_t, 20>& digest)
{
    // Bytes of a picture no longer named there, or of a map nobody shows, are not decoded.
    if (m_pictureName.empty() || path != PictureRequestPath() || m_useCount <= 0 || !file)
    {
        OnBitmapLoaded();
        return;
    }
    ReserveHeapForLayers(*file);
    CDownloadedPictures::Instance().Decode(GetNodePath(), m_pictureName, digest, std::move(file));
}

void CImageValue::TakeDownloadedPicture(const std::string& pictureName, const std::array<uint8_t, 20>& digest,
                                        std::unique_ptr<qv::gfx::DecodedPicture> picture)
{
    // A picture renamed meanwhile is asked for under its new name.
    if (pictureName != m_pictureName)
        return;
    m_picture.reset();
    if (picture && m_useCount > 0)
    {
        m_pictureDigest = digest;
        m_digestOf = m_pictureName;
        m_picture = std::make_unique<CPictureLayer>(std::move(picture));
        TakeSizeFromLayers();
    }
    PaintWaitingLayers();
    Compose();
    m_loading = false;
    SendHaveImage(true);
}

void CImageValue::SendHaveImage(bool has)
{
    if (!NetIsClientRole() || !m_node)
        return;
    CNetMessage message("IMGAR");
    uint8_t flag = has ? 1 : 0;
    message.WriteBytes(&flag, 1);
    message.WriteStdString(GetNodePath());
    NetSender()->SendToHost(message);
}

void CImageValue::SetUserHasImage(CNetUser* user, bool has)
{
    if (!user)
        return;
    auto found = std::find(m_usersWithPicture.begin(), m_usersWithPicture.end(), user);
    if (found != m_usersWithPicture.end())
    {
        if (!has)
            m_usersWithPicture.erase(found);
        return;
    }
    if (has)
        m_usersWithPicture.push_back(user);
    UpdateAllUsersHaveImage();
    // A module's map comes to a player with its module, not from the host: the player's report
    // is the host's word that it holds the map, and what lies on it follows (once).
    if (has)
        SendContainers(user);
}

void CImageValue::UpdateAllUsersHaveImage()
{
    bool all = true;
    if (INetSender* sender = NetSender())
        for (CNetUser* user : sender->LoggedInUsers())
            if (std::find(m_usersWithPicture.begin(), m_usersWithPicture.end(), user) == m_usersWithPicture.end())
                all = false;
    m_allUsersHavePicture = all;
    if (all)
        CDXCore::Instance().Invalidate(nullptr);
}

void CImageValue::OnUserLeft(CNetUser* user)
{
    std::erase(m_usersWithPicture, user);
    std::erase(m_containersSentTo, user);
    std::erase(m_sendsHeldBack, user);
    m_lockTurns.Forget(user);
    // A lock held or offered by a user who left would keep everyone else from drawing.
    if (user && !user->GetName().empty() && !IsPlayer())
    {
        const bool held = m_drawingLocked && m_lockHolder == user->GetName();
        if (held)
            SetDrawingLockHolder(std::string(), false);
        if (held || m_lockOfferedTo == user->GetName())
            PassDrawingLock();
    }
    UpdateAllUsersHaveImage();
}

// --- The drawing lock ----------------------------------------------------------------------------

void CImageValue::RequestDrawingLock(bool wanted)
{
    if (IsPlayer())
    {
        // What the lock will be once the host answered what it was asked: a stroke finished
        // while the lock is being given back asks for it again, right behind the give-back.
        const bool mine =
            m_lockAsks.empty() ? m_drawingLocked && m_lockHolder == LocalUserName() : m_lockAsks.back();
        if (wanted == mine)
            return;
        // Asked for while another holds it too: the host counts the player among those who wait,
        // and says the lock is free when its turn comes. The game master's kept lock it would
        // only refuse.
        if (wanted && m_lockAsks.empty() && GameMasterKeepsLock())
            return;
        if (!NetIsClientRole() || !m_node)
            return;
        CNetMessage message("IMGLQ");
        message.WriteStdString(GetNodePath());
        uint8_t flag = wanted ? 1 : 0;
        message.WriteBytes(&flag, 1);
        if (NetSender()->SendToHost(message) >= 0)
        {
            m_lockAsks.push_back(wanted);
            ++m_lockAsksSent;
            m_lockAskedAt = qv::NowMs();
        }
        return;
    }
    if (wanted)
    {
        if (m_drawingLocked && m_lockHolder == LocalUserName())
        {
            // Kept from the menu while a stroke of the game master's holds it.
            if (m_hostKeepsLock)
            {
                m_lockTurns.StopWaiting();
                m_lockTurns.EndLateStrokes();
                SendDrawingLockHolder(AnnouncedHolder(), true);
            }
            return;
        }
        // What players asked before goes first; a player's lock, or a turn offered, is the game
        // master's once it is free (PassDrawingLock), and his strokes wait for it meanwhile. Kept
        // from the menu, it is his at once: the player it was offered to hears it is not.
        if (!m_drawingLocked)
            SettleWaitingStrokes();
        if (m_hostKeepsLock && !m_drawingLocked)
            WithdrawLockOffer();
        if (m_drawingLocked || !m_lockOfferedTo.empty())
            return;
        // Kept from the menu: no player's stroke is taken from now, a late one neither.
        if (m_hostKeepsLock)
        {
            m_lockTurns.StopWaiting();
            m_lockTurns.EndLateStrokes();
        }
        SendDrawingLockHolder(m_hostKeepsLock ? kKeptLockHolder : LocalUserName(), true);
        SetDrawingLock(true, true);
        return;
    }
    if (!m_drawingLocked && m_lockOfferedTo.empty())
        return;
    SettleWaitingStrokes();
    if (!m_drawingLocked && m_lockOfferedTo.empty())
        return;
    // Given back while a player holds it, the lock is taken from that player, whose names go
    // behind those who wait for a while.
    if (m_drawingLocked && m_lockHolder != LocalUserName())
        if (CNetUser* from = NetSender() ? NetSender()->FindUser(m_lockHolder.c_str()) : nullptr)
            m_lockTurns.Ended(from, CDrawingLockTurns::EEnd::TakenBack, qv::NowMs());
    WithdrawLockOffer();
    SetDrawingLockHolder(std::string(), false);
    SetDrawingLock(true, false);
    PassDrawingLock();
}

bool CImageValue::ViewsWantLock() const
{
    return std::any_of(m_views.begin(), m_views.end(), [](const IImageValueView* v) { return v->WantsDrawingLock(); });
}

bool CImageValue::ViewsWaitForLock() const
{
    return !HoldsDrawingLockHere() && ViewsWantLock();
}

bool CImageValue::GameMasterKeepsLock() const
{
    if (IsPlayer())
        return m_drawingLocked && m_lockHolder == kKeptLockHolder;
    return m_drawingLocked && m_hostKeepsLock;
}

std::string CImageValue::AnnouncedHolder() const
{
    return m_hostKeepsLock && m_lockHolder == LocalUserName() ? std::string(kKeptLockHolder) : m_lockHolder;
}

void CImageValue::LockCameFree()
{
    // A player asks at once (one request at a time: an answer still to come is followed by
    // this again); the host's own waits are taken up where the lock passes on.
    if (IsPlayer() && !m_drawingLocked && m_lockAsks.empty() && ViewsWaitForLock())
        RequestDrawingLock(true);
}

void CImageValue::GiveBackUnusedLock()
{
    // The game master's views give back what they took themselves.
    if (IsPlayer() && HoldsDrawingLockHere() && !ViewsWantLock())
        RequestDrawingLock(false);
}

void CImageValue::CheckLockWait(uint64_t now)
{
    if (!IsPlayer())
    {
        CheckLockTurns(now);
        return;
    }
    // Held with strokes that wait (drawn while the lock was on its way back to this player, or
    // in a view that came meanwhile): they go now.
    if (HoldsDrawingLockHere() && ViewsWantLock())
    {
        TellViewsLockAnswer(true, true);
        return;
    }
    if (!ViewsWaitForLock() || !m_lockAsks.empty() || GameMasterKeepsLock())
        return;
    // Refused while nobody held it (the word that it is free crossed a request, or another's
    // turn came first): asked again after a while. Held by another, asked again now and then:
    // its turn comes by the host's word, which must not go astray for good.
    if (now - m_lockAskedAt >= (m_drawingLocked ? kLockAskAgainMs : kLockRetryMs))
        RequestDrawingLock(true);
}

void CImageValue::CheckLockTurns(uint64_t now)
{
    INetSender* sender = NetSender();
    if (IsPlayer() || !sender)
        return;
    const std::string path = GetNodePath();
    // Turns that ended under their holders: the names not told hear where the lock is; a turn
    // of which no stroke changed the drawing, once none waits to be painted, and an offer never
    // answered, lapsed.
    const auto strokesWait = [&path](const CNetUser* user)
    { return CStrokeBudget::Instance().WaitsFor(user, path); };
    for (const CDrawingLockTurns::Due& due : m_lockTurns.TakeDue(now, strokesWait))
    {
        if (due.tell)
            SendLockNewsTo(sender->FindUser(due.user->GetName().c_str()));
        if (due.lapsed)
            LogLapse(due.user, path, due.offer, now);
    }
    if (GameMasterKeepsLock())
        return;
    if (!m_lockOfferedTo.empty())
    {
        // A turn offered and not taken in its time goes on (the player's program is busy and
        // answers late, or its names only ask).
        if (!m_lockTurns.OfferOver(now))
            return;
        m_lockTurns.Missed(now);
        m_lockOfferedTo.clear();
        PassDrawingLock();
        return;
    }
    if (!m_drawingLocked)
    {
        // Free while someone waits: a player whose sitting out ended, the game master.
        if (m_lockTurns.Next(ViewsWaitForLock(), now))
            PassDrawingLock();
        return;
    }
    CNetUser* holder = m_lockHolder == LocalUserName() ? nullptr : sender->FindUser(m_lockHolder.c_str());
    if (!holder || !m_lockTurns.TurnOver(ViewsWaitForLock(), now))
        return;
    // The turn lasted what sending its strokes takes while others wait: it goes on, whatever the
    // holder sends. One in which the holder changed nothing lapsed, which counts against it (its
    // strokes still waiting to be painted are drawing too).
    if (m_lockTurns.Ended(holder, CDrawingLockTurns::EEnd::Over, now, strokesWait(holder)))
        LogLapse(holder, path, false, now);
    SetDrawingLockHolder(std::string(), false);
    PassDrawingLock();
}

void CImageValue::WithdrawLockOffer()
{
    m_lockOfferedTo.clear();
    m_lockTurns.OfferWithdrawn();
}

void CImageValue::PassDrawingLock()
{
    INetSender* sender = NetSender();
    if (IsPlayer() || m_drawingLocked || !sender)
        return;
    const uint64_t now = qv::NowMs();
    WithdrawLockOffer();
    while (std::optional<CDrawingLockTurns::Turn> next = m_lockTurns.Next(ViewsWaitForLock(), now))
    {
        if (next->gameMaster)
        {
            RequestDrawingLock(true);
            return;
        }
        CNetUser* user = sender->FindUser(next->user->GetName().c_str());
        if (user != next->user || !MaySeePicture(m_node, user))
        {
            m_lockTurns.Forget(next->user);
            continue;
        }
        // The player hears the lock is free and asks for it; the others that it is the player's.
        m_lockOfferedTo = user->GetName();
        m_lockTurns.Offered(user, now);
        for (CNetUser* each : sender->LoggedInUsers())
            if (MaySeePicture(m_node, each))
                SendDrawingLockHolderTo(each, each == user ? std::string() : m_lockOfferedTo, each != user);
        return;
    }
    SendDrawingLockHolder(std::string(), false);
}

bool CImageValue::MayDraw(const CNetUser* user, uint64_t now) const
{
    if (!user)
        return false;
    if (m_drawingLocked && m_lockHolder == user->GetName())
        return true;
    // A stroke of a turn that ended under the player, never under the game master's lock.
    return !GameMasterKeepsLock() && m_lockTurns.MayDrawLate(user, now);
}

bool CImageValue::NoteStrokeFrom(const CNetUser* user, uint64_t now)
{
    if (!user)
        return false;
    if (m_drawingLocked && m_lockHolder == user->GetName())
    {
        m_lockTurns.StrokeCame(user, now);
        return true;
    }
    if (!m_lockTurns.Untold(user))
        return false;
    m_lockTurns.UntoldStrokeCame(user, now);
    return true;
}

void CImageValue::SendLockNewsTo(CNetUser* user) const
{
    if (!user || !m_node || !MaySeePicture(m_node, user))
        return;
    if (m_drawingLocked)
    {
        if (m_lockHolder != user->GetName())
            SendDrawingLockHolderTo(user, AnnouncedHolder(), true);
    }
    else if (!m_lockOfferedTo.empty())
    {
        const bool toUser = m_lockOfferedTo == user->GetName();
        SendDrawingLockHolderTo(user, toUser ? std::string() : m_lockOfferedTo, !toUser);
    }
    else
        SendDrawingLockHolderTo(user, std::string(), false);
}

void CImageValue::HandleLockRequest(CNetUser* sender, bool wanted)
{
    if (!sender)
        return;
    const uint64_t now = qv::NowMs();
    const std::string& name = sender->GetName();
    // What it sends from now is of another turn: a turn that ended under it without a stroke
    // that changed the drawing lapsed.
    const bool untold = m_lockTurns.Untold(sender);
    if (m_lockTurns.Asked(sender, now))
        LogLapse(sender, GetNodePath(), false, now);
    const bool holds = m_drawingLocked && m_lockHolder == name;
    const bool offered = !m_drawingLocked && !m_lockOfferedTo.empty() && m_lockOfferedTo == name;
    if (!wanted)
    {
        // The give-back of a turn that ended before it heard so (it held the lock through its
        // drag): taken, and it hears where the lock went.
        if (untold)
        {
            SendLockAnswer(sender, true, false);
            SendLockNewsTo(sender);
            return;
        }
        // Not its to give back: it waits no more.
        if (!holds && !offered)
        {
            m_lockTurns.GaveUp(sender);
            SendLockAnswer(sender, false, m_drawingLocked || !m_lockOfferedTo.empty());
            return;
        }
        m_lockTurns.Ended(sender, CDrawingLockTurns::EEnd::GivenBack, now);
        m_lockOfferedTo.clear();
        if (holds)
            SetDrawingLockHolder(std::string(), false);
        // The giver hears first that it gave the lock back, then where the lock goes.
        SendLockAnswer(sender, true, false);
        PassDrawingLock();
        return;
    }
    if (untold)
        SendLockNewsTo(sender);
    // A free lock nobody was offered goes to the asker unless another's turn comes first, which
    // is offered it (a player sitting out waits behind those who do not; one the game master
    // took it from, behind others). Nobody else wants it: the asker's, whoever it is.
    bool takes = offered;
    if (!m_drawingLocked && m_lockOfferedTo.empty())
    {
        if (!m_lockTurns.TakesFreeLock(sender, ViewsWaitForLock(), now))
            PassDrawingLock();
        takes = !m_drawingLocked && (m_lockOfferedTo.empty() || m_lockOfferedTo == name);
    }
    if (takes)
    {
        // The others heard of an offered turn when it was offered.
        const bool announced = !m_lockOfferedTo.empty();
        m_lockOfferedTo.clear();
        m_lockTurns.Began(sender, now);
        SetDrawingLockHolder(name, true);
        if (!announced)
            SendDrawingLockHolder(name, true);
        SendLockAnswer(sender, true, true);
        return;
    }
    // Refused: the lock is another's, or offered to another. The player waits for its turn (not
    // for the lock it holds, nor for the game master's kept lock, which it hears of).
    if (!holds && !GameMasterKeepsLock())
        m_lockTurns.Wait(sender, now);
    SendLockAnswer(sender, false, m_drawingLocked || !m_lockOfferedTo.empty());
}

void CImageValue::SendLockAnswer(CNetUser* user, bool granted, bool locked) const
{
    INetSender* out = NetSender();
    if (!NetIsHostRole() || !out || !user)
        return;
    CNetMessage reply("IMGLR");
    reply.WriteStdString(GetNodePath());
    uint8_t flags[2] = {uint8_t(granted ? 1 : 0), uint8_t(locked ? 1 : 0)};
    reply.WriteBytes(flags, 2);
    out->Send(reply, user);
}

bool CImageValue::HoldsDrawingLockHere() const
{
    return m_drawingLocked && m_lockHolder == LocalUserName() && m_lockAsks.empty();
}

void CImageValue::SetDrawingLock(bool granted, bool locked)
{
    // The answer to the oldest request (the host's own are decided at once).
    if (IsPlayer())
        NoteLockAnswer();
    if (granted)
    {
        m_drawingLocked = locked;
        if (locked)
            m_lockHolder = LocalUserName();
        else
            m_lockHolder.clear();
    }
    TellViewsLockAnswer(granted, locked);
    // Given back after the host said the lock is free: a view that waits asks now.
    if (granted && !locked)
        LockCameFree();
}

void CImageValue::TellViewsLockAnswer(bool granted, bool locked)
{
    TellViews([&](IImageValueView& view) { view.OnDrawingLockChanged(granted, locked); });
    // Every view sent what waited: the lock goes back unless one still draws with it (a grant
    // that comes when no view wants it any more, the map closed meanwhile, goes back at once).
    GiveBackUnusedLock();
}

void CImageValue::NoteLockAnswer()
{
    if (!m_lockAsks.empty())
        m_lockAsks.pop_front();
    // The host decided the request after the strokes sent before it: it has taken them.
    ++m_lockAnswers;
    while (!m_unconfirmed.empty() && m_unconfirmed.front().asksBefore < m_lockAnswers)
        m_unconfirmed.pop_front();
}

void CImageValue::SetDrawingLockHolder(const std::string& holder, bool locked)
{
    m_drawingLocked = locked;
    // The whole name: a holder's give-back is matched against it.
    m_lockHolder = holder;
    TellViews([](IImageValueView& view) { view.OnDrawingLockHolderChanged(); });
    if (!IsPlayer())
        return;
    if (GameMasterKeepsLock())
        TellViews([](IImageValueView& view) { view.OnGameMasterKeepsLock(); });
    else if (!locked)
        LockCameFree();
}

void CImageValue::SendDrawingLockHolder(const std::string& holder, bool locked)
{
    if (!NetIsHostRole() || !m_node)
        return;
    // Only those who have the image hear of it; one who gets it later is told then.
    for (CNetUser* user : NetSender()->LoggedInUsers())
        if ((holder.empty() || user->GetName() != holder) && MaySeePicture(m_node, user))
            SendDrawingLockHolderTo(user, holder, locked);
}

void CImageValue::SendDrawingLockHolderTo(CNetUser* user, const std::string& holder, bool locked) const
{
    // A holder whose turn ended before anything of it came hears of it only once its stroke came
    // (so that a program holding the lock through its drag keeps its stroke).
    if (!NetIsHostRole() || !m_node || !user || m_lockTurns.Untold(user))
        return;
    CNetMessage message("IMGNR");
    message.WriteStdString(GetNodePath());
    message.WriteStdString(holder);
    uint8_t flag = locked ? 1 : 0;
    message.WriteBytes(&flag, 1);
    NetSender()->Send(message, user);
}

// --- Strokes -------------------------------------------------------------------------------------------

void CImageValue::SendStroke(const ImageStroke& stroke, bool localOnly, bool inkDrawn)
{
    ImageStroke painted = stroke;
    const bool sends = !localOnly && m_node && (NetIsHostRole() || NetIsClientRole());
    const std::string path = sends ? GetNodePath() : std::string();
    std::vector<ImageStroke> frames;
    if (sends)
    {
        frames = SplitStrokeForFrames(stroke, static_cast<int>(path.size()) + 1);
        // A polygon is what the frame carried; freehand ink is the same in its runs.
        if (stroke.kind != StrokeFreehand && !frames.empty())
            painted = frames.front();
    }
    if (!IsPlayer())
        SettleWaitingStrokes();
    // The host paints before it sends: a player waiting for a snapshot made before the stroke
    // gets it after that snapshot.
    if (!IsPlayer() && (painted.kind != StrokeFreehand || !inkDrawn))
        ApplyStroke(painted);
    const bool host = NetIsHostRole();
    for (const ImageStroke& part : frames)
    {
        CNetMessage message(host ? "IMSTR" : "IMSTQ");
        message.WriteStdString(path);
        part.Write(message);
        if (host)
            SendLayerChange(message, part.PaintedLayer(), nullptr);
        else
            NetSender()->SendToHost(message);
    }
    if (!IsPlayer())
        return;
    // Until the host answers the next lock request, a change of the host's may have come before
    // or after the stroke.
    if (!frames.empty() && painted.PaintedLayer() == ImageLayerDrawing)
    {
        if (m_unconfirmed.size() >= kMaxUnconfirmed)
            m_unconfirmed.pop_front();
        m_unconfirmed.push_back(SentStroke{painted, m_lockAsksSent});
    }
    if (m_useCount <= 0)
        return;
    // A player's own stroke sent after it asked for a snapshot is not in that snapshot: it
    // is painted again on it.
    const int layer = painted.layer == ImageLayerMask ? ImageLayerMask : ImageLayerDrawing;
    LayerSync& sync = m_sync[layer];
    const bool canPaint = CanPaint(layer);
    if (canPaint && (painted.kind != StrokeFreehand || !inkDrawn))
    {
        PaintStroke(painted);
        // Ink drawn after this erase (waiting for the lock, or under way) stays over it.
        if (painted.layer == ImageLayerDrawing && painted.kind == StrokePolygon && painted.mode == StrokeErase)
            RepaintUnsentInk(&painted.points, false);
    }
    if (!canPaint || sync.asked > sync.settled)
        Hold(layer, HeldStroke{painted, sync.asked, canPaint, false, true});
}

void CImageValue::SendLayerChange(const CNetMessage& message, int layer, const CNetUser* except) const
{
    INetSender* sender = NetSender();
    if (!sender || !m_node)
        return;
    const std::string path = GetNodePath();
    const uint64_t version = LayerVersion(layer);
    CLayerSnapshots& snapshots = CLayerSnapshots::Instance();
    for (CNetUser* user : sender->LoggedInUsers())
        if (user != except && MaySeePicture(m_node, user) && !snapshots.HoldBack(path, layer, user, message, version))
            sender->Send(message, user);
}

// --- Snapshots -----------------------------------------------------------------------------------------

void CImageValue::RequestSnapshot(int layer)
{
    if (!IsPlayer() || !NetIsClientRole() || !m_node || (layer != ImageLayerDrawing && layer != ImageLayerMask))
        return;
    CNetMessage message("IMSSQ");
    message.WriteStdString(GetNodePath());
    message.WriteInt(layer);
    if (NetSender()->SendToHost(message) >= 0)
        ++m_sync[layer].asked;
}

void CImageValue::RequestDrawingSnapshot()
{
    if (!IsPlayer())
        return;
    m_awaitingDrawingSnapshot = true;
    m_snapshotAsks = 1;
    m_snapshotAskedAt = qv::NowMs();
    RequestSnapshot(ImageLayerDrawing);
}

void CImageValue::CheckSnapshotWait(uint64_t now)
{
    if (!m_awaitingDrawingSnapshot || now - m_snapshotAskedAt < kSnapshotWaitMs)
        return;
    if (m_snapshotAsks >= kSnapshotAsks)
    {
        // The host has none to give: what the player has is painted on, as it is.
        m_awaitingDrawingSnapshot = false;
        m_snapshotAsks = 0;
        LayerSync& sync = m_sync[ImageLayerDrawing];
        sync.asked = sync.answered;
        TrimHeld(ImageLayerDrawing);
        return;
    }
    ++m_snapshotAsks;
    m_snapshotAskedAt = now;
    RequestSnapshot(ImageLayerDrawing);
}

bool CImageValue::SendSnapshot(int layer, CNetUser* user)
{
    if (!user || !NetIsHostRole() || (layer != ImageLayerDrawing && layer != ImageLayerMask) || !m_node)
        return true;
    return CLayerSnapshots::Instance().Ask(GetNodePath(), layer, user);
}

CImageValue::SnapshotSource CImageValue::SnapshotSourceOf(int layer)
{
    SnapshotSource source;
    if (!NetIsHostRole() || (layer != ImageLayerDrawing && layer != ImageLayerMask))
        return source;
    // A module's picture is no file of the campaign: its layers are read here, as before.
    if (IsModuleNode())
        EnsureHostLayers(layer);
    CBitmap* held = layer == ImageLayerDrawing ? m_drawing.get() : m_mask.get();
    if (held)
    {
        source.kind = SnapshotSource::Pixels;
        source.width = held->GetWidth();
        source.height = held->GetHeight();
        return source;
    }
    // Not held: its file, once what is read or written of it is there.
    if (LayerFileBusy(layer))
    {
        source.kind = SnapshotSource::Later;
        return source;
    }
    const std::string folder = CampaignFolder();
    const std::string& name = layer == ImageLayerDrawing ? m_drawingName : m_maskName;
    std::optional<std::string> path =
        folder.empty() || name.empty() ? std::nullopt : qv::ResolveUnder(folder, name);
    // Not held: the layer is its file, which the host wrote (grey, the red channel the alpha).
    if (m_useCount <= 0 && path && qv::FileExists(*path))
    {
        source.kind = SnapshotSource::File;
        source.file = *path;
        return source;
    }
    if (layer != ImageLayerDrawing)
        return source;
    // A player that asks for the drawing gets one even before anyone drew (every answer it
    // waits for comes, in order): an empty one of the size it would be made at.
    source.kind = SnapshotSource::Blank;
    source.width = m_picture ? m_picture->Width() : m_width;
    source.height = m_picture ? m_picture->Height() : m_height;
    std::optional<std::string> picture =
        folder.empty() || m_pictureName.empty() ? std::nullopt : qv::ResolveUnder(folder, m_pictureName);
    if (!m_picture && picture && qv::FileExists(*picture))
        source.file = *picture;
    else if (source.width <= 0 || source.height <= 0)
        source.kind = SnapshotSource::None;
    return source;
}

bool CImageValue::CopyLayerRows(int layer, int top, int rows, int width, int height, uint8_t* out)
{
    CBitmap* bitmap = layer == ImageLayerDrawing ? m_drawing.get() : m_mask.get();
    if (!bitmap || bitmap->GetWidth() != width || bitmap->GetHeight() != height || top < 0 || rows <= 0 ||
        top + rows > height)
        return false;
    RECT area{0, top, width, top + rows};
    if (!bitmap->Lock(&area))
        return false;
    for (int y = top; y < top + rows; ++y)
        for (int x = 0; x < width;)
        {
            int run = 0;
            const uint8_t* p = bitmap->LockedRun(x, y, &run);
            if (!p || run <= 0)
                break;
            run = std::min(run, width - x);
            uint8_t* row = out + static_cast<size_t>(y - top) * width + x;
            for (int i = 0; i < run; ++i)
                row[i] = p[i * 4 + 3];
            x += run;
        }
    bitmap->Unlock();
    return true;
}

void CImageValue::FetchSnapshot(int layer, const std::string& path)
{
    if (!IsPlayer() || (layer != ImageLayerDrawing && layer != ImageLayerMask))
        return;
    ++m_sync[layer].answered;
    const ImageFileRequester& request = TheImageFileRequester();
    int kind = layer == ImageLayerDrawing ? TransferDrawingSnapshot : TransferMaskSnapshot;
    if (!request || !request(path, kind, GetNodePath(), nullptr))
        SettleSnapshot(layer);
}

void CImageValue::OnSnapshotDownloaded(int layer, const std::string& path, const CDataFile* file)
{
    if (layer != ImageLayerDrawing && layer != ImageLayerMask)
        return;
    if (file)
        MergeSnapshot(layer, path, reinterpret_cast<const uint8_t*>(file->GetContents()), file->GetLength());
    else
        SettleSnapshot(layer);
    // The host can let go of the file either way.
    if (NetIsClientRole())
    {
        CNetMessage message("IMSAQ");
        message.WriteStdString(path);
        NetSender()->SendToHost(message);
    }
}
