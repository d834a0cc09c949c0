// Worker threads for the work on layers.
#include "table/LayerWorkers.h"

CLayerWorkers::~CLayerWorkers()
{
    {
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
        ++m_unfinished;
        ++m_working;
        while (m_threads.size() < kWorkers)
            m_threads.emplace_back(&CLayerWorkers::Work, this);
    }
    m_wake.notify_one();
}

std::vector<uint64_t> CLayerWorkers::TakeFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint64_t> done = std::move(m_done);
    m_done.clear();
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
    m_idle.wait(lock, [this] { return m_working == 0; });
}

void CLayerWorkers::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
        if (m_stop)
            return;
        auto [id, task] = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        // What the task held goes here, off the pump thread.
        task = nullptr;
        lock.lock();
        m_done.push_back(id);
        if (--m_working == 0)
            m_idle.notify_all();
    }
}
