// The host's digests of the pictures its maps name.
#include "table/PictureDigests.h"

#include "database/DataFile.h"
#include "database/PackEntryStream.h"
#include "table/LayerFileReader.h"

#include <algorithm>

CPictureDigests& CPictureDigests::Instance()
{
    // Never destroyed, as the images that ask it.
    static auto* digests = new CPictureDigests();
    return *digests;
}

CPictureDigests::SFound CPictureDigests::Find(const SFilePlace& place)
{
    SFound found;
    const bool plain = place.entry.empty();
    const SFileStamp stamp = plain ? StampOfFile(place.path) : StampOfPackEntry(place.path, place.entry);
    if (!stamp.Known())
        return found;
    if (std::optional<SFileSummary> kept = FindKeptSummary(stamp))
    {
        found.state = SFound::EState::Known;
        found.summary = *kept;
        return found;
    }
    if (!plain)
    {
        std::lock_guard<std::mutex> lock(*m_brokenLock);
        if (auto broken = m_broken->find(stamp.source); broken != m_broken->end() && broken->second == stamp)
            return found;
    }
    if (plain && stamp.size <= kSummedHereBytes)
    {
        SFileStamp summed;
        if (std::optional<SFileSummary> summary = SummarizeFile(place.path, summed); summary && summed == stamp)
        {
            found.state = SFound::EState::Known;
            found.summary = *summary;
            return found;
        }
    }
    // A map being opened sums it as it reads it; a sum that ended finds it kept, or sums again a
    // file that changed while it was read.
    if (m_summing.count(stamp.source) || (plain && CLayerFileReader::Instance().SumsPicture(place.path)))
    {
        found.state = SFound::EState::Summing;
        return found;
    }
    CLayerWorkers::Task task;
    if (plain)
        task = [path = place.path]
        {
            SFileStamp summed;
            SummarizeFile(path, summed);
        };
    else
    {
        // The entry is found here, where the program's packs are looked up (their open readers
        // are the pump thread's); the worker inflates it with a reader of its own.
        std::shared_ptr<CPackEntryStream> stream = CPackEntryStream::Open(place.path, place.entry);
        if (!stream)
            return found;
        stream->Quiet();
        task = [stream, stamp, place, lock = m_brokenLock, broken = m_broken]
        {
            std::optional<SFileSummary> summary = stream->Summarize();
            if (StampOfPackEntry(place.path, place.entry) != stamp)
                return;
            if (summary)
                KeepSummary(stamp, *summary);
            else
            {
                std::lock_guard<std::mutex> held(*lock);
                (*broken)[stamp.source] = stamp;
            }
        };
    }
    found.state = SFound::EState::Summing;
    const uint64_t id = m_nextId++;
    m_summing[stamp.source] = id;
    m_workers.Submit(id, std::move(task));
    return found;
}

void CPictureDigests::Run()
{
    for (uint64_t id : m_workers.TakeFinished())
        std::erase_if(m_summing, [id](const auto& s) { return s.second == id; });
}

void CPictureDigests::Reset()
{
    m_workers.WaitIdle();
    m_workers.TakeFinished();
    m_summing.clear();
}
