// One entry of a pack read a piece at a time by a reader of its own: a module's map picture or a
// packed ruleset's file sent to many players at once is never held whole, once for each of them.
#pragma once

#include "database/FileDigestCache.h"
#include "database/PackReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CPackEntryStream
{
public:
    // The entry (found as LoadFromPack finds it) with the checks a whole read makes before
    // inflating anything; nullptr when it is missing or refused.
    static std::unique_ptr<CPackEntryStream> Open(const std::string& pack, const std::string& entry);

    uint32_t Length() const { return m_length; }
    // The next bytes, at most size; 0 at the entry's end, or when it cannot be read on (Broken).
    size_t Read(void* out, size_t size);
    // Whether the entry ended before its length or its CRC did not match: what was read of it is
    // not the entry.
    bool Broken() const { return m_broken; }
    // What it finds broken is not logged: it is read on a worker.
    void Quiet() { m_reader->SetQuiet(true); }
    // Reads the rest of the entry and sums all of it: nothing when it was read from before, or
    // did not come whole as its length and CRC say.
    std::optional<SFileSummary> Summarize();

private:
    CPackEntryStream(std::unique_ptr<CPackReader> reader, CPackReader::EntryInfo info);

    std::unique_ptr<CPackReader> m_reader;
    CPackReader::EntryInfo m_info;
    uint32_t m_length;
    uint32_t m_read = 0;
    bool m_open = true;
    bool m_broken = false;
};
