// The host's digests of the pictures its maps name.
#include "table/PictureDigests.h"

#include "table/LayerFileReader.h"

#include <algorithm>

CPictureDigests& CPictureDigests::Instance()
{
    // Never destroyed, as the images that ask it.
    static auto* digests = new CPictureDigests();
    return *digests;
}

CPictureDigests::SFound CPictureDigests::Find(const std::string& path)
{
    SFound found;
    const SFileStamp stamp = StampOfFile(path);
    if (!stamp.Known())
        return found;
    if (std::optional<SFileSummary> kept = FindKeptSummary(stamp))
    {
        found.state = SFound::EState::Known;
        found.summary = *kept;
        return found;
    }
    if (stamp.size <= kSummedHereBytes)
    {
        SFileStamp summed;
        if (std::optional<SFileSummary> summary = SummarizeFile(path, summed); summary && summed == stamp)
        {
            found.state = SFound::EState::Known;
            found.summary = *summary;
            return found;
        }
    }
    found.state = SFound::EState::Summing;
    // A map being opened sums it as it reads it; a sum that ended finds it kept, or sums again a
    // file that changed while it was read.
    if (m_summing.count(path) || CLayerFileReader::Instance().SumsPicture(path))
        return found;
    const uint64_t id = m_nextId++;
    m_summing[path] = id;
    m_workers.Submit(id,
                     [path]
                     {
                         SFileStamp summed;
                         SummarizeFile(path, summed);
                     });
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
