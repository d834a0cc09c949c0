// Waiting on several sockets at once with poll().
#include "platform/net/SocketWatchList.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>

void CSocketWatchList::Add(int socket, bool read, bool write)
{
    // A skipped socket takes no index, so AnyReady ranges count only the entries really added.
    if (socket < 0 || (!read && !write))
        return;
    m_watches.push_back(Watch{socket, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0});
}

void CSocketWatchList::LimitWait(int ms)
{
    // The smallest limit asked for wins and a negative one counts as 0; -1 means no limit. Limits
    // of 20 then 5 leave 5.
    m_limitMs = m_limitMs < 0 ? std::max(ms, 0) : std::min(m_limitMs, std::max(ms, 0));
}

// The entry carries readiness from the start, so it counts as ready before any wait.
void CSocketWatchList::AddReady()
{
    // poll() passes over a negative socket: the entry keeps the readiness it is given.
    m_watches.push_back(Watch{-1, POLLIN, POLLIN});
}

void CSocketWatchList::Clear()
{
    m_watches.clear();
    // Clearing also drops the limit, so the next round of watches starts unlimited.
    m_limitMs = -1;
}

int CSocketWatchList::Wait(int timeoutMs)
{
    // The limit shortens the wait or bounds an endless one: timeout -1 with limit 10 gives 10,
    // timeout 50 with limit 10 gives 10.
    if (m_limitMs >= 0)
        timeoutMs = timeoutMs < 0 ? m_limitMs : std::min(timeoutMs, m_limitMs);
    std::vector<pollfd> polled;
    polled.reserve(m_watches.size());
    int readyNow = 0;
    for (Watch& watch : m_watches)
    {
        // Every socket's readiness is reset, so AnyReady reports only this wait; entries without a
        // socket count as ready at once.
        watch.ready = watch.socket < 0 ? POLLIN : 0;
        readyNow += watch.socket < 0;
        polled.push_back(pollfd{watch.socket, watch.events, 0});
    }
    // An entry already ready makes the poll only look, never block.
    if (readyNow > 0)
        timeoutMs = 0;
    // A signal's interruption waits again for the time that is left.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int result;
    for (;;)
    {
        result = ::poll(polled.data(), polled.size(), timeoutMs);
        if (result >= 0 || errno != EINTR)
            break;
        // After an interruption the remaining time is rounded up, so the wait does not end early:
        // 50 ms interrupted after 20.4 ms waits 30 more. An endless wait stays endless.
        if (timeoutMs >= 0)
            timeoutMs = static_cast<int>(
                std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count()));
    }
    // On a timeout or an error only the entries ready from the start count; sockets keep no
    // readiness.
    if (result <= 0)
        return readyNow;
    for (size_t i = 0; i < polled.size(); ++i)
        if (m_watches[i].socket >= 0)
            m_watches[i].ready = polled[i].revents;
    return result + readyNow;
}

bool CSocketWatchList::AnyReady(size_t begin, size_t end) const
{
    // The end is clamped to the list, so an open-ended range is allowed; an empty range gives
    // false.
    end = std::min(end, m_watches.size());
    for (size_t i = begin; i < end; ++i)
        if (m_watches[i].ready)
            return true;
    return false;
}
