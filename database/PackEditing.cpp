// Finding and removing pack entries, pack folders and the package digest.
#include "database/PackEditing.h"

#include "database/DataFileContext.h"
#include "database/PackFile.h"
#include "database/PackReader.h"
#include "database/PackReaderCache.h"
#include "database/SHA1.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <minizip/zip.h>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

namespace
{
// Copies the current entry of source as it is stored (no inflating and deflating again).
bool CopyRawEntry(unzFile source, const CPackReader::EntryInfo& info, zipFile target)
{
    // A name with NUL would be cut by minizip; ZIP64 information would not survive the copy.
    if (info.name.find('\0') != std::string::npos || CPackReader::HasZip64Extra(info.extra))
        return false;
    // Opened raw: method and level receive how the entry is stored, so the copy can declare the
    // same, and its bytes are read without inflating.
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(source, &method, &level, 1) != UNZ_OK)
        return false;
    // Called with no buffer it gives the local extra field's size; the second call reads the
    // field, and any short read marks the copy as failed.
    int localSize = unzGetLocalExtrafield(source, nullptr, 0);
    std::vector<char> local(size_t(std::max(localSize, 0)));
    if (localSize > 0 && unzGetLocalExtrafield(source, local.data(), unsigned(local.size())) != localSize)
        localSize = -1;
    if (localSize < 0 || CPackReader::HasZip64Extra(std::string_view(local.data(), local.size())))
    {
        unzCloseCurrentFile(source);
        return false;
    }

    zip_fileinfo fileInfo{};
    fileInfo.dosDate = info.dosDate;
    fileInfo.internal_fa = info.internalAttributes;
    fileInfo.external_fa = info.externalAttributes;
    // Keeps who made the entry (how to read its attributes) and the UTF-8 name flag.
    if (zipOpenNewFileInZip4_64(target, info.name.c_str(), &fileInfo, local.data(), uInt(local.size()),
                                info.extra.data(), uInt(info.extra.size()),
                                info.comment.empty() ? nullptr : info.comment.c_str(), method, level, 1,
                                -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, info.versionMadeBy,
                                info.flag & 0x0800, 0) != ZIP_OK)
    {
        // The source entry is closed before giving up, so the reader does not keep an open entry.
        unzCloseCurrentFile(source);
        return false;
    }
    char buffer[65536];
    uint64_t copied = 0;
    int got;
    bool ok = true;
    while ((got = unzReadCurrentFile(source, buffer, sizeof buffer)) > 0)
    {
        if (zipWriteInFileInZip(target, buffer, unsigned(got)) != ZIP_OK)
        {
            ok = false;
            break;
        }
        copied += uint64_t(got);
    }
    // The loop ends at 0 (end of entry) or a negative value (error); the copy counts only at the
    // end, with exactly the stored compressed size copied.
    ok = ok && got == 0 && copied == info.compressedSize;
    // Raw writing computes neither size nor CRC, so the source's are given. The close runs before
    // ok is tested, so the target entry is closed even after a failed copy.
    ok = zipCloseFileInZipRaw(target, uLong(info.size), info.crc) == ZIP_OK && ok;
    return unzCloseCurrentFile(source) == UNZ_OK && ok;
}

// Makes the rebuilt pack durable before it replaces the old one.
void SyncFile(const std::string& path)
{
    // Errors from open and fsync are ignored; the rename follows either way.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

// out needs 41 bytes: each snprintf writes two digits and a NUL that the next one overwrites, and
// the last NUL ends the string.
void ToHex(const unsigned char* digest, char out[41])
{
    for (size_t i = 0; i < CSHA1::kDigestSize; ++i)
        std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}
} // namespace

int PackHasEntry(const std::string& entry, const std::string& packArgument)
{
    // An empty argument picks the ruleset package; with that empty too, or no entry name, the
    // answer is 0.
    const std::string& pack = packArgument.empty() ? DataFileContext().rulesetPackagePath : packArgument;
    if (pack.empty() || entry.empty())
        return 0;
    std::shared_ptr<CPackReader> reader = OpenCachedPackReader(pack);
    return reader && reader->IsOpen() && reader->Locate(entry) ? 1 : 0;
}

void CreateParentFolders(const std::string& path)
{
    if (path.empty())
        return;
    // A leading '+' and backslashes are dropped first: "+rules\maps\a.pak" creates "rules/maps". A
    // slash only at the start, as in "/a", creates nothing.
    std::string cleaned = qv::ToForwardSlashes(path[0] == '+' ? path.substr(1) : path);
    size_t slash = cleaned.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return;
    qv::CreateFolders(cleaned.substr(0, slash));
}

