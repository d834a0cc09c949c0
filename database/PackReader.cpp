// Reading pack entries through minizip with the checks that keep bad archives harmless.
#include "database/PackReader.h"

#include "database/PackFile.h"
#include "platform/ConsoleLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Signatures and tags are compared against what Get16 and Get32 assemble, and both assemble the
// bytes little-endian, which is the order ZIP stores them in.
constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraTag = 0x0001;
// The fixed part of the end record: its comment length at offset 20 is its last field.
// kZip64LocatorSize is how many bytes directly before that record are tested for the locator's
// signature.
constexpr size_t kEndOfDirectorySize = 22;
constexpr size_t kZip64LocatorSize = 20;
// Deflate cannot expand a byte of input into more than 1032 bytes of output.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Central directories up to this size are kept in memory for lookups by name.
constexpr uint32_t kMaxDirectoryCopy = 16u << 20;
constexpr uint32_t kDirectoryHeaderSignature = 0x02014b50;
// The fixed part of a central directory header. The name, extra and comment lengths lie at offsets
// 28, 30 and 32, and those three fields follow the fixed part in that order.
constexpr size_t kDirectoryHeaderSize = 46;

// The caller must have two readable bytes at p: for example, 0x34 followed by 0x12 gives 0x1234.
uint16_t Get16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const unsigned char* p)
{
    // Each byte is widened to uint32_t before it is shifted, so a top byte of 0x80 or more cannot
    // overflow a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Steps from one tag and size block of an extra field to the next and looks only at the tags, so a
// ZIP64 block anywhere in the field counts. A block whose size runs past the end, or a last
// fragment under four bytes, ends the walk at the loop test.
bool HasZip64Block(const unsigned char* extra, size_t length)
{
    size_t pos = 0;
    while (pos + 4 <= length)
    {
        uint16_t tag = Get16(extra + pos);
        uint16_t size = Get16(extra + pos + 2);
        if (tag == kZip64ExtraTag)
            return true;
        // For example, a block with tag 0x000A and size 4 moves pos from 0 to 8. Size is at most
        // 65535, so pos cannot wrap.
        pos += 4 + size_t(size);
    }
    return false;
}

// The folding covers ASCII only: bytes above 127, such as those of UTF-8 names, must match
// exactly.
char FoldName(char c)
{
    if (c == '\\')
        return '/';
    if (c >= 'a' && c <= 'z')
        return char(c - 'a' + 'A');
    return c;
}
} // namespace

