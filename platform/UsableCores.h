// How many cores this process may run on: its affinity (taskset, a cpuset); a quota on its time
// is not counted.
#pragma once

#include <cstddef>

namespace qv
{
// At least 1.
size_t UsableCores();
} // namespace qv
