// A reserve of heap for a burst of large allocations.
#include "platform/HeapReserve.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qv
{
namespace
{
// Room beyond this is address space the heap may not find next to it.
constexpr size_t kMostReserve = size_t(1) << 30;
// Malloc's own padding of each growth.
constexpr int kMallocTopPad = 128 << 10;
// Blocks this small always come from the heap, never from a mapping of their own.
constexpr size_t kHeapBlock = 64 << 10;
constexpr int kMostBlocks = 64;
// Free heap the program touches again after it was given back (its later blocks are carved
// from the free space a large block left) stays with the process: every so many frames, while
// the heap holds this much free, it goes back again.
constexpr int kFramesBetweenReturns = 16;
constexpr size_t kMuchFreeHeap = size_t(16) << 20;
// Huge pages back whole aligned ranges of this size.
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
// Malloc's bookkeeping before each block.
constexpr uintptr_t kBlockHeader = 2 * sizeof(size_t);

bool g_held = false;
bool g_returnAfterFrame = false;
int g_framesSinceReturn = 0;
// The part of the reserve below its first huge page, held unused (and untouched, it takes no
// memory) until the reserve is given back.
void* g_head = nullptr;

uintptr_t HeapEnd()
{
    return reinterpret_cast<uintptr_t>(sbrk(0));
}
} // namespace

void ReserveHeap(size_t bytes)
{
    ReleaseHeapReserve();
    g_held = true;
    mallopt(M_TOP_PAD, int(std::min(bytes, kMostReserve)));
    // The heap grows at the first block its free top cannot hold: by the reserve, at once,
    // which is then one range to ask huge pages for.
    const uintptr_t before = HeapEnd();
    void* (*volatile allocate)(size_t) = std::malloc; // a block freed unused is not optimised away
    void* blocks[kMostBlocks] = {};
    for (int i = 0; i < kMostBlocks && HeapEnd() == before; ++i)
        blocks[i] = allocate(kHeapBlock);
    for (void* block : blocks)
        std::free(block);
    const uintptr_t after = HeapEnd(); // once the blocks went back (the top may be trimmed)
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (before + page - 1) & ~(page - 1);
    if (after <= from || madvise(reinterpret_cast<void*>(from), after - from, MADV_HUGEPAGE) != 0)
        return;
    // Blocks below the first huge page would each fault in small pages: the burst's blocks
    // start at it.
    const uintptr_t top = after - mallinfo2().keepcost; // where malloc's free top begins
    const uintptr_t huge = (from + kHugePage - 1) & ~(kHugePage - 1);
    if (huge > top + kBlockHeader && huge < after)
        g_head = allocate(huge - top - kBlockHeader);
}

void ReleaseHeapReserve()
{
    if (!g_held)
        return;
    g_held = false;
    std::free(g_head);
    g_head = nullptr;
    mallopt(M_TOP_PAD, kMallocTopPad);
    ReturnFreeHeap();
}

void ReturnFreeHeap()
{
    g_returnAfterFrame = false;
    g_framesSinceReturn = 0;
    malloc_trim(kMallocTopPad);
}

void ReturnFreeHeapAfterFrame()
{
    g_returnAfterFrame = true;
}

void HeapFrameShown()
{
    ReleaseHeapReserve();
    if (g_returnAfterFrame)
        ReturnFreeHeap();
    else if (++g_framesSinceReturn >= kFramesBetweenReturns)
    {
        g_framesSinceReturn = 0;
        // The free space below the heap's top (malloc gives the top back by itself).
        const struct mallinfo2 heap = mallinfo2();
        if (heap.fordblks - heap.keepcost >= kMuchFreeHeap)
            ReturnFreeHeap();
    }
}
} // namespace qv
