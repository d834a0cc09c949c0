// Portraits on the wire: uploads at the host, announcements at the clients.
#include "net/PortraitReceiver.h"

#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/SHA1.h"
#include "net/IdentityManager.h"
#include "net/ImageClient.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

#include <algorithm>
#include <cstring>

namespace
{
// The CHPRR frame holds the identity string and then the raw digest bytes. StorePortrait sends it
// to everyone, and ReceiveRequest sends it to the one user who asked.
CNetMessage Announcement(const std::string& identity, const unsigned char digest[CSHA1::kDigestSize])
{
    CNetMessage message("CHPRR");
    message.WriteStdString(identity);
    message.WriteBytes(digest, CSHA1::kDigestSize);
    return message;
}

// The identity is cut to 40 characters in the line. The default level is a warning; inside a
// player's request scope, that counts as an offence and a notice does not.
void Refuse(const CNetUser* sender, const std::string& identity, const char* why, LogLevel level = LogWarning)
{
    LogConsoleFormat(LogNetwork, level, "Portrait for \"%.40s\" from '%s' dropped: %s", identity.c_str(),
                     sender ? sender->GetName().c_str() : "", why);
}
} // namespace

CPortraitReceiver& PortraitReceiver()
{
    static CPortraitReceiver receiver;
    return receiver;
}

// A token bucket per user. Each user starts with kUploadBurst uploads and earns one back for every
// whole kUploadIntervalMs that passes, up to the burst. Since since moves only by whole intervals,
// leftover time carries over. Were the interval 1000 ms with since at 0, a call at 2500 would earn
// 2, set since to 2000, and count the other 500 toward the next upload.
bool CPortraitReceiver::TakeUpload(const std::string& user, uint64_t now)
{
    Pace& pace = m_pace.try_emplace(user, Pace{kUploadBurst, now}).first->second;
    const uint64_t earned = (now - pace.since) / kUploadIntervalMs;
    if (earned > 0)
    {
        pace.allowance = int(std::min<uint64_t>(kUploadBurst, uint64_t(pace.allowance) + earned));
        pace.since += earned * kUploadIntervalMs;
    }
    // An empty bucket refuses without going below zero.
    if (pace.allowance == 0)
        return false;
    --pace.allowance;
    return true;
}

bool CPortraitReceiver::ReceiveChunk(CNetMessage& message, CNetUser* sender)
{
    // The payload is two bytes (chunk number and chunk count), the file size, the chunk length,
    // the identity, and then the chunk's bytes. All fields are read before IsBad is checked once.
    const uint8_t* head = message.ReadBytes(2);
    int32_t size = message.ReadInt();
    int32_t length = message.ReadInt();
    std::string identity = message.ReadString();
    if (message.IsBad() || !head || !sender)
        return false;
    // An empty identity means the sender's current identity.
    if (identity.empty())
        identity = sender->GetCurrentIdentity();
    const int number = head[0], count = head[1];
    // The file is named by the id: only a plain id of the sender's own identity names one.
    const IdentityRecord* record = IdentityManager().FindIdentity(identity);
    if (!CIdentityManager::IsPlainId(identity) || !record || record->owner != sender->GetName())
        return Refuse(sender, identity, "not an identity of the sender"), false;
    auto it = m_uploads.find(identity);
    // Later chunks of an upload refused at its first chunk are dropped silently. The marker is
    // erased when the last chunk comes.
    if (number != 1 && it != m_uploads.end() && it->second.refused && it->second.owner == sender->GetName())
    {
        // The rest of an upload refused at its start: one refusal was enough.
        if (number >= count)
            m_uploads.erase(it);
        return false;
    }
    if (size <= 0 || size > kMaxPortraitBytes)
        return Refuse(sender, identity, "too large"), false;
    // The count rounds up. A file of two and a half chunk sizes makes 3 chunks, and chunk 3 starts
    // at twice the chunk size and carries half a chunk. The length must match exactly what remains
    // in the message.
    const int chunks = (size + kPortraitChunkSize - 1) / kPortraitChunkSize;
    const int64_t offset = int64_t(number - 1) * kPortraitChunkSize;
    if (number < 1 || count != chunks || number > count || length < 0 || length > kPortraitChunkSize ||
        length != message.Remaining() || offset + length > size)
        return Refuse(sender, identity, "outside the announced file"), false;
    if (number == 1)
    {
        // A first chunk drops every unfinished upload of this sender, so each user has at most one
        // upload in progress.
        std::erase_if(m_uploads,
                      [&](const auto& upload) { return upload.second.owner == sender->GetName(); });
        if (!TakeUpload(sender->GetName(), qv::NowMs()))
        {
            // A refused marker is left only when more chunks will follow, so that they are dropped
            // without a log line each.
            if (count > 1)
                m_uploads[identity] = Upload{sender->GetName(), std::string(), 0, true};
            // Only too soon, not wrong: told, but not held against the player.
            return Refuse(sender, identity, "portraits are coming too fast", LogNotice), false;
        }
        // The buffer is the whole announced file, and each chunk is copied to its own offset.
        m_uploads[identity] = Upload{sender->GetName(), std::string(size_t(size), '\0'), 0, false};
    }
    it = m_uploads.find(identity);
    // A later chunk is refused when no upload was started for this identity, another user owns it,
    // or it announces a different size.
    if (it == m_uploads.end() || it->second.owner != sender->GetName() || it->second.refused ||
        it->second.bytes.size() != size_t(size))
        return Refuse(sender, identity, "no upload in progress"), false;
    const uint8_t* bytes = message.ReadBytes(length);
    if (length > 0 && !bytes)
        return false;
    if (length > 0)
        std::memcpy(it->second.bytes.data() + offset, bytes, size_t(length));
    it->second.received += size_t(length);
    // The upload ends when the chunk whose number equals the count arrives.
    if (number != count)
        return true;
    // The bytes are moved out and the entry erased before the picture check, so a refused file
    // leaves nothing behind.
    std::string file = std::move(it->second.bytes);
    m_uploads.erase(it);
    // Checked from the header before anything decodes it.
    if (std::string problem = PortraitPictureProblem(file.data(), file.size()); !problem.empty())
        return Refuse(sender, identity, problem.c_str()), false;
    return StorePortrait(identity, file);
}