// The archive is opened through the same callbacks that minizip uses. A packed pack is therefore
// read with its bytes inverted back, and every position leaves the magic out. A missing file
// leaves opened false, and a file without the signature leaves found false.
PackEndRecord FindPackEndRecord(const std::string& pack, bool withDirectory)
{
    PackEndRecord record;
    zlib_filefunc64_def* io = PackFileFunctions();
    voidpf stream =
        io->zopen64_file(io->opaque, pack.c_str(), ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
    if (!stream)
        return record;
    record.opened = true;
    if (io->zseek64_file(io->opaque, stream, 0, ZLIB_FILEFUNC_SEEK_END) == 0)
    {
        ZPOS64_T size = io->ztell64_file(io->opaque, stream);
        record.archiveSize = size;
        // The end record, a comment of up to 65535 bytes and the ZIP64 locator before it; most
        // archives have no comment, so a short tail is tried first.
        for (ZPOS64_T want : {ZPOS64_T(4096), ZPOS64_T(kEndOfDirectorySize + 65535 + kZip64LocatorSize)})
        {
            // For example, a 1000-byte archive gives a tail of 1000 on the first pass. Because
            // tail then equals size, the test further down skips the second pass.
            ZPOS64_T tail = std::min<ZPOS64_T>(size, want);
            std::vector<unsigned char> bytes(static_cast<size_t>(tail));
            if (tail < kEndOfDirectorySize ||
                io->zseek64_file(io->opaque, stream, size - tail, ZLIB_FILEFUNC_SEEK_SET) != 0 ||
                io->zread_file(io->opaque, stream, bytes.data(), uLong(tail)) != tail)
                break;
            // The scan runs backwards from the last place where 22 bytes still fit, so the
            // signature nearest the end wins. Writing pos-- > 0 stops at zero without wrapping; a
            // 4096-byte tail starts at pos 4074.
            for (size_t pos = bytes.size() - kEndOfDirectorySize + 1; pos-- > 0;)
            {
                if (Get32(&bytes[pos]) != kEndOfDirectorySignature)
                    continue;
                const unsigned char* end = &bytes[pos];
                record.found = true;
                record.position = size - tail + pos;
                record.entries = Get16(end + 10);
                record.directorySize = Get32(end + 12);
                record.directoryOffset = Get32(end + 16);
                record.commentLength = Get16(end + 20);
                // The fields 0xFFFF and 0xFFFFFFFF are the saturated values by which ZIP64
                // archives mark counts, sizes and offsets that sit in the ZIP64 record.
                record.zip64 = (pos >= kZip64LocatorSize &&
                                Get32(&bytes[pos - kZip64LocatorSize]) == kZip64LocatorSignature) ||
                               Get16(end + 8) == 0xFFFF || Get16(end + 10) == 0xFFFF ||
                               Get32(end + 12) == 0xFFFFFFFF || Get32(end + 16) == 0xFFFFFFFF;
                // A locator may lie just before the part read: look again with the whole tail.
                if (!record.zip64 && pos < kZip64LocatorSize && tail < size && want == 4096)
                {
                    // Clearing found keeps the outer loop going, because tail is still below size,
                    // so the next pass reads the full tail.
                    record.found = false;
                    break;
                }
                // The directory usually lies in the bytes already read; else one more read.
                if (!withDirectory || record.zip64 || record.directorySize > kMaxDirectoryCopy ||
                    record.directorySize > record.position)
                    break;
                // The directory is taken to end exactly where the record begins. For example,
                // position 5000 and size 300 give a start of 4700. In a 6000-byte archive with a
                // 4096-byte tail, the tail begins at 1904, so the copy starts at bytes[2796].
                ZPOS64_T start = record.position - record.directorySize;
                if (start >= size - tail)
                    record.directory.assign(reinterpret_cast<const char*>(&bytes[start - (size - tail)]),
                                            record.directorySize);
                else
                {
                    record.directory.resize(record.directorySize);
                    if (io->zseek64_file(io->opaque, stream, start, ZLIB_FILEFUNC_SEEK_SET) != 0 ||
                        io->zread_file(io->opaque, stream, record.directory.data(),
                                       uLong(record.directorySize)) != record.directorySize)
                        record.directory.clear();
                }
                break;
            }
            if (record.found || tail == size)
                break;
        }
    }
    // Every path that got a stream closes it here.
    io->zclose_file(io->opaque, stream);
    return record;
}

CPackReader::CPackReader(const std::string& pack) : m_pack(pack), m_end(FindPackEndRecord(pack))
{
    const PackEndRecord& end = m_end;
    if (!end.opened)
        return; // missing: the caller decides whether that matters
    if (end.zip64)
    {
        LogConsoleFormat(LogRuntime, LogError, "Pack '%s' is a ZIP64 archive, which is not supported",
                         pack.c_str());
        return;
    }
    // Minizip walks the directory a few bytes at a time: it reads them from the copy in memory.
    if (end.found && !end.directory.empty() && end.directory.size() == end.directorySize)
        m_knownDirectory = PackKnownBytes{end.position - end.directorySize, end.directory};
    zlib_filefunc64_def functions = PackFileFunctionsKnowing(&m_knownDirectory);
    m_zip = unzOpen2_64(pack.c_str(), &functions);
    if (m_zip)
        return;
    // Minizip does not find an end record at the very start: an archive without entries.
    if (end.found && end.position == 0 && end.entries == 0 && end.directorySize == 0)
        m_emptyArchive = true;
    else
        LogConsoleFormat(LogRuntime, LogError, "Pack '%s' is not a readable ZIP archive", pack.c_str());
}

// No directory copy is read, so CurrentDirectoryHeader always returns null and CurrentInfo asks
// minizip. The index starts out Unusable, so Locate always walks with minizip.
CPackReader::CPackReader(const std::string& pack, const unz64_file_pos& place)
    : m_pack(pack), m_end(FindPackEndRecord(pack, false)), m_indexState(EIndex::Unusable)
{
    if (!m_end.opened)
        return;
    if (m_end.zip64)
    {
        LogConsoleFormat(LogRuntime, LogError, "Pack '%s' is a ZIP64 archive, which is not supported",
                         pack.c_str());
        return;
    }
    m_zip = unzOpen2_64(pack.c_str(), PackFileFunctions());
    unz64_file_pos at = place;
    // A jump that fails closes the archive, so IsOpen reports false instead of leaving the reader
    // on the first entry.
    if (m_zip && unzGoToFilePos64(m_zip, &at) != UNZ_OK)
    {
        unzClose(m_zip);
        m_zip = nullptr;
    }
}

CPackReader::~CPackReader()
{
    if (m_zip)
        unzClose(m_zip);
}

bool CPackReader::HasZip64Extra(std::string_view extra)
{
    return HasZip64Block(reinterpret_cast<const unsigned char*>(extra.data()), extra.size());
}

bool CPackReader::GoToFirst()
{
    return m_zip && unzGoToFirstFile(m_zip) == UNZ_OK;
}

bool CPackReader::GoToNext()
{
    return m_zip && unzGoToNextFile(m_zip) == UNZ_OK;
}

// Folding maps each byte to exactly one byte, so the lengths must be equal. For example,
// "Data\A.txt" equals "DATA/a.TXT".
bool CPackReader::SameEntryName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldName(a[i]) != FoldName(b[i]))
            return false;
    return true;
}

