// The host's digests of the pictures its maps name, as the files are on disk now, taken off the
// pump thread: a map's record tells the players the digest of the file they would fetch, and a
// map's first opening hashes nothing there. A digest kept for the file's stamp (FileDigestCache)
// is told at once, and a file no larger than a picture's header is summed at once; any other is
// read and summed on a worker, unless a map being opened reads it already (CLayerFileReader keeps
// what it sums); a module's picture, an entry of its archive, is inflated and summed on a worker
// too. Whoever waits asks again at a later pump step.
#pragma once

#include "database/DataFileLookup.h"
#include "database/FileDigestCache.h"
#include "table/LayerWorkers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CPictureDigests
{
public:
    // Files no larger than this are summed where they are asked for: what reading a picture's
    // header costs.
    static constexpr uint64_t kSummedHereBytes = 64 << 10;

    static CPictureDigests& Instance();

    struct SFound
    {
        enum class EState
        {
            Missing, // no regular file there
            Known,
            Summing, // being summed: asked again later
        };
        EState state = EState::Missing;
        SFileSummary summary;
    };
    // The length and digest of the file at the path as it is now; while it is summed, the sum is
    // started when nothing sums it yet.
    SFound Find(const std::string& path) { return Find(SFilePlace{path, std::string()}); }
    // The same for a regular file or an entry of a pack (a module's picture, kept while its
    // archive stays the same on disk).
    SFound Find(const SFilePlace& place);
    // One pump step: the sums that ended no longer wait.
    void Run();
    // Nothing being summed (tests).
    bool Idle() const { return m_summing.empty(); }
    // Waits for the sums under way (tests: a test leaves nothing to the next).
    void Reset();

private:
    CLayerWorkers m_workers{1};
    std::map<std::string, uint64_t> m_summing; // by the stamp's source: the path, or pack and entry
    // Pack entries that did not read whole (a damaged archive), with the pack's stamp then: not
    // read again until the pack changes.
    std::shared_ptr<std::mutex> m_brokenLock = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<std::string, SFileStamp>> m_broken =
        std::make_shared<std::map<std::string, SFileStamp>>();
    uint64_t m_nextId = 1;
};
