// The session's mode.
#include "net/ProgramMode.h"

int ProgramMode = ModeNone;