namespace
{
// It uses the same FoldName as SameEntryName, so index keys agree with the comparison of the
// linear walk.
std::string FoldedName(std::string_view name)
{
    std::string folded(name.size(), '\0');
    std::transform(name.begin(), name.end(), folded.begin(), FoldName);
    return folded;
}
} // namespace

// Walks the copy header by header for the record's count. Each place is the record's
// directoryOffset plus the offset within the copy, paired with the entry's number, the form
// unzGoToFilePos64 takes. For example, a first header with a 10-byte name and nothing else puts
// the next one at 56.
bool CPackReader::BuildIndex()
{
    const std::string& directory = m_end.directory;
    if (directory.empty() || directory.size() != m_end.directorySize)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(directory.data());
    m_index.reserve(m_end.entries);
    size_t pos = 0;
    for (uint64_t index = 0; index < m_end.entries; ++index)
    {
        if (pos + kDirectoryHeaderSize > directory.size() || Get32(bytes + pos) != kDirectoryHeaderSignature)
            return false;
        size_t nameLength = Get16(bytes + pos + 28);
        size_t next =
            pos + kDirectoryHeaderSize + nameLength + Get16(bytes + pos + 30) + Get16(bytes + pos + 32);
        if (next > directory.size())
            return false;
        std::string_view name(directory.data() + pos + kDirectoryHeaderSize, nameLength);
        // try_emplace keeps the first entry with a given folded name, which is the same one the
        // linear walk in Locate would stop at.
        m_index.try_emplace(FoldedName(name), unz64_file_pos{m_end.directoryOffset + pos, index});
        pos = next;
    }
    // Bytes beyond the counted entries: the count or the size is wrong.
    return pos == directory.size();
}

void CPackReader::EnsureIndex()
{
    if (m_indexState != EIndex::NotBuilt)
        return;
    // The build runs once: Unusable is final, and clearing the map frees whatever was filled
    // before the walk failed.
    m_indexState = BuildIndex() ? EIndex::Built : EIndex::Unusable;
    if (m_indexState == EIndex::Unusable)
        m_index = {};
}

