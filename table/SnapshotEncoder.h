// Writes layer snapshots as grey PNG pictures on worker threads of its own, so that the host's
// pump keeps its pace while a large layer is encoded, and a small layer is not written after a
// large one that came first. The pump thread hands over a copy of the layer that the job owns
// and takes the finished bytes back on a later tick; nothing else is shared.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CSnapshotEncoder
{
public:
    // Pictures written at once.
    static constexpr size_t kWorkers = 2;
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
    };
    struct Result
    {
        uint64_t id = 0;
        std::optional<std::string> png; // nothing when it could not be encoded
    };

    CSnapshotEncoder() = default;
    // Finishes the jobs at hand and lets the rest go.
    ~CSnapshotEncoder();
    CSnapshotEncoder(const CSnapshotEncoder&) = delete;
    CSnapshotEncoder& operator=(const CSnapshotEncoder&) = delete;

    // Hands a job to the workers (started with the first one).
    void Submit(Job job);
    // The jobs finished since the last call, in the order they were finished.
    std::vector<Result> TakeFinished();
    // Jobs handed over whose results have not been taken yet.
    size_t Unfinished() const;
    // Waits until every job handed over is finished (its result not taken yet).
    void WaitIdle();

private:
    void Work();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::vector<Result> m_done;
    size_t m_unfinished = 0; // handed over, result not taken
    size_t m_working = 0;    // in the queue or being encoded
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
