// The host's answers to players' snapshot requests (IMSSQ). A snapshot is the layer as it stood
// when its copy began: the pump thread copies a held layer a slice per step, and a change of
// rows not copied yet has them copied first, so that a copy ends however often the layer
// changes. The picture is written (or a layer file that nothing changed since it was read is
// taken as it is) off the pump thread (CSnapshotEncoder). What changes the layer after a copy
// began reaches a player waiting for that snapshot after its answer, as the strokes that follow
// a snapshot always do. One picture of a layer is made at a time and handed to every asker
// while the layer is as it shows; users take turns in starting pictures, each with the two
// layers of one map in the making at most, so that no user's requests wait behind another's for
// longer than a picture takes. A player has a few answers on their way at most while the rest of its requests wait
// their turn. Every accepted request is answered once, in the order the player asked for that
// layer (no answer for a layer that does not exist, as before).
#pragma once

#include "render/RenderTypes.h"
#include "table/LayerCopy.h"
#include "table/SnapshotEncoder.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CImageValue;
class CNetMessage;
class CNetUser;

class CLayerSnapshots
{
public:
    // Answers one player may have on their way (announced, not yet fetched) or promised (its
    // picture being made) before its next requests are answered: a player opening a map asks
    // for two.
    static constexpr size_t kInFlightPerUser = 4;
    // Requests one player may have waiting; beyond that a request is refused.
    static constexpr size_t kWaitingPerUser = 64;
    // Pictures in the making at once (their copies are held until written), and started for
    // one user (a player opening a map asks for its two layers).
    static constexpr size_t kMakingAtOnce = 4;
    static constexpr size_t kMakingPerUser = 2;
    // Pixels of held layers copied in one pump step: a few milliseconds.
    static constexpr int64_t kCopyPixelsPerStep = 1 << 20;
    // A picture nobody asked for in this long is let go (the next asker gets a new one), so
    // that quiet times leave no files behind.
    static constexpr uint64_t kKeepMs = 30000;
    // Bytes of changes held back for one user while its pictures are made; past this its
    // requests wait for later pictures, which hold those changes.
    static constexpr size_t kHeldBackBytesPerUser = 1 << 20;

    static CLayerSnapshots& Instance();

    // A player asks for a snapshot of a layer (0 drawing, 1 mask) of the image at that node
    // path; false (nothing queued) when it has as many requests waiting as it may.
    bool Ask(const std::string& nodePath, int layer, CNetUser* user);
    // One step on the pump thread: finished pictures are written and announced to those who
    // wait for them, held layers are copied a slice further, and waiting requests are answered
    // or have a picture started for them.
    void Run(uint64_t now);
    // Runs until nothing is being made or can be answered, the layer files read and written
    // that snapshots wait for included (tests and benchmarks).
    void Finish();
    // Waits until the pictures handed to the encoder are written, and the memory of the copies
    // under way is made (tests).
    void WaitForWriting();
    // A user left: its requests go.
    void ForgetUser(const CNetUser* user);
    // Forgets every request and picture (a new session).
    void Reset();
    size_t WaitingFor(const CNetUser* user) const;

    // The image is about to change the layer's rows from area.top to area.bottom (the whole
    // layer, or the layer itself, with no area): a copy of it under way takes those rows first
    // (or, for the whole layer, starts again later).
    void BeforeChange(const CImageValue* image, int layer, const RECT* area);
    // Whether any held layer is being copied (nothing to do before a change otherwise).
    bool Copying() const { return m_copying > 0; }
    // A message about the layer for the user, the layer's version once it applies: true when
    // it is held back (the user waits for a snapshot older than the change) and goes out right
    // after that snapshot's answer.
    bool HoldBack(const std::string& nodePath, int layer, CNetUser* user, const CNetMessage& message,
                  uint64_t version);

private:
    using Key = std::pair<std::string, int>;
    struct Request
    {
        CNetUser* user;
        Key key;
        uint64_t job = 0; // the picture it waits for once promised one
    };
    // A picture being made: copied from the held layer (a slice per step), then written.
    struct Making
    {
        Key key;
        uint64_t version = 0; // the layer's version when the copy began
        CNetUser* startedFor = nullptr;
        // While the held layer is copied: a layer that goes is no longer copied.
        std::optional<CLayerCopy> copy;
        CSnapshotEncoder::Job job;
    };
    // The last picture written of one layer of one image.
    struct Made
    {
        uint64_t version = 0;
        uint64_t lastAsked = 0;
        std::string name; // below the campaign folder
        bool failed = false;
    };
    struct HeldBack
    {
        CNetUser* user;
        Key key;
        uint64_t version;
        std::string code, payload;
    };
    enum class Step
    {
        Answered,
        Dropped,
        Waits,
    };

    void TakeEncoded(uint64_t now);
    void CopySlices();
    // Hands a picture whose every row is copied to the encoder.
    void CopyDone(uint64_t id);
    // A picture that could not be made: those promised it get no answer.
    void Failed(uint64_t id);
    void ServeUser(CNetUser* user, uint64_t now, bool& started);
    Step Serve(Request& request, uint64_t now, bool& started);
    void Answer(CNetUser* user, const Key& key, const std::string& name);
    // Answers for the user once its answers on their way and promised leave room.
    bool HasRoom(const CNetUser* user, uint64_t now) const;
    size_t PromisedTo(const CNetUser* user) const;
    // The user's requests of the picture go back to waiting for a later one.
    void Unpromise(uint64_t job);
    // Sends what was held back for the user about the layer that its next promised picture
    // (if any) holds, or all of it.
    void SendHeldBack(CNetUser* user, const Key& key);
    size_t StartedFor(const CNetUser* user) const;

    CSnapshotEncoder m_encoder;
    std::map<CNetUser*, std::deque<Request>> m_waiting;
    // The users in the order they take turns in starting pictures.
    std::deque<CNetUser*> m_turns;
    std::map<uint64_t, Making> m_making;
    std::map<Key, Made> m_made;
    std::vector<HeldBack> m_heldBack; // in the order they were held
    uint64_t m_nextJob = 1;
    uint64_t m_lastCopied = 0;
    int m_copying = 0;
};
