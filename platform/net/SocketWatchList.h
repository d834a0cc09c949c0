// The sockets a wait watches, each for bytes to read and/or room to write, and the wait
// itself: it returns as soon as one of them is ready as asked, or when its time is up.
#pragma once

#include <cstddef>
#include <vector>

class CSocketWatchList
{
public:
    // Watches the socket (a file descriptor); nothing is added for no socket or no interest.
    void Add(int socket, bool read, bool write);
    // Something watched has no socket to wait on yet (a host name being resolved): the wait
    // lasts at most this long, so that it is looked at again soon.
    void LimitWait(int ms);
    // Something watched has work that needs no socket (bytes already read and left for later):
    // the wait returns at once and finds it ready, as a ready socket at this place.
    void AddReady();

    size_t Size() const { return m_watches.size(); }
    bool Empty() const { return m_watches.empty(); }
    void Clear();

    // Waits up to timeoutMs (less when limited; a negative timeout waits without limit) for
    // one of the sockets; returns how many are ready. A signal does not end the wait early.
    int Wait(int timeoutMs);
    // Whether any socket of the index range [begin, end) was found ready by the last wait
    // (ready includes a hang-up or an error: the owner's next step finds out which).
    bool AnyReady(size_t begin, size_t end) const;

private:
    struct Watch
    {
        int socket;
        short events;
        short ready;
    };
    std::vector<Watch> m_watches;
    int m_limitMs = -1;
};
