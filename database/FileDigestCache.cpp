// Lengths and digests kept by file stamp.
#include "database/FileDigestCache.h"

#include "database/SHA1.h"
#include "platform/Files.h"

#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace
{
// Far more than a ruleset with its extensions holds; past it the table starts afresh.
constexpr size_t kMaxKept = 16384;

struct SKept
{
    SFileStamp stamp;
    SFileSummary summary;
};

std::unordered_map<std::string, SKept>& Kept()
{
    static std::unordered_map<std::string, SKept> kept;
    return kept;
}

std::mutex& KeptLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

// Reads the file's metadata without opening it. The modification time is folded into nanoseconds:
// 5 s and 250 ns become 5000000250. An empty path, a failed stat or a file that is not regular all
// give the default stamp, whose empty source makes it unknown.
SFileStamp StampOfFile(const std::string& path)
{
    struct stat st
    {
    };
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {path, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A kept summary is returned only when its stamp equals the given one in path, device, inode, size
// and time. A file rewritten in place or replaced at the same path differs in one of these, so it
// misses.
std::optional<SFileSummary> FindKeptSummary(const SFileStamp& stamp)
{
    if (!stamp.Known())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(KeptLock());
    auto found = Kept().find(stamp.source);
    if (found == Kept().end() || !(found->second.stamp == stamp))
        return std::nullopt;
    return found->second.summary;
}

void KeepSummary(const SFileStamp& stamp, const SFileSummary& summary)
{
    if (!stamp.Known())
        return;
    std::lock_guard<std::mutex> lock(KeptLock());
    // A full table is emptied whole rather than losing one entry; summaries dropped this way are
    // read and hashed again when next asked for.
    if (Kept().size() >= kMaxKept)
        Kept().clear();
    // One entry per source: a newer stamp for the same path replaces the older one.
    Kept()[stamp.source] = SKept{stamp, summary};
}

// Nothing is kept here: bytes held in memory have no stamp to key them by.
SFileSummary SummaryOfBytes(const void* data, size_t length)
{
    CSHA1 sha;
    sha.Update(data, length);
    sha.Final();
    SFileSummary summary{length, {}};
    sha.GetDigest(summary.digest.data());
    return summary;
}

std::optional<SFileSummary> SummarizeFile(const std::string& path, SFileStamp& stamp)
{
    // The caller's stamp is set first, so it reflects the file even when reading fails afterwards.
    stamp = StampOfFile(path);
    if (!stamp.Known())
        return std::nullopt;
    std::FILE* file = qv::OpenRegularFile(path);
    if (!file)
        return std::nullopt;
    CSHA1 sha;
    uint64_t length = 0;
    // A fixed 1 MiB piece, so memory use does not grow with the size of the file.
    std::vector<char> piece(size_t(1) << 20);
    size_t got = 0;
    while ((got = std::fread(piece.data(), 1, piece.size(), file)) > 0)
    {
        sha.Update(piece.data(), got);
        length += got;
    }
    // The error flag must be read before fclose, since the stream cannot be asked once it is
    // closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // Written to while it was read: what was summed is neither the old file nor the new.
    if (failed || length != stamp.size || !(StampOfFile(path) == stamp))
        return std::nullopt;
    sha.Final();
    SFileSummary summary{length, {}};
    sha.GetDigest(summary.digest.data());
    // A summary is kept only after the length and a second stamp confirm the file did not change
    // while it was read.
    KeepSummary(stamp, summary);
    return summary;
}
