// Read access to one pack held in memory.
#include "ruleset/PackReader.h"

#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <minizip/unzip.h>

namespace
{
constexpr char kPackedMagic[] = "QVPAK1";
constexpr size_t kPackedMagicLength = 6;

// The key for case-blind matches: slashes made forward, then each byte lower-cased through
// unsigned char so bytes above 127 are not passed to tolower as negative values.
std::string Fold(std::string name)
{
    name = qv::ToForwardSlashes(std::move(name));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

using SMemory = CPackReader::SMemory;

voidpf MemoryOpen(voidpf opaque, const char*, int mode)
{
    // Only read mode is accepted; each open rewinds the buffer to byte 0 and hands back the same
    // SMemory as the stream.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    static_cast<SMemory*>(opaque)->position = 0;
    return opaque;
}

uLong MemoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* memory = static_cast<SMemory*>(stream);
    // The remaining count is clamped to zero when the position is past the end. Example: 100
    // bytes, position 90 and 20 asked copies 10 bytes and moves the position to 100.
    size_t left = memory->bytes.size() - std::min(memory->position, memory->bytes.size());
    size_t count = std::min<size_t>(left, size);
    std::memcpy(buffer, memory->bytes.data() + memory->position, count);
    memory->position += count;
    return static_cast<uLong>(count);
}

// Writes are refused by reporting 0 bytes written.
uLong MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

long MemoryTell(voidpf, voidpf stream) { return static_cast<long>(static_cast<SMemory*>(stream)->position); }

long MemorySeek(voidpf, voidpf stream, uLong offset, int origin)
{
    auto* memory = static_cast<SMemory*>(stream);
    size_t base;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = memory->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = memory->bytes.size();
        break;
    default:
        return -1;
    }
    // A seek that lands beyond the last byte fails with -1; landing exactly on the end is allowed,
    // so SEEK_END with offset 0 sets the position to the size.
    if (base + offset > memory->bytes.size())
        return -1;
    memory->position = base + offset;
    return 0;
}

int MemoryClose(voidpf, voidpf) { return 0; }
int MemoryError(voidpf, voidpf) { return 0; }
} // namespace

std::unique_ptr<CPackReader> CPackReader::Open(const std::string& path)
{
    std::optional<std::string> bytes = qv::ReadWholeFile(path);
    if (!bytes)
        return nullptr;
    std::unique_ptr<CPackReader> pack(new CPackReader());
    pack->m_memory = std::make_unique<SMemory>();
    // In the packed form the six marker bytes are dropped and each later byte is bit-inverted to
    // give the ZIP data.
    if (bytes->size() >= kPackedMagicLength && bytes->compare(0, kPackedMagicLength, kPackedMagic) == 0)
    {
        pack->m_packed = true;
        std::string& plain = pack->m_memory->bytes;
        plain.resize(bytes->size() - kPackedMagicLength);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>(~static_cast<unsigned char>((*bytes)[i + kPackedMagicLength]));
    }
    else
        pack->m_memory->bytes = std::move(*bytes);

    zlib_filefunc_def functions{};
    functions.zopen_file = MemoryOpen;
    functions.zread_file = MemoryRead;
    functions.zwrite_file = MemoryWrite;
    functions.ztell_file = MemoryTell;
    functions.zseek_file = MemorySeek;
    functions.zclose_file = MemoryClose;
    functions.zerror_file = MemoryError;
    functions.opaque = pack->m_memory.get();
    // MemoryOpen ignores this name; all access goes through the SMemory given as opaque.
    unzFile zip = unzOpen2("pack", &functions);
    // On failure the reader is destroyed with m_zip still null, so the destructor skips unzClose.
    if (!zip)
        return nullptr;
    pack->m_zip = zip;

    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip))
    {
        char name[1024];
        unz_file_info info;
        // Entries whose info or directory position cannot be read are skipped and cannot be found
        // later.
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        unz_file_pos position;
        if (unzGetFilePos(zip, &position) != UNZ_OK)
            continue;
        // m_names and m_positions grow together, so one index serves both; emplace keeps the first
        // entry for a repeated key, so of two names differing only in case the folded lookup finds
        // the earlier.
        size_t index = pack->m_names.size();
        pack->m_names.emplace_back(name);
        pack->m_positions.emplace_back(position.pos_in_zip_directory, position.num_of_file);
        pack->m_index.emplace(qv::ToForwardSlashes(name), index);
        pack->m_foldedIndex.emplace(Fold(name), index);
    }
    return pack;
}

CPackReader::~CPackReader()
{
    if (m_zip)
        unzClose(static_cast<unzFile>(m_zip));
}

// The exact match is tried first, so names differing only in case each stay reachable by their own
// spelling; the folded index is the fallback.
const std::string* CPackReader::FindName(const std::string& entry) const
{
    auto exact = m_index.find(qv::ToForwardSlashes(entry));
    if (exact != m_index.end())
        return &m_names[exact->second];
    auto folded = m_foldedIndex.find(Fold(entry));
    if (folded != m_foldedIndex.end())
        return &m_names[folded->second];
    return nullptr;
}

bool CPackReader::Has(const std::string& entry) const { return FindName(entry) != nullptr; }

std::optional<std::string> CPackReader::Read(const std::string& entry) const
{
    const std::string* name = FindName(entry);
    if (!name)
        return std::nullopt;
    // The pointer points into m_names, so its distance from the start is the index shared with
    // m_positions.
    size_t index = static_cast<size_t>(name - m_names.data());
    auto zip = static_cast<unzFile>(m_zip);
    unz_file_pos position;
    position.pos_in_zip_directory = m_positions[index].first;
    position.num_of_file = m_positions[index].second;
    if (unzGoToFilePos(zip, &position) != UNZ_OK)
        return std::nullopt;
    unz_file_info info;
    // The size is checked against kMaxEntrySize before any buffer is allocated.
    if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kMaxEntrySize)
        return std::nullopt;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return std::nullopt;
    std::string contents(info.uncompressed_size, '\0');
    // An empty entry is not read at all; read stays 0, which matches its size.
    int read = contents.empty() ? 0 : unzReadCurrentFile(zip, contents.data(), static_cast<unsigned>(contents.size()));
    int closed = unzCloseCurrentFile(zip); // checks the CRC
    if (read != static_cast<int>(contents.size()) || closed != UNZ_OK)
        return std::nullopt;
    return contents;
}