bool AddPackEntry(zipFile zip, const SPackEntryBytes& entry, bool compress)
{
    // Without compress the entry is stored (method 0, level 0).
    if (zipOpenNewFileInZip(zip, entry.name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, compress ? Z_DEFLATED : 0,
                            compress ? Z_DEFAULT_COMPRESSION : 0) != ZIP_OK)
        return false;
    bool written = zipWriteInFileInZip(zip, entry.bytes.data(), unsigned(entry.bytes.size())) == ZIP_OK;
    // The close runs even after a failed write, and both results count.
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

namespace
{
// Writes the pack anew into pack + ".tmp": the entries of the old pack that are not left out
// (copied raw), then the added ones. The number of entries copied, or nullopt when the old
// pack could not be read to its end or the new one not written.
std::optional<size_t> RebuildPack(const std::string& pack, const std::function<bool(const std::string&)>& leaveOut,
                                  const std::vector<SPackEntryBytes>& added, bool compress)
{
    const std::string temp = pack + ".tmp"; // a leading '+' stays: a packed pack is rebuilt packed
    // The cached reader of this pack is dropped, because the rebuild replaces its contents.
    ForgetCachedPackReader(pack);
    std::optional<CPackReader> source;
    // A missing pack is no error: the rebuilt one holds only the added entries. A pack that exists
    // but cannot be opened stops the rebuild.
    if (qv::FileExists(PackDiskName(pack.c_str())))
    {
        source.emplace(pack);
        if (!source->IsOpen())
            return std::nullopt;
    }
    zipFile target = zipOpen2_64(temp.c_str(), APPEND_STATUS_CREATE, nullptr, PackFileFunctions());
    if (!target)
        return std::nullopt;
    size_t copied = 0;
    bool ok = true;
    if (source && source->Handle())
    {
        int step = unzGoToFirstFile(source->Handle());
        while (step == UNZ_OK)
        {
            CPackReader::EntryInfo info;
            // A failed read of the entry's information, or a failed copy below, leaves step at
            // UNZ_OK, which marks the rebuild as failed.
            if (!source->CurrentInfo(info, true))
                break;
            if (!leaveOut(info.name))
            {
                if (!CopyRawEntry(source->Handle(), info, target))
                    break;
                ++copied;
            }
            step = unzGoToNextFile(source->Handle());
        }
        // Only an iteration that reached the end of the list counts as read whole.
        ok = step == UNZ_END_OF_LIST_OF_FILE;
    }
    for (size_t i = 0; ok && i < added.size(); ++i)
        ok = AddPackEntry(target, added[i], compress);
    // zipClose runs even after a failure, so the temporary file is closed before it is removed.
    ok = zipClose(target, nullptr) == ZIP_OK && ok;
    if (!ok)
    {
        qv::RemoveFile(PackDiskName(temp.c_str()));
        return std::nullopt;
    }
    return copied;
}

// Puts the rebuilt pack in the old one's place, never deleting the old one first: a failure
// leaves it whole.
bool ReplaceWithRebuilt(const std::string& pack)
{
    const std::string tempOnDisk = PackDiskName((pack + ".tmp").c_str());
    SyncFile(tempOnDisk);
    if (qv::RenameFile(tempOnDisk, PackDiskName(pack.c_str())))
        return true;
    qv::RemoveFile(tempOnDisk);
    return false;
}
} // namespace

bool RewritePackWith(const std::string& pack, const std::vector<SPackEntryBytes>& entries, bool compress)
{
    // Any old entry whose name matches one being written is left out, so that entry is replaced
    // rather than stored twice.
    auto replaced = [&entries](const std::string& name)
    {
        return std::any_of(entries.begin(), entries.end(), [&name](const SPackEntryBytes& entry)
                           { return CPackReader::SameEntryName(name, entry.name); });
    };
    // Only the optional's presence is tested: a rebuild that copied 0 entries still goes on to the
    // rename.
    return RebuildPack(pack, replaced, entries, compress) && ReplaceWithRebuilt(pack);
}

int RemovePackEntry(const std::string& pack, const std::string& entry)
{
    if (!qv::FileExists(PackDiskName(pack.c_str())))
        return -1;
    bool found = false;
    // Every entry whose name matches is left out; found records whether at least one did.
    auto named = [&](const std::string& name)
    {
        bool same = CPackReader::SameEntryName(name, entry);
        found = found || same;
        return same;
    };
    std::optional<size_t> copied = RebuildPack(pack, named, {}, false);
    const std::string tempOnDisk = PackDiskName((pack + ".tmp").c_str());
    // The entry was not there, or the rebuild failed: the temporary file is discarded and the pack
    // is left as it was.
    if (!copied || !found)
    {
        qv::RemoveFile(tempOnDisk);
        return -1;
    }
    // Nothing else was copied: a pack whose only entry was removed is deleted instead of being
    // replaced by an empty one, and 1 tells so.
    if (*copied == 0)
    {
        qv::RemoveFile(tempOnDisk);
        return qv::RemoveFile(PackDiskName(pack.c_str())) ? 1 : -1;
    }
    return ReplaceWithRebuilt(pack) ? 0 : -1;
}

void ComputePackDigest(const std::string& pack, unsigned char out[20])
{
    // Zeroed first, so a pack that cannot be opened yields 20 zero bytes.
    std::memset(out, 0, CSHA1::kDigestSize);
    CPackReader reader(pack);
    if (!reader.IsOpen())
        return;
    // The set sorts the hexadecimal digests and keeps one of each, so entry order and duplicate
    // contents do not change the result.
    std::set<std::string> digests;
    for (bool more = reader.GoToFirst(); more; more = reader.GoToNext())
    {
        CSHA1 sha;
        // An entry that cannot be streamed is skipped and adds nothing to the digest.
        if (!reader.StreamCurrent([&sha](const char* bytes, size_t count) { sha.Update(bytes, count); }))
            continue;
        sha.Final();
        unsigned char digest[CSHA1::kDigestSize];
        sha.GetDigest(digest);
        char hex[41];
        ToHex(digest, hex);
        digests.emplace(hex, 40);
    }
    CSHA1 total;
    // The sorted 40-digit strings are hashed one after another, with no separator.
    for (const std::string& hex : digests)
        total.Update(hex.data(), hex.size());
    total.Final();
    total.GetDigest(out);
}
