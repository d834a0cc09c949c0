// The priority of the calling thread: work that can wait (encoding a layer file, decoding a
// picture) gives way to the thread that serves the table.
#pragma once

namespace qv
{
// The calling thread gives way to threads of normal priority that want a core (its nice value
// goes up by kLowerBy, to at most the lowest there is); other threads keep theirs. Not the lowest
// itself: on a machine busy with other programs such a thread would hardly run at all.
inline constexpr int kLowerBy = 10;
void LowerThisThreadsPriority();
// The calling thread's nice value (0 is normal, 19 the lowest priority).
int ThisThreadsNiceValue();
} // namespace qv
