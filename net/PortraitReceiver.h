// Portraits on the wire: the host puts a player's CHPDQ chunks together and stores the file
// as the campaign portrait of the identity, answers CHPRQ, and every client takes CHPRR by
// building the portrait from its cache or fetching the file from the host.
#pragma once

#include "net/PortraitUpload.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CNetManager;
class CNetMessage;
class CNetUser;

class CPortraitReceiver
{
public:
    // The largest portrait file the host takes: what the chunk numbering can carry.
    static constexpr int32_t kMaxPortraitBytes = kMaxPortraitChunks * kPortraitChunkSize;
    // Uploads are paced per user: a few at once, then one per interval.
    static constexpr int kUploadBurst = 3;
    static constexpr uint64_t kUploadIntervalMs = 2000;

    // What builds an identity's portraits from a campaign portrait file (named by the id).
    using Builder = std::function<void(const std::string& identity)>;
    void SetBuilder(Builder builder) { m_builder = std::move(builder); }

    // Host: one CHPDQ chunk from that user. A chunk for an identity the sender does not own,
    // of a size over the cap, that does not fit the announced file, or without its chunk 1
    // is dropped (false). A user uploads one portrait at a time: a new chunk 1 drops the
    // sender's earlier unfinished upload. An upload started sooner than the pace allows is
    // refused at its chunk 1 and its other chunks are dropped without a word; a finished file
    // that is no portrait (PortraitPictureProblem) is not stored.
    bool ReceiveChunk(CNetMessage& message, CNetUser* sender);
    // Host: CHPRQ: the portrait's digest to the asking user when the campaign has it.
    bool ReceiveRequest(CNetMessage& message, CNetUser* sender);
    // Client: CHPRR: builds from the cached copy when its digest matches, else fetches it.
    bool ReceiveAnnouncement(CNetMessage& message, CNetManager& manager);
    // Host: stores the file as the campaign portrait of the identity, tells everyone its
    // digest and builds it. False when it cannot be saved.
    bool StorePortrait(const std::string& identity, const std::string& bytes);

    size_t UploadsInProgress() const { return m_uploads.size(); }
    void Clear()
    {
        m_uploads.clear();
        m_pace.clear();
    }

private:
    struct Upload
    {
        std::string owner;
        std::string bytes;
        size_t received = 0;
        bool refused = false; // its chunk 1 was refused: the rest is dropped quietly
    };
    struct Pace
    {
        int allowance = kUploadBurst;
        uint64_t since = 0; // when the allowance was last topped up
    };
    // Takes one upload from the user's allowance; false when there is none left.
    bool TakeUpload(const std::string& user, uint64_t now);

    std::map<std::string, Upload> m_uploads; // by identity id
    std::map<std::string, Pace> m_pace;      // by user name
    Builder m_builder;
};

CPortraitReceiver& PortraitReceiver();
// Plugs CHPDQ, CHPRQ and CHPRR into the message table.
void RegisterPortraitHandlers();
