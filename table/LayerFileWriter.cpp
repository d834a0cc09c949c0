// The host's layer files written off the pump thread.
#include "table/LayerFileWriter.h"

#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "table/ImageLayerFiles.h"
#include "table/ImageValue.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace
{
// Any layer value other than the mask counts as the drawing.
const char* LayerWord(int layer)
{
    return layer == ImageLayerMask ? "mask" : "drawing";
}

void LogNotSaved(int layer, const std::string& name)
{
    LogConsoleFormat(LogDatabase, LogError, "The %s \"%s\" could not be saved", LayerWord(layer), name.c_str());
}
} // namespace

CLayerFileWriter& CLayerFileWriter::Instance()
{
    // Never destroyed: images may let go of their layers while the program ends.
    static auto* writer = new CLayerFileWriter();
    return *writer;
}

// Fails before any copy is made when there is no campaign folder, the name does not resolve below
// it, or the image holds no such layer. m_failedUnclaimed then makes the next WhenWritten waiter
// report false.
void CLayerFileWriter::Write(CImageValue* image, int layer, const std::string& name)
{
    const std::string folder = HostCampaignFolder();
    std::optional<std::string> path = folder.empty() ? std::nullopt : qv::ResolveUnder(folder, name);
    const CBitmap* held = layer == ImageLayerMask ? image->GetMask() : image->GetDrawing();
    if (!path || !held)
    {
        LogNotSaved(layer, name);
        m_failedUnclaimed = true;
        return;
    }
    // The id and covers both start at the same fresh id. covers can only fall from here, as it
    // takes older saves that this copy stands in for.
    File file{m_nextId, m_nextId, name, layer};
    ++m_nextId;
    // The save that came while the layer was read is written with this.
    auto expected = m_expected.find({image, layer});
    if (expected != m_expected.end())
    {
        // Example: Expect reserved id 3 and this write gets id 5. covers becomes 3, so a waiter
        // registered with before 4 now waits for this file.
        file.covers = std::min(file.covers, expected->second);
        m_expected.erase(expected);
    }
    // This copy holds what an older one of the same file would write.
    for (auto it = m_copies.begin(); it != m_copies.end();)
        if (it->file.name == name)
        {
            // Taking the lower covers keeps waiters of the dropped copy waiting for this one.
            file.covers = std::min(file.covers, it->file.covers);
            it = m_copies.erase(it);
        }
        else
            ++it;
    // Only the copy is set up here. Its pixels are taken slice by slice in Run, or sooner through
    // BeforeChange and Finish.
    m_copies.push_back(Copy{file, *path, CLayerCopy(image, layer, held->GetWidth(), held->GetHeight())});
}

void CLayerFileWriter::Expect(const CImageValue* image, int layer)
{
    // An older save still waiting for the read stays what it covers.
    m_expected.emplace(std::make_pair(image, layer), m_nextId++);
}

bool CLayerFileWriter::Expects(const CImageValue* image, int layer) const
{
    return m_expected.count({image, layer}) != 0;
}

void CLayerFileWriter::Unexpect(const CImageValue* image, int layer)
{
    // Dropping the entry may raise OldestUnwritten, so waiters are checked again.
    if (m_expected.erase({image, layer}))
        TellWritten();
}

bool CLayerFileWriter::Writes(const std::string& name) const
{
    // Covers the three stages a file passes through: waiting behind a write of the same name,
    // being copied, and being encoded and written. A layer that is only expected is not counted.
    return m_waiting.count(name) ||
           std::any_of(m_copies.begin(), m_copies.end(), [&](const Copy& c) { return c.file.name == name; }) ||
           std::any_of(m_writing.begin(), m_writing.end(), [&](const auto& w) { return w.second.file.name == name; });
}

bool CLayerFileWriter::Copies(const CImageValue* image, int layer) const
{
    return std::any_of(m_copies.begin(), m_copies.end(),
                       [&](const Copy& c) { return c.copy.Image() == image && c.copy.Layer() == layer; });
}

