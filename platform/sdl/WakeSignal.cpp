// The wake signal on an eventfd counter.
#include "platform/sdl/WakeSignal.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qv
{
CWakeSignal& CWakeSignal::Instance()
{
    // Never closed: a thread may still raise it while the program ends.
    static CWakeSignal signal;
    return signal;
}

CWakeSignal::CWakeSignal() : m_socket(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void CWakeSignal::Raise()
{
    if (m_socket < 0)
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_socket, &one, sizeof one);
}

void CWakeSignal::Clear()
{
    if (m_socket < 0)
        return;
    uint64_t count;
    [[maybe_unused]] ssize_t got = ::read(m_socket, &count, sizeof count);
}
} // namespace qv
