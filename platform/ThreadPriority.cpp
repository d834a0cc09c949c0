// The priority of the calling thread.
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Linux keeps a nice value per thread: the thread's own id names it.
id_t ThisThreadsId()
{
    return static_cast<id_t>(::syscall(SYS_gettid));
}
} // namespace

namespace qv
{
void LowerThisThreadsPriority()
{
    const int nice = std::min(ThisThreadsNiceValue() + kLowerBy, 19);
    ::setpriority(PRIO_PROCESS, ThisThreadsId(), nice);
}

int ThisThreadsNiceValue()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, ThisThreadsId());
    return errno == 0 ? nice : 0;
}
} // namespace qv
