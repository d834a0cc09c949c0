// The program's entry routine: hand-over, start-up, the main loop and shutdown.
#pragma once

// Returns the process exit status.
int QuorvikMain(int argc, char** argv);
