// How many cores this process may run on (its affinity, as taskset or a container sets it).
#pragma once

#include <cstddef>

namespace qv
{
// At least 1.
size_t UsableCores();
} // namespace qv
