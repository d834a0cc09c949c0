// A request from outside to end the program.
#include "platform/Termination.h"

#include <csignal>
#include <initializer_list>

namespace qv
{
namespace
{
volatile std::sig_atomic_t g_requested = 0;

extern "C" void OnTerminationSignal(int) { g_requested = 1; }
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

void ClearTerminationRequest() { g_requested = 0; }
} // namespace qv
