// A player's map pictures decoded off the pump thread.
#include "table/DownloadedPictures.h"

#include "database/DataFile.h"

#include <algorithm>

struct CDownloadedPictures::STask
{
    Decoded result;
    std::unique_ptr<CDataFile> file; // the worker's while it is not done
    bool done = false;
};

CDownloadedPictures& CDownloadedPictures::Instance()
{
    static CDownloadedPictures pictures;
    return pictures;
}

CDownloadedPictures::~CDownloadedPictures()
{
    // What waits is not decoded: the program is ending.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CDownloadedPictures::Decode(const std::string& nodePath, const std::string& pictureName,
                                 const Digest& digest, std::unique_ptr<CDataFile> file)
{
    auto task = std::make_unique<STask>();
    task->result.nodePath = nodePath;
    task->result.pictureName = pictureName;
    task->result.digest = digest;
    task->file = std::move(file);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
        if (!m_thread.joinable())
            m_thread = std::thread(&CDownloadedPictures::Work, this);
    }
    m_wake.notify_all();
}

void CDownloadedPictures::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        auto next = [this] {
            return std::find_if(m_tasks.begin(), m_tasks.end(), [](const auto& task) { return !task->done; });
        };
        m_wake.wait(lock, [&] { return m_stop || (!m_held && next() != m_tasks.end()); });
        if (m_stop)
            return;
        STask& task = **next();
        std::unique_ptr<CDataFile> file = std::move(task.file);
        lock.unlock();
        std::unique_ptr<qv::gfx::DecodedPicture> picture;
        if (file)
            picture = qv::gfx::DecodedPicture::Decode(file->GetContents(), file->GetLength());
        // The bytes go here, not on the pump thread.
        file.reset();
        lock.lock();
        // Only this thread takes a task that is not done: it is still in the list.
        task.result.picture = std::move(picture);
        task.done = true;
        m_ended.notify_all();
    }
}

std::vector<CDownloadedPictures::Decoded> CDownloadedPictures::TakeDecoded()
{
    std::vector<Decoded> decoded;
    std::lock_guard<std::mutex> lock(m_mutex);
    // In the order handed over: a later picture of the same image is taken after an earlier.
    while (!m_tasks.empty() && m_tasks.front()->done)
    {
        decoded.push_back(std::move(m_tasks.front()->result));
        m_tasks.erase(m_tasks.begin());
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
    m_wake.notify_all();
}

void CDownloadedPictures::Finish()
{
    Hold(false);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ended.wait(
        lock, [this]
        { return std::all_of(m_tasks.begin(), m_tasks.end(), [](const auto& task) { return task->done; }); });
}
