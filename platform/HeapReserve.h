// A reserve of heap for a burst of allocations: start-up (the shader compiler, the ruleset, the
// scripts, the pictures), or a large map's picture opened with the tiles the driver keeps of it.
// Every new page costs a fault, tens of thousands of them for a large map, each dear in a virtual
// machine. While a reserve is held the heap grows by one large step backed by huge pages where
// the system gives them on request, and blocks that would otherwise each be a mapping of their
// own (a map's 1 MiB tiles among them) come from it while it has room. The frame that shows what
// the burst made gives the reserve back.
#pragma once

#include <cstddef>

namespace qv
{
// Holds a reserve of about this many bytes (a reserve already held is given back first).
// Changes nothing where malloc is not the C library's (sanitizers) or the system has no huge
// pages. Untouched, the reserve takes address space only.
void ReserveHeap(size_t bytes);
// Malloc's own growth again, and what the burst left free goes back to the system. Does
// nothing when no reserve is held.
void ReleaseHeapReserve();
// Gives back to the system the free memory inside the heap, as when a large map closes: its
// blocks came from the heap, so freeing them alone keeps their pages.
void ReturnFreeHeap();
// The same once the next frame is shown: the driver lets go of the textures a closed map's frames
// drew only when those frames are done.
void ReturnFreeHeapAfterFrame();
// A frame is shown: a reserve held goes back, and the free heap when that was asked for, or
// now and then when much of the heap is free (pages given back and touched again since).
void HeapFrameShown();
} // namespace qv
