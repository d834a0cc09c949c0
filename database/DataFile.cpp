// Loading, digesting and saving one whole file, on disk or in a pack.
#include "database/DataFile.h"

#include "database/DataFileContext.h"
#include "database/NameGuard.h"
#include "database/PackEditing.h"
#include "database/PackFile.h"
#include "database/PackReader.h"
#include "database/PackReaderCache.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const kResourcePack = "resource.pak";

std::unique_ptr<char[]> EmptyBuffer()
{
    auto buffer = std::make_unique<char[]>(1);
    buffer[0] = 0;
    return buffer;
}

bool NameTooLong(const std::string& name)
{
    if (name.size() <= qv::kMaxPathLength)
        return false;
    LogConsoleFormat(LogRuntime, LogError, "File name too long (over %zu characters): '%.64s...'",
                     qv::kMaxPathLength, name.c_str());
    return true;
}

// The client's cache packs are the packs created packed ('+').
bool IsCachePack(const std::string& pack)
{
    return !pack.empty() && pack[0] == '+';
}

// Moves an unreadable cache pack to a free name beside it, so that a new one can start.
bool MoveDamagedCacheAside(const std::string& pack)
{
    const std::string onDisk = PackDiskName(pack.c_str());
    std::string aside = onDisk + ".damaged";
    auto taken = [](const std::string& path) { return qv::FileExists(path) || qv::FolderExists(path); };
    for (int n = 2; taken(aside) && n < 1000; ++n)
        aside = onDisk + ".damaged" + std::to_string(n);
    if (taken(aside) || !qv::RenameFile(onDisk, aside))
    {
        LogConsoleFormat(LogRuntime, LogError, "The cache file '%s' cannot be opened or moved aside",
                         onDisk.c_str());
        return false;
    }
    LogConsoleFormat(LogRuntime, LogWarning,
                     "The cache file '%s' could not be opened; it was moved to '%s' and a new one started",
                     onDisk.c_str(), aside.c_str());
    return true;
}
// Opens the reader of a pack about to be written (none when the pack is missing). A pack whose
// directory cannot be read is reported; a damaged cache pack is moved aside so that a new one
// can start, as it would fail every later write. False when the pack cannot be written.
bool OpenPackForWriting(const std::string& pack, std::optional<CPackReader>& reader)
{
    reader.reset();
    if (!qv::FileExists(PackDiskName(pack.c_str())))
        return true;
    reader.emplace(pack);
    if (reader->IsOpen() && reader->HasReadableDirectory())
        return true;
    if (reader->IsOpen())
        LogConsoleFormat(LogRuntime, LogError, "Pack '%s' is damaged (its directory cannot be read)", pack.c_str());
    reader.reset();
    return IsCachePack(pack) && MoveDamagedCacheAside(pack);
}
} // namespace

CDataFile::CDataFile() : m_contents(EmptyBuffer()) {}

CDataFile::~CDataFile() = default;

void CDataFile::SetPackName(const std::string& pack)
{
    m_packName = pack;
}

int CDataFile::LoadFromPack(const std::string& entry, uint64_t maxLength)
{
    if (entry.empty() || NameTooLong(entry))
        return 0;
    // Taken before the read: a pack written meanwhile is hashed again next time.
    SFileStamp stamp = StampOfPackEntry(m_packName, entry);
    std::shared_ptr<CPackReader> reader = OpenCachedPackReader(m_packName.empty() ? kResourcePack : m_packName);
    if (!reader || !reader->IsOpen() || !reader->Locate(qv::ToForwardSlashes(entry)))
        return 0;
    std::unique_ptr<char[]> contents;
    uint32_t length = 0;
    if (!reader->ReadCurrent(contents, length, maxLength))
    {
        // Found but not readable whole: no half file.
        Clear();
        return 0;
    }
    AdoptContents(std::move(contents), length);
    m_entryName = entry;
    m_stamp = std::move(stamp);
    return 1;
}

