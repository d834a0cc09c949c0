// Encodes layers as pictures on worker threads.
#include "table/SnapshotEncoder.h"

#include "platform/Files.h"
#include "platform/gfx/Image.h"

namespace
{
// The picture's bytes for a job, on the worker.
std::optional<std::string> Encode(CSnapshotEncoder::Job& job)
{
    // A named file without blank is passed through byte for byte. It must be readable and have a
    // picture size in its header; otherwise there are no bytes.
    if (!job.file.empty() && !job.blank)
    {
        std::optional<std::string> bytes = qv::ReadWholeFile(job.file);
        if (!bytes || !qv::gfx::PeekImageSize(bytes->data(), bytes->size()))
            return std::nullopt;
        return bytes;
    }
    if (job.blank)
    {
        // With blank and a file, only the file's picture size is used: width and height are
        // overwritten before the size check below.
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
        // Any pixels the job came with are replaced by zeros of the final size.
        job.grey.assign(static_cast<size_t>(job.width) * job.height, 0);
    }
    return qv::gfx::EncodeGreyPng(job.width, job.height, job.grey);
}
} // namespace

void CSnapshotEncoder::Submit(Job job)
{
    // The id is read before the job is moved into the task, which then owns the job's pixels.
    const uint64_t id = job.id;
    m_workers.Submit(id,
                     [this, job = std::move(job)]() mutable
                     {
                         Result result{job.id, Encode(job)};
                         if (!job.writeTo.empty())
                         {
                             // Parent folders are made only when the path has a slash. written is
                             // true only if bytes were made and the write succeeded. The bytes are
                             // then dropped so the result carries none.
                             const size_t slash = job.writeTo.find_last_of('/');
                             if (slash != std::string::npos)
                                 qv::CreateFolders(job.writeTo.substr(0, slash));
                             result.written = result.png && qv::WriteFileAtomic(job.writeTo, *result.png);
                             result.png.reset();
                         }
                         // The result is stored before the task returns, so by the time the
                         // workers report this id finished, m_made holds it.
                         std::lock_guard<std::mutex> lock(m_mutex);
                         m_made[result.id] = std::move(result);
                     });
}

std::vector<CSnapshotEncoder::Result> CSnapshotEncoder::TakeFinished()
{
    std::vector<Result> done;
    // An id with no stored result is skipped. Each result is handed out once and then erased.
    for (uint64_t id : m_workers.TakeFinished())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto made = m_made.find(id);
        if (made == m_made.end())
            continue;
        done.push_back(std::move(made->second));
        m_made.erase(made);
    }
    return done;
}