void CLayerFileWriter::BeforeChange(const CImageValue* image, int layer, const RECT* area)
{
    bool copied = false;
    for (Copy& c : m_copies)
        if (c.copy.Image() == image && c.copy.Layer() == layer)
        {
            // A save holds the layer as it was when it was made, whatever comes after.
            if (area)
                c.copy.CopyRows(area->top, area->bottom);
            else
                c.copy.CopyRest();
            copied = true;
        }
    // A copy finished by this change goes to the workers now rather than at the next Run.
    if (copied)
        CopiesDone();
}

void CLayerFileWriter::Forget(const std::string& name)
{
    std::erase_if(m_copies, [&](const Copy& c) { return c.file.name == name; });
    m_waiting.erase(name);
    // A write under way is not stopped. TakeWritten deletes its file once its result comes.
    for (auto& [id, writing] : m_writing)
        if (writing.file.name == name)
            writing.forgotten = true;
}

void CLayerFileWriter::CopiesDone()
{
    for (auto it = m_copies.begin(); it != m_copies.end();)
    {
        // A failed copy is dropped and reported. An unfinished one stays where it is. A finished
        // one moves its pixels into an encoder job and leaves the queue.
        if (it->copy.Failed())
        {
            const File file = it->file;
            it = m_copies.erase(it);
            NotWritten(file);
            continue;
        }
        if (!it->copy.Done())
        {
            ++it;
            continue;
        }
        CSnapshotEncoder::Job job;
        job.id = it->file.id;
        job.width = it->copy.Width();
        job.height = it->copy.Height();
        job.grey = it->copy.TakePixels();
        job.writeTo = it->path;
        File file = it->file;
        it = m_copies.erase(it);
        Submit(std::move(file), std::move(job));
    }
}

void CLayerFileWriter::Submit(File file, CSnapshotEncoder::Job job)
{
    const bool busy = std::any_of(m_writing.begin(), m_writing.end(),
                                  [&](const auto& w) { return w.second.file.name == file.name; });
    // At most one write per name is in m_writing, so writes of the same file land in save order.
    // Example: id 4 is writing, id 6 waits with covers 6, and id 8 comes: 8 replaces 6 and keeps
    // covers 6.
    if (busy)
    {
        // Written after the file being written; one waiting before holds less than this one.
        auto waiting = m_waiting.find(file.name);
        if (waiting != m_waiting.end())
            file.covers = std::min(file.covers, waiting->second.first.covers);
        const std::string name = file.name;
        m_waiting[name] = {std::move(file), std::move(job)};
        return;
    }
    m_writing[file.id] = Writing{file, false};
    m_encoder.Submit(std::move(job));
}

void CLayerFileWriter::TakeWritten()
{
    for (const CSnapshotEncoder::Result& result : m_encoder.TakeFinished())
    {
        auto found = m_writing.find(result.id);
        // Results whose id is no longer in m_writing are skipped.
        if (found == m_writing.end())
            continue;
        // Copied out before the erase, because name refers into it.
        const Writing writing = found->second;
        m_writing.erase(found);
        const std::string& name = writing.file.name;
        if (writing.forgotten)
            DeleteLayerFile(name);
        else if (!result.written)
            NotWritten(writing.file);
        auto waiting = m_waiting.find(name);
        if (waiting != m_waiting.end())
        {
            auto next = std::move(waiting->second);
            m_waiting.erase(waiting);
            // With its name's write gone, the waiting job passes Submit's busy check and starts.
            Submit(std::move(next.first), std::move(next.second));
        }
    }
}

void CLayerFileWriter::NotWritten(const File& file)
{
    LogNotSaved(file.layer, file.name);
    // Written again at the next save, while the image still holds the layer.
    for (CImageValue* image : CImageValue::All())
        if ((file.layer == ImageLayerMask ? image->GetMaskName() : image->GetDrawingName()) == file.name)
            image->LayerFileNotWritten(file.layer);
    for (Waiter& waiter : m_whenWritten)
        if (file.covers < waiter.before)
            waiter.failed = true;
}

