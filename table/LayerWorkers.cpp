// Worker threads for the work on layers.
#include "table/LayerWorkers.h"

#include "platform/ThreadPriority.h"
#include "platform/UsableCores.h"

#include <algorithm>
#include <atomic>

namespace
{
// Tasks running on the workers of every set.
std::atomic<int> g_running{0};
} // namespace

// Leaves one core to the pump thread and caps the count at kWorkers; for example, 8 usable cores
// give min(7, 2) = 2 and a single core still gives 1.
size_t CLayerWorkers::WorkerCount()
{
    // One core is the pump thread's.
    const size_t cores = qv::UsableCores();
    return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, kWorkers);
}

CLayerWorkers::~CLayerWorkers()
{
    {
        // Queued tasks are dropped under the lock, so a waking worker sees m_stop with nothing
        // left to take; a task already running finishes before its join returns.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void CLayerWorkers::Submit(uint64_t id, Task task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.emplace_back(id, std::move(task));
        // Both counts rise before any thread exists, so Unfinished and WaitIdle see the task at
        // once.
        ++m_unfinished;
        ++m_working;
        // Threads start lazily, up to the smaller of WorkerCount and this set's limit; a set made
        // with most 1 on a 4-core machine gets one thread.
        while (m_threads.size() < std::min(WorkerCount(), m_most))
            m_threads.emplace_back(&CLayerWorkers::Work, this);
    }
    m_wake.notify_one();
}

std::vector<uint64_t> CLayerWorkers::TakeFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint64_t> done = std::move(m_done);
    m_done.clear();
    // m_unfinished falls only here, so a task that has run but was not taken yet still counts as
    // unfinished.
    m_unfinished -= done.size();
    return done;
}

size_t CLayerWorkers::Unfinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unfinished;
}

void CLayerWorkers::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // What no worker has started runs here, in its turn, at the waiting thread's priority.
    while (!m_tasks.empty())
    {
        auto [id, task] = std::move(m_tasks.front());
        m_tasks.pop_front();
        Run(lock, id, std::move(task));
    }
    // Run unlocks while a task runs, so workers can take queued tasks too; this waits for theirs
    // to end.
    m_ended.wait(lock, [this] { return m_working == 0; });
}

void CLayerWorkers::Finish(uint64_t id)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto queued = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const auto& t) { return t.first == id; });
    if (queued != m_tasks.end())
    {
        Task task = std::move(queued->second);
        m_tasks.erase(queued);
        Run(lock, id, std::move(task));
        return;
    }
    // A task a worker runs now is waited for through m_ended, which Run signals after erasing it.
    m_ended.wait(lock, [&] { return !m_running.count(id); });
}

bool CLayerWorkers::Cancel(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto queued = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const auto& t) { return t.first == id; });
    if (queued == m_tasks.end())
        return false;
    m_tasks.erase(queued);
    // A cancelled task never reaches Run, so both counts fall here, and waiters are woken to check
    // m_working again.
    --m_unfinished;
    --m_working;
    m_ended.notify_all();
    return true;
}

bool CLayerWorkers::Running(uint64_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running.count(id) != 0;
}

bool CLayerWorkers::AnyRunning()
{
    return g_running.load() > 0;
}

void CLayerWorkers::Hold(bool held)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
}

void CLayerWorkers::Run(std::unique_lock<std::mutex>& lock, uint64_t id, Task task)
{
    // The id is in m_running before the unlock, so Running and Finish see the task for as long as
    // it runs.
    m_running.insert(id);
    lock.unlock();
    task();
    // What the task held goes here, not under the lock.
    task = nullptr;
    lock.lock();
    m_running.erase(id);
    m_done.push_back(id);
    --m_working;
    m_ended.notify_all();
}

void CLayerWorkers::Work()
{
    qv::LowerThisThreadsPriority();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        // While held, no task starts, but a stop still ends the thread.
        m_wake.wait(lock, [this] { return m_stop || (!m_held && !m_tasks.empty()); });
        if (m_stop)
            return;
        auto [id, task] = std::move(m_tasks.front());
        m_tasks.pop_front();
        // What the task held goes off the pump thread.
        ++g_running;
        Run(lock, id, std::move(task));
        --g_running;
    }
}
