// A request from outside to end the program (SIGTERM, SIGINT, SIGHUP): noted by a signal
// handler and picked up by the message loop, which then shuts down in order.
#pragma once

namespace qv
{
void InstallTerminationHandler();
bool TerminationRequested();
// Clears the request (tests).
void ClearTerminationRequest();
} // namespace qv
