// A signal that wakes a wait on sockets from another thread or a signal handler: an event
// counter the wait watches as one of its sockets.
#pragma once

namespace qv
{
class CWakeSignal
{
public:
    // The one signal of the program (made at the first call).
    static CWakeSignal& Instance();

    // What a wait watches: readable once raised, until cleared; -1 when none could be made.
    int Socket() const { return m_socket; }
    // Safe from any thread and from a signal handler.
    void Raise();
    void Clear();

private:
    CWakeSignal();
    int m_socket;
};
} // namespace qv
