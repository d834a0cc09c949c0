// Writes layer snapshots on a worker thread.
#include "table/SnapshotEncoder.h"

#include "platform/gfx/Image.h"

CSnapshotEncoder::~CSnapshotEncoder()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CSnapshotEncoder::Submit(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        ++m_unfinished;
        ++m_working;
        if (!m_thread.joinable())
            m_thread = std::thread(&CSnapshotEncoder::Work, this);
    }
    m_wake.notify_one();
}

std::vector<CSnapshotEncoder::Result> CSnapshotEncoder::TakeFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Result> done = std::move(m_done);
    m_done.clear();
    m_unfinished -= done.size();
    return done;
}

size_t CSnapshotEncoder::Unfinished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unfinished;
}

void CSnapshotEncoder::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_working == 0; });
}

void CSnapshotEncoder::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        Result result{job.id, qv::gfx::EncodeGreyPng(job.width, job.height, job.grey)};
        job.grey = {};
        lock.lock();
        m_done.push_back(std::move(result));
        if (--m_working == 0)
            m_idle.notify_all();
    }
}
