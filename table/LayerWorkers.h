// Worker threads for the work on layers that grows with a map's size (encoding a picture,
// writing or reading a layer file), so that the pump thread keeps its pace. The pump thread
// hands over a task that owns everything it works on and learns on a later tick which tasks are
// finished; nothing else is shared. The pump thread, which serves the table, has a core whenever
// it wants one: the workers leave it one on a small machine, and run at a lower priority. A
// thread that waits for tasks runs those no worker has started itself, rather than wait behind
// the workers' lower priority.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

class CLayerWorkers
{
public:
    // Tasks run at once, at most: fewer on a machine of fewer cores.
    static constexpr size_t kWorkers = 2;
    static size_t WorkerCount();
    using Task = std::function<void()>;

    // At most that many of this set's tasks run at once.
    explicit CLayerWorkers(size_t most = kWorkers) : m_most(most) {}
    // Finishes the tasks at hand and lets the rest go.
    ~CLayerWorkers();
    CLayerWorkers(const CLayerWorkers&) = delete;
    CLayerWorkers& operator=(const CLayerWorkers&) = delete;

    // Hands a task to the workers (started with the first one); tasks start in the order they
    // were handed over.
    void Submit(uint64_t id, Task task);
    // The tasks finished since the last call, in the order they finished.
    std::vector<uint64_t> TakeFinished();
    // Tasks handed over that have not been taken as finished yet.
    size_t Unfinished() const;
    // Waits until every task handed over has run (not taken as finished yet); those no worker
    // has started run here.
    void WaitIdle();
    // Waits until that task has run: one no worker has started yet runs here, at once, rather
    // than after the tasks before it.
    void Finish(uint64_t id);
    // Drops the task when no worker has started it: true when it will never run (nor be told
    // finished).
    bool Cancel(uint64_t id);
    // Whether the task runs now.
    bool Running(uint64_t id) const;
    // Whether a worker of any set runs a task now (the program's end: what runs on them still
    // uses the libraries the end would take away).
    static bool AnyRunning();
    // While held no worker starts a task (tests: what waits behind a task under way).
    void Hold(bool held);

private:
    void Work();
    // Runs a task taken from the queue (the lock held, and held again when it returns) and tells
    // its end.
    void Run(std::unique_lock<std::mutex>& lock, uint64_t id, Task task);

    size_t m_most = kWorkers;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::deque<std::pair<uint64_t, Task>> m_tasks;
    std::set<uint64_t> m_running;
    std::vector<uint64_t> m_done;
    size_t m_unfinished = 0; // handed over, not taken as finished
    size_t m_working = 0;    // in the queue or running
    bool m_held = false;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
