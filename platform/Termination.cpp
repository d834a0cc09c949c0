// A request from outside to end the program.
#include "platform/Termination.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace qv
{
namespace
{
// Set only by the handler and read by TerminationRequested; volatile sig_atomic_t lets the
// handler's store be seen by the code it interrupted.
volatile std::sig_atomic_t g_requested = 0;
volatile std::sig_atomic_t g_endAtOnce = 0;
volatile std::sig_atomic_t g_endCode = 0;

extern "C" void OnTerminationSignal(int)
{
    // Once EndAtOnceWhenTerminated has run, the handler ends the process with _exit, which may be
    // called from a handler and runs no destructors or atexit functions.
    if (g_endAtOnce)
        ::_exit(g_endCode);
    g_requested = 1;
}
} // namespace

void InstallTerminationHandler()
{
    struct sigaction action{};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool TerminationRequested() { return g_requested != 0; }

void EndAtOnceWhenTerminated(int code)
{
    // Only the low byte reaches the parent as the exit status: 257 becomes 1; it is stored before
    // the flag so a handler seeing the flag finds the code.
    g_endCode = code & 0xFF;
    g_endAtOnce = 1;
}

void ClearTerminationRequest()
{
    // Both flags are cleared, so later signals only set the request again.
    g_requested = 0;
    g_endAtOnce = 0;
}
} // namespace qv
