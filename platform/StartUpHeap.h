// The heap while the program starts. Start-up allocates some tens of MiB in many small blocks
// (the shader compiler, the ruleset, the scripts, the pictures), and every new page of heap costs
// a fault: thousands of them, each dear in a virtual machine. Until the first frame is shown the
// heap grows by one large step backed by huge pages where the system gives them on request;
// afterwards it grows and shrinks by malloc's own measure again.
#pragma once

namespace qv
{
// Reserves the start-up heap; changes nothing where malloc is not the C library's (sanitizers)
// or the system has no huge pages.
void ReserveStartUpHeap();
// Malloc's own growth again, and what start-up left free at the top goes back to the system.
void ReleaseStartUpHeap();
} // namespace qv
