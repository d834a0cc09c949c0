// The program's entry routine: hand-over, start-up, the main loop and shutdown.
#pragma once

// Returns the process exit status.
int QuorvikMain(int argc, char** argv);
// The end of the process after QuorvikMain returned its status: the status to return, unless
// the process ends here at once.
int EndQuorvik(int code);
