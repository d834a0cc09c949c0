// The priority of the calling thread: work that can wait (encoding a layer file, decoding a
// picture) gives way to the thread that serves the table.
#pragma once

namespace qv
{
// The calling thread runs after every thread of normal priority that wants a core (its nice value
// becomes the lowest there is); other threads keep theirs.
void LowerThisThreadsPriority();
// The calling thread's nice value (0 is normal, 19 the lowest priority).
int ThisThreadsNiceValue();
} // namespace qv
