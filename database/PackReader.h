// Reads the entries of one pack, refusing what cannot be read safely: ZIP64 archives and
// entries, entries over the size cap, sizes that cannot be true, short reads and CRC errors.
#pragma once

#include "database/PackFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <minizip/unzip.h>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// What the end of an archive says, read through the pack callbacks.
struct PackEndRecord
{
    bool opened = false;   // the file exists and opens
    bool found = false;    // an end of central directory record was found
    bool zip64 = false;    // the ZIP64 locator precedes it, or its fields hold ZIP64 markers
    uint64_t position = 0; // where the record starts inside the archive
    uint16_t entries = 0;
    uint32_t directorySize = 0;
    uint32_t directoryOffset = 0; // as the record states it
    uint16_t commentLength = 0;
    uint64_t archiveSize = 0;     // the size of the archive (the file less a packed form's magic)
    std::string directory;        // the central directory's bytes, when they could be read
};
// Without the directory: only the end record is read.
PackEndRecord FindPackEndRecord(const std::string& pack, bool withDirectory = true);

class CPackReader
{
public:
    // Largest entry the program reads into memory.
    static constexpr uint64_t kMaxEntrySize = uint64_t(256) << 20;

    struct EntryInfo
    {
        std::string name;
        uint64_t size = 0;
        uint64_t compressedSize = 0;
        unsigned long versionMadeBy = 0;
        unsigned long method = 0;
        unsigned long flag = 0;
        unsigned long crc = 0;
        unsigned long dosDate = 0;
        unsigned long internalAttributes = 0;
        unsigned long externalAttributes = 0;
        std::string extra; // the central directory's extra field
        std::string comment;
    };

    // Opens the pack (a leading '+' is allowed). A missing pack is not reported; an existing
    // file that is no readable archive, or a ZIP64 archive, is logged as a Runtime error.
    explicit CPackReader(const std::string& pack);
    // Opens the pack to read the one entry at place (CurrentPlace of another reader of it): no
    // copy of its directory is kept, so that many such readers can be open at once.
    CPackReader(const std::string& pack, const unz64_file_pos& place);
    ~CPackReader();
    CPackReader(const CPackReader&) = delete;
    CPackReader& operator=(const CPackReader&) = delete;

    bool IsOpen() const { return m_zip != nullptr || m_emptyArchive; }
    // An archive that holds no entries at all (minizip itself cannot open one).
    bool IsEmptyArchive() const { return m_emptyArchive; }
    const std::string& PackName() const { return m_pack; }
    unzFile Handle() const { return m_zip; }

    // Whether the central directory stands where the end record says, every entry it counts
    // can be found there and the archive ends with the record's comment; an archive that
    // fails this must not be added to (the new entry would not be found, or the old ones
    // would be lost).
    bool HasReadableDirectory();

    // Walks the entries in archive order; false at the end or on a damaged directory.
    bool GoToFirst();
    bool GoToNext();
    // Moves to the first entry whose name equals name without regard to ASCII case, '\' and
    // '/' taken as the same.
    bool Locate(std::string_view name);
    bool CurrentInfo(EntryInfo& info, bool withExtras = false) const;

    // Reads the current entry whole into a new buffer of its size + 1 bytes, the last one 0.
    // False, with a Runtime error in the console log, when it cannot be read whole or would
    // be larger than maxSize once inflated (checked before anything is inflated).
    bool ReadCurrent(std::unique_ptr<char[]>& contents, uint32_t& length, uint64_t maxSize = kMaxEntrySize);
    // The same checks, handing the entry to sink in pieces of at most pieceSize bytes.
    bool StreamCurrent(const std::function<void(const char*, size_t)>& sink, size_t pieceSize = 4096);
    // The current entry read a piece at a time as its reader asks: opened after the checks that
    // need no data (logging what they refuse), read until a piece comes empty, and closed, true
    // when it was read whole and its CRC matched (logged otherwise).
    bool OpenCurrent(EntryInfo& info, uint64_t maxSize = kMaxEntrySize);
    size_t ReadCurrentPiece(void* out, size_t size);
    bool CloseCurrent(const EntryInfo& info, bool readWhole);
    // A reader on a worker says nothing of what it refuses (the console is the pump thread's):
    // its caller learns it from what it reads.
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    // Where the current entry lies, for a reader of that one entry.
    std::optional<unz64_file_pos> CurrentPlace() const;

    // Names compare as Windows made them: ASCII case folded, '\' read as '/'.
    static bool SameEntryName(std::string_view a, std::string_view b);
    // True when an extra field holds ZIP64 information.
    static bool HasZip64Extra(std::string_view extra);

private:
    void LogEntryError(const EntryInfo& info, const char* what) const;

    // Looks the name up in the central directory read at opening; -1 when that directory
    // cannot be walked (then minizip's own walk decides), else 1 found or 0 not.
    int LocateInDirectory(std::string_view name);
    // Builds m_index from the central directory; false when the directory cannot be walked.
    bool BuildIndex();
    // Builds it at the first need; a directory that cannot be walked leaves it empty.
    void EnsureIndex();
    // The current entry's header in the central directory read at opening; null when that copy
    // does not hold it whole (then minizip reads it from the file).
    const unsigned char* CurrentDirectoryHeader() const;

    std::string m_pack;
    unzFile m_zip = nullptr;
    bool m_emptyArchive = false;
    bool m_quiet = false;
    PackEndRecord m_end;
    // The central directory as minizip's reads find it already in memory.
    PackKnownBytes m_knownDirectory;
    // Folded entry name to its place in the directory (the first of equal names), built at the
    // first lookup by name.
    enum class EIndex
    {
        NotBuilt,
        Built,
        Unusable
    } m_indexState = EIndex::NotBuilt;
    std::unordered_map<std::string, unz64_file_pos> m_index;
};
