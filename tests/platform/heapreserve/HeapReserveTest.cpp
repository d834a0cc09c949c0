// The heap reserve: one growth backed by huge pages, given back when the burst is shown; free
// heap touched again after it went back goes back again as frames are shown.
#include "platform/HeapReserve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uintptr_t kMiB = 1 << 20;

uintptr_t HeapEnd()
{
    return reinterpret_cast<uintptr_t>(sbrk(0));
}

// The flags of the mapping that holds the address, as /proc/self/smaps lists them.
std::string MappingFlags(const void* address)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);)
    {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(' ') < line.size())
            inside = from <= at && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return std::string();
}

bool SystemHasHugePages()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    return !text.empty() && text.find("[never]") == std::string::npos;
}

// How many of the small pages wholly inside [from, to) are in memory.
size_t ResidentPages(uintptr_t from, uintptr_t to)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    from = (from + page - 1) & ~(page - 1);
    to &= ~(page - 1);
    if (to <= from)
        return 0;
    std::vector<unsigned char> resident((to - from) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0)
        return resident.size();
    size_t count = 0;
    for (unsigned char flags : resident)
        count += flags & 1;
    return count;
}

void* (*volatile allocate)(size_t) = std::malloc; // a block freed unused is not optimised away

TEST(HeapReserve, GrowsOnceIntoHugePagesAndGivesTheRestBack)
{
    if (!SystemHasHugePages())
        GTEST_SKIP() << "this system gives no huge pages";
    const uintptr_t before = HeapEnd();
    qv::ReserveHeap(64 * kMiB);
    const uintptr_t reserved = HeapEnd();
    EXPECT_GE(reserved - before, 32 * kMiB);

    // What the burst allocates beyond the heap it found lies in pages asked to be huge, from the
    // first whole huge page on: below it each page would still fault by itself. Blocks of a
    // driver's tile's size come from it too, not from mappings of their own.
    const void* grown = reinterpret_cast<const void*>(reserved - 1);
    EXPECT_NE(MappingFlags(grown).find(" hg"), std::string::npos) << MappingFlags(grown);
    std::vector<void*> tiles;
    for (int i = 0; i < 16; ++i)
    {
        tiles.push_back(allocate(kMiB));
        const uintptr_t at = reinterpret_cast<uintptr_t>(tiles.back());
        EXPECT_GE(at, (before + 2 * kMiB - 1) & ~(2 * kMiB - 1)) << "tile " << i;
        EXPECT_LT(at, reserved) << "tile " << i;
    }
    for (void* tile : tiles)
        std::free(tile);

    qv::ReleaseHeapReserve();
    EXPECT_LT(HeapEnd(), reserved - 32 * kMiB);
    qv::ReleaseHeapReserve(); // none held: nothing happens
}

// A large map's tiles outlive the frame that gave the reserve back, and something may lie above
// them in the heap when the map closes: its pages still go back.
TEST(HeapReserve, BlocksFreedInsideTheHeapGiveTheirPagesBack)
{
    qv::ReserveHeap(64 * kMiB);
    std::vector<void*> tiles;
    for (int i = 0; i < 16; ++i)
    {
        tiles.push_back(allocate(kMiB));
        std::memset(tiles.back(), 1, kMiB);
    }
    void* above = allocate(kMiB); // one more tile, still shown
    qv::ReleaseHeapReserve();
    const uintptr_t from = reinterpret_cast<uintptr_t>(tiles.front());
    const uintptr_t to = reinterpret_cast<uintptr_t>(tiles.back()) + kMiB;
    ASSERT_LT(from, to);
    ASSERT_LT(to, reinterpret_cast<uintptr_t>(above)) << "the blocks lie one after another below the last";
    EXPECT_GT(ResidentPages(from, to), (to - from) / 2 / uintptr_t(sysconf(_SC_PAGESIZE)));

    for (void* tile : tiles)
        std::free(tile);
    qv::ReturnFreeHeap();
    EXPECT_LT(ResidentPages(from, to), 64u);
    std::free(above);
}

// A large block freed inside the heap leaves free space that later blocks are carved from: the
// pages they touch go back again within a few frames, though nobody asked.
TEST(HeapReserve, FreeHeapTouchedAgainGoesBackAsFramesAreShown)
{
    qv::ReserveHeap(64 * kMiB);
    char* picture = static_cast<char*>(allocate(48 * kMiB));
    std::memset(picture, 1, 48 * kMiB);
    const uintptr_t from = reinterpret_cast<uintptr_t>(picture), to = from + 48 * kMiB;
    // A tile made after it, still shown, above it in the heap (free space below may take the
    // first ones).
    std::vector<void*> tiles;
    while (tiles.size() < 64 && (tiles.empty() || reinterpret_cast<uintptr_t>(tiles.back()) < to))
        tiles.push_back(allocate(kMiB));
    ASSERT_GT(reinterpret_cast<uintptr_t>(tiles.back()), to) << "no tile lies above the picture";
    qv::HeapFrameShown();
    std::free(picture);
    qv::ReturnFreeHeap();
    ASSERT_LT(ResidentPages(from, to), 64u);

    // Blocks of a frame's work come and go in the free space.
    for (int i = 0; i < 32; ++i)
    {
        std::vector<void*> blocks;
        for (int j = 0; j < 64; ++j)
        {
            blocks.push_back(allocate(size_t(8 + i + j) << 10));
            std::memset(blocks.back(), 1, size_t(8 + i + j) << 10);
        }
        for (void* block : blocks)
            std::free(block);
    }
    const size_t touched = ResidentPages(from, to);
    ASSERT_GT(touched, 256u) << "the blocks did not come from the free space";
    for (int frame = 0; frame < 64; ++frame)
        qv::HeapFrameShown();
    EXPECT_LT(ResidentPages(from, to), 64u) << touched << " pages were touched";
    for (void* tile : tiles)
        std::free(tile);
}
} // namespace