bool CPackReader::HasReadableDirectory()
{
    if (m_emptyArchive)
        return true;
    // The directory must stand where the end record says: bytes before the archive (which
    // minizip reads past) would shift every offset an added entry is written with. Bytes after
    // the comment would stay behind the new end of the archive.
    if (!m_zip || uint64_t(m_end.directoryOffset) + m_end.directorySize != m_end.position ||
        m_end.position + kEndOfDirectorySize + m_end.commentLength != m_end.archiveSize)
        return false;
    EnsureIndex();
    if (m_indexState == EIndex::Built)
        return true;
    // A copy that exists but cannot be walked fails outright. Only an empty copy, because the
    // directory was too large or its read failed, goes on to the count below, which also moves the
    // current entry.
    if (!m_end.directory.empty())
        return false;
    // Too large to keep in memory: minizip walks it.
    uint64_t count = 0;
    int step = unzGoToFirstFile(m_zip);
    for (; step == UNZ_OK; step = unzGoToNextFile(m_zip))
        ++count;
    // The walk must end at the list's end, not on an error, and must count exactly the entries the
    // record states.
    return step == UNZ_END_OF_LIST_OF_FILE && count == m_end.entries;
}

int CPackReader::LocateInDirectory(std::string_view name)
{
    EnsureIndex();
    // -1 is returned only when the index is unusable. A name that is missing, or a jump that
    // fails, gives 0.
    if (m_indexState == EIndex::Unusable)
        return -1;
    auto found = m_index.find(FoldedName(name));
    if (found == m_index.end())
        return 0;
    unz64_file_pos position = found->second;
    return unzGoToFilePos64(m_zip, &position) == UNZ_OK ? 1 : 0;
}

