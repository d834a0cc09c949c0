// The host's answers to players' snapshot requests (IMSSQ). A snapshot of a layer is made once
// while the layer does not change and handed to every asker. The pump thread only copies a
// held layer, a slice per step; the picture is written (or a layer file that nothing changed
// since it was read is taken as it is) off the pump thread (CSnapshotEncoder). A player has a
// few answers on their way at most while the rest of its requests wait their turn. Every
// accepted request is answered once, in the order the player asked (no answer for a layer
// that does not exist, as before).
#pragma once

#include "table/SnapshotEncoder.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

class CNetUser;

class CLayerSnapshots
{
public:
    // Answers one player may have on their way (announced, not yet fetched) before its next
    // requests are answered: a player opening a map asks for two.
    static constexpr size_t kInFlightPerUser = 4;
    // Requests one player may have waiting; beyond that a request is refused.
    static constexpr size_t kWaitingPerUser = 64;
    // Pictures being written at once.
    static constexpr size_t kEncodingAtOnce = 2;
    // Pixels of a held layer copied in one pump step: a few milliseconds.
    static constexpr int64_t kCopyPixelsPerStep = 1 << 20;
    // A picture nobody asked for in this long is let go (the next asker gets a new one), so
    // that quiet times leave no files behind.
    static constexpr uint64_t kKeepMs = 30000;

    static CLayerSnapshots& Instance();

    // A player asks for a snapshot of a layer (0 drawing, 1 mask) of the image at that node
    // path; false (nothing queued) when it has as many requests waiting as it may.
    bool Ask(const std::string& nodePath, int layer, CNetUser* user);
    // One step on the pump thread: finished pictures are written and announced to those who
    // wait for them, waiting requests are answered, and at most one layer is copied for a new
    // picture.
    void Run(uint64_t now);
    // Runs until nothing is being made or can be answered (tests and benchmarks).
    void Finish();
    // A user left: its requests go.
    void ForgetUser(const CNetUser* user);
    // Forgets every request and picture (a new session).
    void Reset();
    size_t WaitingFor(const CNetUser* user) const;

private:
    struct Request
    {
        CNetUser* user;
        std::string nodePath;
        int layer;
    };
    // The current picture of one layer of one image.
    struct Made
    {
        uint64_t version = 0;  // the layer's version it shows
        uint64_t job = 0;      // the encoder's job while it is being written
        CNetUser* firstAsker = nullptr;
        uint64_t lastAsked = 0;
        std::string name;      // below the campaign folder, once written
        bool failed = false;
    };
    using Key = std::pair<std::string, int>;

    void TakeEncoded();
    // Copies the next slice of the layer being copied; submits it once whole.
    void CopySlice();
    // Answers or starts the picture for a request; false while it must wait.
    enum class Step
    {
        Answered,
        Dropped,
        Waits,
    };
    Step Serve(const Request& request, uint64_t now, bool& copied);
    void Answer(const Request& request, const std::string& name);

    // The held layer being copied for a new picture, a slice per step.
    struct Copying
    {
        Key key;
        uint64_t version = 0;
        CSnapshotEncoder::Job job;
        int nextRow = 0;
    };
    std::optional<Copying> m_copying;
    CSnapshotEncoder m_encoder;
    std::deque<Request> m_waiting; // every user's, in the order they came
    std::map<Key, Made> m_made;
    uint64_t m_nextJob = 1;
};
