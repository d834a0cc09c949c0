// How many cores this process may run on.
#include "platform/UsableCores.h"

#include <sched.h>
#include <thread>

namespace qv
{
size_t UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        if (const int count = CPU_COUNT(&set); count > 0)
            return size_t(count);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}
} // namespace qv
