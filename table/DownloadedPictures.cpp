// A player's map pictures decoded off the pump thread.
#include "table/DownloadedPictures.h"

#include "database/DataFile.h"

#include <algorithm>

struct CDownloadedPictures::STask
{
    Decoded result;
    std::unique_ptr<CDataFile> file;
    bool done = false; // under the mutex
    std::thread thread;
};

CDownloadedPictures& CDownloadedPictures::Instance()
{
    static CDownloadedPictures pictures;
    return pictures;
}

CDownloadedPictures::~CDownloadedPictures()
{
    Finish();
}

void CDownloadedPictures::Decode(const std::string& nodePath, const std::string& pictureName,
                                 const Digest& digest, std::unique_ptr<CDataFile> file)
{
    auto task = std::make_unique<STask>();
    task->result.nodePath = nodePath;
    task->result.pictureName = pictureName;
    task->result.digest = digest;
    task->file = std::move(file);
    STask* running = task.get();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
    // The task is the thread's alone until it says it is done.
    running->thread = std::thread(
        [this, running]
        {
            {
                std::unique_lock<std::mutex> held(m_mutex);
                m_released.wait(held, [this] { return !m_held; });
            }
            std::unique_ptr<qv::gfx::DecodedPicture> picture;
            if (running->file)
                picture =
                    qv::gfx::DecodedPicture::Decode(running->file->GetContents(), running->file->GetLength());
            // The bytes go here, not on the pump thread.
            running->file.reset();
            std::lock_guard<std::mutex> done(m_mutex);
            running->result.picture = std::move(picture);
            running->done = true;
        });
}

std::vector<CDownloadedPictures::Decoded> CDownloadedPictures::TakeDecoded()
{
    std::vector<std::unique_ptr<STask>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // In the order handed over: a later picture of the same image is taken after an earlier.
        while (!m_tasks.empty() && m_tasks.front()->done)
        {
            finished.push_back(std::move(m_tasks.front()));
            m_tasks.erase(m_tasks.begin());
        }
    }
    std::vector<Decoded> decoded;
    for (std::unique_ptr<STask>& task : finished)
    {
        if (task->thread.joinable())
            task->thread.join();
        decoded.push_back(std::move(task->result));
    }
    return decoded;
}

bool CDownloadedPictures::Decodes(const std::string& nodePath) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [&](const std::unique_ptr<STask>& task) { return task->result.nodePath == nodePath; });
}

void CDownloadedPictures::Hold(bool held)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
    }
    m_released.notify_all();
}

void CDownloadedPictures::Finish()
{
    Hold(false);
    std::vector<std::thread*> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::unique_ptr<STask>& task : m_tasks)
            threads.push_back(&task->thread);
    }
    // Only this thread hands over and takes: the tasks stay while it waits.
    for (std::thread* thread : threads)
        if (thread->joinable())
            thread->join();
}