int CDataFile::LoadPlainFile(const std::string& path)
{
    // Only a regular file, opened without waiting: a pipe named as a picture would hold the
    // thread in the open for good.
    int fd = qv::OpenRegularDescriptor(path);
    if (fd < 0)
        return 0;
    struct stat st
    {
    };
    // The length and its terminating 0 must fit the 32-bit count.
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) >= UINT32_MAX)
    {
        ::close(fd);
        return 0;
    }
    const auto size = static_cast<uint32_t>(st.st_size);
    auto buffer = std::make_unique_for_overwrite<char[]>(size_t(size) + 1);
    uint32_t total = 0;
    while (total < size)
    {
        ssize_t got = ::read(fd, buffer.get() + total, size - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += uint32_t(got);
    }
    ::close(fd);
    if (total != size)
        return 0;
    buffer[size] = 0;
    AdoptContents(std::move(buffer), size);
    m_stamp = SFileStamp{path, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                         int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return 1;
}

void CDataFile::SetContents(const void* bytes, uint32_t length)
{
    auto buffer = std::make_unique_for_overwrite<char[]>(size_t(length) + 1);
    if (bytes && length)
        std::memcpy(buffer.get(), bytes, length);
    else if (length)
        std::memset(buffer.get(), 0, length);
    buffer[length] = 0;
    AdoptContents(std::move(buffer), length);
}

void CDataFile::AdoptContents(std::unique_ptr<char[]> buffer, uint32_t length)
{
    if (!buffer)
    {
        Clear();
        return;
    }
    m_contents = std::move(buffer);
    m_length = length;
    m_digestValid = false;
    m_stamp = SFileStamp{};
}

void CDataFile::Clear()
{
    m_contents = EmptyBuffer();
    m_length = 0;
    m_digestValid = false;
    m_stamp = SFileStamp{};
}

void CDataFile::GetDigest(unsigned char out[kDigestSize])
{
    if (!m_digestValid)
    {
        std::optional<SFileSummary> kept = FindKeptSummary(m_stamp);
        if (kept && kept->length == m_length)
            std::memcpy(m_digest, kept->digest.data(), kDigestSize);
        else
        {
            const SFileSummary summary = SummaryOfBytes(m_contents.get(), m_length);
            std::memcpy(m_digest, summary.digest.data(), kDigestSize);
            KeepSummary(m_stamp, summary);
        }
    }
    m_digestValid = true;
    std::memcpy(out, m_digest, kDigestSize);
}

SFileSummary CDataFile::GetSummary()
{
    SFileSummary summary{m_length, {}};
    GetDigest(summary.digest.data());
    return summary;
}

SFileStamp StampOfPackEntry(const std::string& pack, const std::string& entry)
{
    SFileStamp stamp = StampOfFile(PackDiskName(pack.empty() ? kResourcePack : pack.c_str()));
    // An entry stays the same while its pack does.
    if (stamp.Known())
        stamp.source += "\n" + qv::ToForwardSlashes(entry);
    return stamp;
}

int CDataFile::WriteIntoPack(const std::string& entryArgument, const std::string& pack, bool compress) const
{
    // Stored with '/' as ZIP requires; an entry stored with '\' could not be found again.
    const std::string entry = qv::ToForwardSlashes(entryArgument);
    if (entry.empty() || pack.empty() || NameTooLong(entry))
    {
        LogConsoleFormat(LogRuntime, LogError, "Error creating file '%s' into '%s'", entryArgument.c_str(),
                         pack.c_str());
        return 0;
    }
    CreateParentFolders(pack);
    ForgetCachedPackReader(pack);

    bool create = true;
    bool holds = false;
    {
        std::optional<CPackReader> reader;
        if (!OpenPackForWriting(pack, reader))
            return 0;
        if (reader)
        {
            holds = reader->Locate(entry);
            // Minizip cannot add to an archive without entries; it holds nothing to keep.
            create = reader->IsEmptyArchive();
        }
    }
    if (holds)
    {
        int removed = RemovePackEntry(pack, entry);
        if (removed < 0)
        {
            // Adding now would leave the new data behind the stale entry.
            LogConsoleMessage("Cache file write error", LogRuntime, LogError);
            return 0;
        }
        if (removed == 1)
            create = true;
    }

    zipFile zip = zipOpen2_64(pack.c_str(), create ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP, nullptr,
                              PackFileFunctions());
    if (!zip)
        return 0;
    bool written = AddPackEntry(zip, {entry, View()}, compress);
    // The central directory is written at the close: a failure there is a failed write too.
    written = zipClose(zip, nullptr) == ZIP_OK && written;
    if (!written)
    {
        LogConsoleFormat(LogRuntime, LogError, "Error writing file '%s' into '%s'", entryArgument.c_str(),
                         pack.c_str());
        return 0;
    }
    return 1;
}

std::optional<std::string> HostCampaignFilePath(const std::string& name)
{
    const std::string& folder = DataFileContext().campaignFolder;
    if (!GuardSingleName(folder, "campaign"))
        return std::nullopt;
    return GuardName(qv::DataFolderPath() + "campaigns/" + folder, name);
}

int CDataFile::Save(const std::string& path, bool campaign, bool prefix, bool compress) const
{
    std::optional<std::string> target;
    if (!campaign)
        target = GuardName(qv::DataFolderPath(), path);
    else if (FilesOnHost())
        target = HostCampaignFilePath(path);
    else
    {
        if (!GuardName(std::string(), path))
            return 0;
        const std::string& cache = DataFileContext().sessionCachePath;
        if (cache.empty())
            return 0;
        return WriteIntoPack(prefix ? "campaign/" + path : path, cache, compress);
    }
    if (!target)
        return 0;
    CreateParentFolders(*target);
    return qv::WriteFileAtomic(*target, View()) ? 1 : 0;
}

int CDataFile::SaveToModuleCache(const std::string& entry, const std::string& module, bool compress) const
{
    if (!GuardSingleName(module, "module") || !GuardName(std::string(), entry))
        return 0;
    std::string pack = DataFileContext().ModuleCachePath(module);
    if (pack.empty())
        return 0;
    return WriteIntoPack(entry, pack, compress);
}

std::vector<std::string> SaveCampaignFiles(const std::vector<std::pair<std::string, const CDataFile*>>& files,
                                           bool compress)
{
    std::vector<std::string> failed;
    if (FilesOnHost())
    {
        for (const auto& [path, file] : files)
            if (file->Save(path, true, false, compress) != 1)
                failed.push_back(path);
        return failed;
    }
    const std::string& cache = DataFileContext().sessionCachePath;
    std::vector<SPackEntryBytes> entries;
    std::vector<std::string> written;
    for (const auto& [path, file] : files)
    {
        // Stored with '/' as ZIP requires; an entry stored with '\' could not be found again.
        std::string entry = qv::ToForwardSlashes(path);
        if (cache.empty() || entry.empty() || !GuardName(std::string(), path) || NameTooLong(entry))
            failed.push_back(path);
        else
        {
            entries.push_back({std::move(entry), file->View()});
            written.push_back(path);
        }
    }
    if (entries.empty())
        return failed;
    CreateParentFolders(cache);
    std::optional<CPackReader> reader;
    bool usable = OpenPackForWriting(cache, reader);
    reader.reset();
    if (!usable || !RewritePackWith(cache, entries, compress))
    {
        LogConsoleFormat(LogRuntime, LogError, "Error writing %zu files into '%s'", entries.size(), cache.c_str());
        failed.insert(failed.end(), written.begin(), written.end());
    }
    return failed;
}
