// A request from outside to end the program (SIGTERM, SIGINT, SIGHUP): noted by a signal
// handler and picked up by the message loop, which then shuts down in order.
#pragma once

namespace qv
{
void InstallTerminationHandler();
bool TerminationRequested();
// From now on a request to end ends the process at once with the exit code (its low byte),
// whatever the program waits for: for a program with nothing left to do but wait for its user.
void EndAtOnceWhenTerminated(int code);
// Clears the request and the ending at once (tests).
void ClearTerminationRequest();
} // namespace qv
