// Open pack readers kept by file name and checked against the file before each use.
#include "database/PackReaderCache.h"

#include "database/PackFile.h"
#include "database/PackReader.h"

#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace
{
// Enough for the ruleset, its extensions and a few modules; the least recently used goes.
constexpr size_t kMaxOpenPacks = 16;

// A rewritten or replaced file changes its inode, size or modification time, so a cached reader is
// reused only while all four fields match.
struct SFileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const SFileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

struct SCachedPack
{
    SFileIdentity identity;
    std::shared_ptr<CPackReader> reader;
    uint64_t lastUse = 0;
};

std::unordered_map<std::string, SCachedPack>& Cache()
{
    // A function-local static is constructed on first use.
    static std::unordered_map<std::string, SCachedPack> cache;
    return cache;
}

// Counts up on every use, so a larger lastUse means more recent.
uint64_t g_useClock = 0;

// The open scopes, and the packs checked since the outermost began.
int g_checkScopes = 0;
std::unordered_set<std::string>& CheckedInScope()
{
    static std::unordered_set<std::string> checked;
    return checked;
}

void EvictLeastRecentlyUsed()
{
    auto& cache = Cache();
    // A linear scan over at most 16 entries. Erasing drops only the cache's shared_ptr, so a
    // reader still held by a caller stays open.
    auto oldest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse)
            oldest = it;
    if (oldest != cache.end())
        cache.erase(oldest);
}
} // namespace

std::shared_ptr<CPackReader> OpenCachedPackReader(const std::string& pack)
{
    std::string onDisk = PackDiskName(pack.c_str());
    // Inside a scope, a pack already checked is returned without calling stat again.
    if (g_checkScopes > 0 && CheckedInScope().count(onDisk))
        if (auto found = Cache().find(onDisk); found != Cache().end())
        {
            found->second.lastUse = ++g_useClock;
            return found->second.reader;
        }
    struct stat st
    {
    };
    // A missing or non-regular file also drops any cached reader for that name.
    if (onDisk.empty() || ::stat(onDisk.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        Cache().erase(onDisk);
        return nullptr;
    }
    SFileIdentity identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    auto found = Cache().find(onDisk);
    if (found != Cache().end())
    {
        if (found->second.identity == identity)
        {
            found->second.lastUse = ++g_useClock;
            if (g_checkScopes > 0)
                CheckedInScope().insert(onDisk);
            return found->second.reader;
        }
        Cache().erase(found);
    }
    auto reader = std::make_shared<CPackReader>(pack);
    // A reader that failed to open is returned without being cached, so the next call tries the
    // file again.
    if (!reader->IsOpen())
        return reader;
    // Evicting before the insert keeps the cache at 16 readers or fewer.
    if (Cache().size() >= kMaxOpenPacks)
        EvictLeastRecentlyUsed();
    Cache()[onDisk] = SCachedPack{identity, reader, ++g_useClock};
    if (g_checkScopes > 0)
        CheckedInScope().insert(onDisk);
    return reader;
}

void ForgetCachedPackReader(const std::string& pack)
{
    Cache().erase(PackDiskName(pack.c_str()));
    CheckedInScope().erase(PackDiskName(pack.c_str()));
}

CPackCheckScope::CPackCheckScope()
{
    ++g_checkScopes;
}

CPackCheckScope::~CPackCheckScope()
{
    // Scopes nest. Only the end of the outermost one clears the set, so every later call checks
    // its file again.
    if (--g_checkScopes == 0)
        CheckedInScope().clear();
}

void CPackCheckScope::CheckAgain()
{
    CheckedInScope().clear();
}