uint64_t CLayerFileWriter::OldestUnwritten() const
{
    // Stays at the maximum when nothing is pending, which lets every waiter through.
    uint64_t oldest = std::numeric_limits<uint64_t>::max();
    for (const Copy& c : m_copies)
        oldest = std::min(oldest, c.file.covers);
    for (const auto& [name, waiting] : m_waiting)
        oldest = std::min(oldest, waiting.first.covers);
    for (const auto& [id, writing] : m_writing)
        oldest = std::min(oldest, writing.file.covers);
    for (const auto& [layer, covers] : m_expected)
        oldest = std::min(oldest, covers);
    return oldest;
}

void CLayerFileWriter::TellWritten()
{
    const uint64_t oldest = OldestUnwritten();
    std::vector<Waiter> due;
    for (auto it = m_whenWritten.begin(); it != m_whenWritten.end();)
        if (it->before <= oldest)
        {
            due.push_back(std::move(*it));
            it = m_whenWritten.erase(it);
        }
        else
            ++it;
    // Callbacks run after the walk over m_whenWritten, so a callback that registers a new waiter
    // does not disturb that walk.
    for (Waiter& waiter : due)
        waiter.then(!waiter.failed);
}

void CLayerFileWriter::WhenWritten(std::function<void(bool written)> then)
{
    // before is the next id, which is not consumed, so every save handed over so far has a lower
    // id. The unclaimed failure is taken by this waiter alone and cleared.
    m_whenWritten.push_back(Waiter{m_nextId, std::exchange(m_failedUnclaimed, false), std::move(then)});
    TellWritten();
}

void CLayerFileWriter::Run()
{
    // Finished writes are taken first so that jobs queued behind them start this step.
    TakeWritten();
    int64_t budget = kCopyPixelsPerStep;
    for (Copy& c : m_copies)
    {
        if (budget <= 0)
            break;
        const int64_t copied = c.copy.CopySlice(budget);
        // A slice may copy more than the budget left, taking the budget below zero and ending the
        // loop.
        budget -= copied;
        m_copied += copied;
    }
    CopiesDone();
    TellWritten();
}

void CLayerFileWriter::Finish(const std::string& name)
{
    // Loops because finishing a write can start the job waiting behind it under the same name,
    // which must be finished as well.
    for (;;)
    {
        bool copied = false;
        for (Copy& c : m_copies)
            if (c.file.name == name)
            {
                c.copy.CopyRest();
                copied = true;
            }
        if (copied)
            CopiesDone();
        std::vector<uint64_t> writing;
        for (const auto& [id, w] : m_writing)
            if (w.file.name == name)
                writing.push_back(id);
        if (writing.empty())
            break;
        for (uint64_t id : writing)
            m_encoder.Finish(id);
        // The write that waited behind it is handed over here.
        TakeWritten();
    }
    TellWritten();
}

bool CLayerFileWriter::Idle() const
{
    return m_copies.empty() && m_waiting.empty() && m_writing.empty() && m_expected.empty() &&
           m_whenWritten.empty() && !m_failedUnclaimed && m_encoder.Unfinished() == 0;
}

void CLayerFileWriter::Reset()
{
    // Released so that held jobs can run and the encoder can drain. Their results are then thrown
    // away.
    m_encoder.Hold(false);
    m_encoder.WaitIdle();
    m_encoder.TakeFinished();
    m_copies.clear();
    m_waiting.clear();
    m_writing.clear();
    m_expected.clear();
    m_whenWritten.clear();
    m_failedUnclaimed = false;
}

void CLayerFileWriter::Finish()
{
    // Repeats until nothing is being written, because each round of taken results can submit jobs
    // that were waiting.
    for (;;)
    {
        for (Copy& c : m_copies)
            c.copy.CopyRest();
        CopiesDone();
        if (m_writing.empty())
            break;
        m_encoder.WaitIdle();
        TakeWritten();
    }
    TellWritten();
}
