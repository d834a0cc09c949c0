// Lengths and digests kept by file stamp.
#include "database/FileDigestCache.h"

#include "database/SHA1.h"

#include <sys/stat.h>
#include <unordered_map>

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
} // namespace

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

std::optional<SFileSummary> FindKeptSummary(const SFileStamp& stamp)
{
    if (!stamp.Known())
        return std::nullopt;
    auto found = Kept().find(stamp.source);
    if (found == Kept().end() || !(found->second.stamp == stamp))
        return std::nullopt;
    return found->second.summary;
}

void KeepSummary(const SFileStamp& stamp, const SFileSummary& summary)
{
    if (!stamp.Known())
        return;
    if (Kept().size() >= kMaxKept)
        Kept().clear();
    Kept()[stamp.source] = SKept{stamp, summary};
}

SFileSummary SummaryOfBytes(const void* data, size_t length)
{
    CSHA1 sha;
    sha.Update(data, length);
    sha.Final();
    SFileSummary summary{length, {}};
    sha.GetDigest(summary.digest.data());
    return summary;
}
