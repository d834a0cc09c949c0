// One entry of a pack read a piece at a time.
#include "database/PackEntryStream.h"

#include "database/PackReaderCache.h"
#include "database/SHA1.h"
#include "platform/Files.h"

#include <algorithm>
#include <vector>

std::unique_ptr<CPackEntryStream> CPackEntryStream::Open(const std::string& pack, const std::string& entry)
{
    // The shared reader finds the entry by its directory; a reader of its own reads it, so that
    // many are read at once, each at its place.
    std::shared_ptr<CPackReader> shared = OpenCachedPackReader(pack);
    if (!shared || !shared->IsOpen() || !shared->Locate(qv::ToForwardSlashes(entry)))
        return nullptr;
    std::optional<unz64_file_pos> place = shared->CurrentPlace();
    if (!place)
        return nullptr;
    auto reader = std::make_unique<CPackReader>(pack, *place);
    CPackReader::EntryInfo info;
    if (!reader->IsOpen() || !reader->OpenCurrent(info))
        return nullptr;
    return std::unique_ptr<CPackEntryStream>(new CPackEntryStream(std::move(reader), std::move(info)));
}

CPackEntryStream::CPackEntryStream(std::unique_ptr<CPackReader> reader, CPackReader::EntryInfo info)
    : m_reader(std::move(reader)), m_info(std::move(info)), m_length(uint32_t(m_info.size))
{
}

size_t CPackEntryStream::Read(void* out, size_t size)
{
    if (!m_open)
        return 0;
    size_t got =
        m_read < m_length ? m_reader->ReadCurrentPiece(out, std::min<size_t>(size, m_length - m_read)) : 0;
    if (got > 0)
    {
        m_read += uint32_t(got);
        return got;
    }
    // The end, or what stopped short of it: the entry's length and CRC tell which.
    m_open = false;
    m_broken = !m_reader->CloseCurrent(m_info, m_read == m_length);
    return 0;
}

std::optional<SFileSummary> CPackEntryStream::Summarize()
{
    if (m_read != 0)
        return std::nullopt;
    CSHA1 sha;
    std::vector<char> piece(size_t(1) << 20);
    while (const size_t got = Read(piece.data(), piece.size()))
        sha.Update(piece.data(), got);
    if (m_broken || m_read != m_length)
        return std::nullopt;
    sha.Final();
    SFileSummary summary{m_length, {}};
    sha.GetDigest(summary.digest.data());
    return summary;
}
