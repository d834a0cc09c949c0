// Encodes layers as grey PNG pictures on worker threads (CLayerWorkers), so that the host's pump
// keeps its pace while a large layer is encoded, and a small layer is not written after a large
// one that came first: the snapshots players fetch, and the layer files a save writes. The pump
// thread hands over a copy of the layer that the job owns and takes the finished bytes (or word
// that the file is written) back on a later tick; nothing else is shared.
#pragma once

#include "table/LayerWorkers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CSnapshotEncoder
{
public:
    struct Job
    {
        uint64_t id = 0;
        int width = 0, height = 0;
        std::vector<uint8_t> grey; // one byte per pixel, rows top first
        // Instead of pixels: a layer file already written as the snapshot would be (its red
        // channel is the alpha), taken as it is; or, with blank set, an empty layer of the size
        // of the picture in that file (or of width x height when no file is named).
        std::string file;
        bool blank = false;
        // A path: the picture is written there (to a temporary file renamed into place, in
        // folders made when missing) instead of coming back.
        std::string writeTo;
    };
    struct Result
    {
        uint64_t id = 0;
        std::optional<std::string> png; // nothing when it could not be encoded, or was written
        bool written = false;
    };

    // Hands a job to the workers.
    void Submit(Job job);
    // The jobs finished since the last call, in the order they were finished.
    std::vector<Result> TakeFinished();
    // Jobs handed over whose results have not been taken yet.
    size_t Unfinished() const { return m_workers.Unfinished(); }
    // Waits until every job handed over is finished (its result not taken yet).
    void WaitIdle() { m_workers.WaitIdle(); }
    // Waits until that job is finished (one not started yet is done here, at once).
    void Finish(uint64_t id) { m_workers.Finish(id); }
    // While held no job starts (tests: what waits behind a job under way).
    void Hold(bool held) { m_workers.Hold(held); }

private:
    // The bytes each job made, written by its worker before it reports the job finished.
    std::mutex m_mutex;
    std::map<uint64_t, Result> m_made;
    // Last: its threads end before what they write into goes.
    CLayerWorkers m_workers;
};