// The file is saved as portraits/<id>. Only the host then announces its digest to every user, and
// then the builder runs on any side.
bool CPortraitReceiver::StorePortrait(const std::string& identity, const std::string& bytes)
{
    if (!CIdentityManager::IsPlainId(identity))
        return false;
    CDataFile file;
    file.SetContents(bytes.data(), uint32_t(bytes.size()));
    if (!file.Save("portraits/" + identity, true, false))
    {
        LogConsoleFormat(LogNetwork, LogWarning, "The portrait of \"%s\" could not be saved",
                         identity.c_str());
        return false;
    }
    unsigned char digest[CSHA1::kDigestSize];
    file.GetDigest(digest);
    if (INetSender* net = NetSender(); net && net->IsHost())
        net->SendToAll(Announcement(identity, digest));
    if (m_builder)
        m_builder(identity);
    return true;
}

// Only the asker gets an answer, with the digest of the stored file. If the file is missing or no
// session runs, nothing is sent.
bool CPortraitReceiver::ReceiveRequest(CNetMessage& message, CNetUser* sender)
{
    std::string identity = message.ReadString();
    if (message.IsBad() || !sender || !CIdentityManager::IsPlainId(identity))
        return false;
    std::unique_ptr<CDataFile> file = OpenPortraitFile(identity, true);
    INetSender* net = NetSender();
    if (!file || !net)
        return false;
    unsigned char digest[CSHA1::kDigestSize];
    file->GetDigest(digest);
    net->Send(Announcement(identity, digest), sender);
    return true;
}

bool CPortraitReceiver::ReceiveAnnouncement(CNetMessage& message, CNetManager& manager)
{
    std::string name = message.ReadString();
    const uint8_t* digest = message.ReadBytes(CSHA1::kDigestSize);
    if (message.IsBad() || !digest)
        return false;
    // Only the last path component is kept, so a name like a/b/id still fetches by the bare id
    // alone.
    const size_t cut = name.find_last_of("/\\");
    std::string identity = cut == std::string::npos ? name : name.substr(cut + 1);
    // The cache entry and the download are named by the id: nothing else is fetched.
    if (!CIdentityManager::IsPlainId(identity))
        return false;
    // A cached copy with the same digest is built at once and is not downloaded again.
    if (std::unique_ptr<CDataFile> cached = OpenPortraitFile(identity, true))
    {
        unsigned char have[CSHA1::kDigestSize];
        cached->GetDigest(have);
        if (std::memcmp(have, digest, CSHA1::kDigestSize) == 0)
        {
            if (m_builder)
                m_builder(identity);
            return true;
        }
    }
    // The download handler takes the id back from the downloaded path and builds only on a
    // successful transfer of a plain id.
    manager.SetDownloadHandler(TransferPortrait,
                               [this](CImageClient& client, bool ok)
                               {
                                   const std::string& path = client.GetPath();
                                   std::string id = path.substr(path.find_last_of('/') + 1);
                                   if (ok && m_builder && CIdentityManager::IsPlainId(id))
                                       m_builder(id);
                               });
    // True when a request for the file was started.
    return manager.RequestFile("campaign/portraits/" + identity, TransferPortrait, false) != nullptr;
}

void RegisterPortraitHandlers()
{
    // Uploads and requests are handled only on the host, and announcements only on a client.
    // Anything else comes back Dropped.
    auto outcome = [](bool applied) { return applied ? NetHandled::Applied : NetHandled::Dropped; };
    RegisterNetMessageHandler(
        "CHPDQ", [outcome](NetIncoming& in)
        { return outcome(in.manager.IsHost() && PortraitReceiver().ReceiveChunk(in.message, in.user)); });
    RegisterNetMessageHandler(
        "CHPRQ", [outcome](NetIncoming& in)
        { return outcome(in.manager.IsHost() && PortraitReceiver().ReceiveRequest(in.message, in.user)); });
    RegisterNetMessageHandler("CHPRR",
                              [outcome](NetIncoming& in) {
                                  return outcome(
                                      !in.manager.IsHost() &&
                                      PortraitReceiver().ReceiveAnnouncement(in.message, in.manager));
                              });
}