bool CPackReader::Locate(std::string_view name)
{
    // An empty name never matches.
    if (!m_zip || name.empty())
        return false;
    int found = LocateInDirectory(name);
    if (found >= 0)
        return found == 1;
    // Minizip's own lookup cuts names at 255 characters; this compares them whole.
    char buffer[512];
    std::string longName;
    for (bool more = GoToFirst(); more; more = GoToNext())
    {
        unz_file_info64 info{};
        // A failed read of an entry ends the search with false, with the current entry left where
        // the walk stopped.
        if (unzGetCurrentFileInfo64(m_zip, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        if (info.size_filename != name.size())
            continue;
        std::string_view stored(buffer, info.size_filename);
        if (info.size_filename >= sizeof buffer)
        {
            longName.assign(info.size_filename + 1, '\0');
            if (unzGetCurrentFileInfo64(m_zip, &info, longName.data(), uLong(longName.size()), nullptr, 0,
                                        nullptr, 0) != UNZ_OK)
                return false;
            stored = std::string_view(longName.data(), info.size_filename);
        }
        if (SameEntryName(stored, name))
            return true;
    }
    return false;
}

const unsigned char* CPackReader::CurrentDirectoryHeader() const
{
    unz64_file_pos place{};
    const std::string& directory = m_end.directory;
    // pos_in_zip_directory is an offset in the archive, so subtracting directoryOffset turns it
    // into an offset within the copy. A place before that offset cannot lie in the copy.
    if (directory.empty() || directory.size() != m_end.directorySize || unzGetFilePos64(m_zip, &place) != UNZ_OK ||
        place.pos_in_zip_directory < m_end.directoryOffset)
        return nullptr;
    const uint64_t at = place.pos_in_zip_directory - m_end.directoryOffset;
    if (at + kDirectoryHeaderSize > directory.size())
        return nullptr;
    const auto* header = reinterpret_cast<const unsigned char*>(directory.data()) + at;
    // The signature and the three variable parts must all lie inside the copy before the header is
    // returned.
    if (Get32(header) != kDirectoryHeaderSignature ||
        at + kDirectoryHeaderSize + Get16(header + 28) + Get16(header + 30) + Get16(header + 32) > directory.size())
        return nullptr;
    return header;
}

bool CPackReader::CurrentInfo(EntryInfo& info, bool withExtras) const
{
    if (!m_zip)
        return false;
    // Both paths fill the same fields. The path that uses memory always fills extra, and fills
    // comment only when withExtras is set.
    if (const unsigned char* header = CurrentDirectoryHeader())
    {
        // The fields as minizip reports them, from the directory already in memory.
        const char* name = reinterpret_cast<const char*>(header + kDirectoryHeaderSize);
        const size_t nameLength = Get16(header + 28), extraLength = Get16(header + 30);
        info.name.assign(name, nameLength);
        info.versionMadeBy = Get16(header + 4);
        info.flag = Get16(header + 8);
        info.method = Get16(header + 10);
        info.dosDate = Get32(header + 12);
        info.crc = Get32(header + 16);
        // Sizes come from 32-bit fields. 0xFFFFFFFF is the ZIP64 marker, which OpenCurrent
        // refuses.
        info.compressedSize = Get32(header + 20);
        info.size = Get32(header + 24);
        info.internalAttributes = Get16(header + 36);
        info.externalAttributes = Get32(header + 38);
        info.extra.assign(name + nameLength, extraLength);
        if (withExtras)
            info.comment.assign(name + nameLength + extraLength, Get16(header + 32));
        else
            info.comment.clear();
        return true;
    }
    unz_file_info64 raw{};
    // The first call only learns the lengths, and the second fills the buffers. Name and comment
    // get one more byte for minizip's terminating zero, which the resize calls below cut off.
    if (unzGetCurrentFileInfo64(m_zip, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // Lengths are 16-bit fields, so the buffers hold them whole.
    std::string name(raw.size_filename + 1, '\0');
    std::string extra(withExtras ? raw.size_file_extra : 0, '\0');
    std::string comment(withExtras ? raw.size_file_comment + 1 : 0, '\0');
    if (unzGetCurrentFileInfo64(m_zip, &raw, name.data(), uLong(name.size()),
                                withExtras ? extra.data() : nullptr, uLong(extra.size()),
                                withExtras ? comment.data() : nullptr, uLong(comment.size())) != UNZ_OK)
        return false;
    name.resize(raw.size_filename);
    if (withExtras)
        comment.resize(raw.size_file_comment);
    else
    {
        // The extra field is needed for the ZIP64 test in any case.
        extra.assign(raw.size_file_extra, '\0');
        if (!extra.empty() && unzGetCurrentFileInfo64(m_zip, &raw, nullptr, 0, extra.data(),
                                                      uLong(extra.size()), nullptr, 0) != UNZ_OK)
            return false;
    }
    info.name = std::move(name);
    info.versionMadeBy = raw.version;
    info.size = raw.uncompressed_size;
    info.compressedSize = raw.compressed_size;
    info.method = raw.compression_method;
    info.flag = raw.flag;
    info.crc = raw.crc;
    info.dosDate = raw.dosDate;
    info.internalAttributes = raw.internal_fa;
    info.externalAttributes = raw.external_fa;
    info.extra = std::move(extra);
    info.comment = std::move(comment);
    return true;
}

void CPackReader::LogEntryError(const EntryInfo& info, const char* what) const
{
    if (m_quiet)
        return;
    LogConsoleFormat(LogRuntime, LogError, "Entry '%s' in pack '%s' %s", info.name.c_str(), m_pack.c_str(),
                     what);
}

bool CPackReader::OpenCurrent(EntryInfo& info, uint64_t maxSize)
{
    if (!CurrentInfo(info))
        return false;
    // The checks come before any data is inflated: ZIP64 markers, the size cap, sizes that are
    // possible, encryption and opening, then the local extra field.
    if (HasZip64Extra(info.extra) || info.size >= 0xFFFFFFFFu || info.compressedSize >= 0xFFFFFFFFu)
    {
        LogEntryError(info, "uses ZIP64, which is not supported");
        return false;
    }
    if (info.size > std::min(maxSize, kMaxEntrySize))
    {
        LogConsoleFormat(LogRuntime, LogError, "Entry '%s' in pack '%s' is too large (%llu bytes)",
                         info.name.c_str(), m_pack.c_str(), static_cast<unsigned long long>(info.size));
        return false;
    }
    // For example, a deflated entry of 100 compressed bytes may claim at most 100 × 1032 + 1024 =
    // 104224 bytes. A stored entry, method 0, must have equal sizes. Other methods pass this test
    // and are left to unzOpenCurrentFile.
    bool plausible = info.method == Z_DEFLATED ? info.size <= info.compressedSize * kMaxDeflateRatio + 1024
                                               : info.method != 0 || info.size == info.compressedSize;
    if (!plausible)
    {
        LogEntryError(info, "is damaged (its sizes cannot be true)");
        return false;
    }
    // Bit 0 of the flag marks an encrypted entry.
    if ((info.flag & 1) || unzOpenCurrentFile(m_zip) != UNZ_OK)
    {
        LogEntryError(info, "cannot be opened (encrypted or an unknown compression)");
        return false;
    }
    // The call with a null buffer returns the length of the local extra field. A negative result
    // counts as no field. The local header can carry ZIP64 even when the central header does not,
    // so the entry is closed before it is refused.
    int localLength = unzGetLocalExtrafield(m_zip, nullptr, 0);
    std::vector<unsigned char> localExtra(size_t(std::max(localLength, 0)));
    if (localLength > 0)
        localLength = unzGetLocalExtrafield(m_zip, localExtra.data(), unsigned(localExtra.size()));
    if (localLength > 0 && HasZip64Block(localExtra.data(), size_t(localLength)))
    {
        unzCloseCurrentFile(m_zip);
        LogEntryError(info, "uses ZIP64, which is not supported");
        return false;
    }
    return true;
}

bool CPackReader::CloseCurrent(const EntryInfo& info, bool readWhole)
{
    // The entry is closed first on every path. A short read is reported as such, whatever the
    // close returned.
    int closed = unzCloseCurrentFile(m_zip);
    if (!readWhole)
    {
        LogEntryError(info, "is damaged (it ends before its size)");
        return false;
    }
    if (closed == UNZ_CRCERROR)
    {
        LogEntryError(info, "is damaged (CRC error)");
        return false;
    }
    if (closed != UNZ_OK)
    {
        LogEntryError(info, "is damaged");
        return false;
    }
    return true;
}

size_t CPackReader::ReadCurrentPiece(void* out, size_t size)
{
    // Requests are capped at 1 GiB so the size fits minizip's unsigned parameter and its int
    // result. An error becomes 0, the same as the end, and CloseCurrent tells the two apart.
    int got = unzReadCurrentFile(m_zip, out, unsigned(std::min<size_t>(size, 1u << 30)));
    return got > 0 ? size_t(got) : 0;
}

std::optional<unz64_file_pos> CPackReader::CurrentPlace() const
{
    unz64_file_pos place{};
    if (!m_zip || unzGetFilePos64(m_zip, &place) != UNZ_OK)
        return std::nullopt;
    return place;
}

bool CPackReader::ReadCurrent(std::unique_ptr<char[]>& contents, uint32_t& length, uint64_t maxSize)
{
    EntryInfo info;
    if (!OpenCurrent(info, maxSize))
        return false;
    // OpenCurrent has already refused sizes at or above 0xFFFFFFFF and above the cap, so the size
    // fits in uint32_t.
    const auto size = static_cast<uint32_t>(info.size);
    // The buffer is left uninitialized. When total reaches size, every byte has been written; on
    // any failure contents and length are left untouched.
    auto buffer = std::make_unique_for_overwrite<char[]>(size_t(size) + 1);
    uint32_t total = 0;
    while (total < size)
    {
        int got = unzReadCurrentFile(m_zip, buffer.get() + total, size - total);
        if (got <= 0)
            break;
        total += uint32_t(got);
    }
    if (!CloseCurrent(info, total == size))
        return false;
    buffer[size] = 0;
    contents = std::move(buffer);
    length = size;
    return true;
}

bool CPackReader::StreamCurrent(const std::function<void(const char*, size_t)>& sink, size_t pieceSize)
{
    EntryInfo info;
    if (!OpenCurrent(info))
        return false;
    std::vector<char> piece(pieceSize);
    uint64_t total = 0;
    int got;
    // The loop stops once info.size bytes are in, so bytes beyond the stated size are never passed
    // on. sink receives each piece before the CRC is checked at close, so it can be handed data of
    // an entry that is then reported damaged.
    while (total < info.size && (got = unzReadCurrentFile(m_zip, piece.data(), unsigned(piece.size()))) > 0)
    {
        sink(piece.data(), size_t(got));
        total += uint64_t(got);
    }
    return CloseCurrent(info, total == info.size);
}
