// Writes layer snapshots on worker threads.
#include "table/SnapshotEncoder.h"

#include "platform/Files.h"
#include "platform/gfx/Image.h"

namespace
{
// The picture's bytes for a job, on the worker: the only file work it does is reading.
std::optional<std::string> Encode(CSnapshotEncoder::Job& job)
{
    if (!job.file.empty() && !job.blank)
    {
        std::optional<std::string> bytes = qv::ReadWholeFile(job.file);
        if (!bytes || !qv::gfx::PeekImageSize(bytes->data(), bytes->size()))
            return std::nullopt;
        return bytes;
    }
    if (job.blank)
    {
        if (!job.file.empty())
        {
            std::optional<std::string> bytes = qv::ReadWholeFile(job.file);
            std::optional<std::pair<int, int>> size =
                bytes ? qv::gfx::PeekImageSize(bytes->data(), bytes->size()) : std::nullopt;
            if (!size)
                return std::nullopt;
            job.width = size->first;
            job.height = size->second;
        }
        if (job.width <= 0 || job.height <= 0 || !qv::gfx::ImageSizeAllowed(job.width, job.height))
            return std::nullopt;
        job.grey.assign(static_cast<size_t>(job.width) * job.height, 0);
    }
    return qv::gfx::EncodeGreyPng(job.width, job.height, job.grey);
}
} // namespace

CSnapshotEncoder::~CSnapshotEncoder()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void CSnapshotEncoder::Submit(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        ++m_unfinished;
        ++m_working;
        while (m_threads.size() < kWorkers)
            m_threads.emplace_back(&CSnapshotEncoder::Work, this);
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
        Result result{job.id, Encode(job)};
        job.grey = {};
        lock.lock();
        m_done.push_back(std::move(result));
        if (--m_working == 0)
            m_idle.notify_all();
    }
}
