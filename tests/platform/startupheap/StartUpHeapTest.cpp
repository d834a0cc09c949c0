// The start-up heap: one growth backed by huge pages, given back when start-up ends.
#include "platform/StartUpHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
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

TEST(StartUpHeap, GrowsOnceIntoHugePagesAndGivesTheRestBack)
{
    if (!SystemHasHugePages())
        GTEST_SKIP() << "this system gives no huge pages";
    constexpr uintptr_t kMiB = 1 << 20;
    const uintptr_t before = HeapEnd();
    qv::ReserveStartUpHeap();
    const uintptr_t reserved = HeapEnd();
    EXPECT_GE(reserved - before, 32 * kMiB);

    // What start-up allocates beyond the heap it found lies in pages asked to be huge, from the
    // first whole huge page on: below it each page would still fault by itself.
    const void* grown = reinterpret_cast<const void*>(reserved - 1);
    EXPECT_NE(MappingFlags(grown).find(" hg"), std::string::npos) << MappingFlags(grown);
    void* (*volatile allocate)(size_t) = std::malloc;
    void* block = allocate(kMiB);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    EXPECT_GE(at, (before + 2 * kMiB - 1) & ~(2 * kMiB - 1));
    EXPECT_LT(at, reserved);
    std::free(block);

    qv::ReleaseStartUpHeap();
    EXPECT_LT(HeapEnd(), reserved - 32 * kMiB);
}
} // namespace
