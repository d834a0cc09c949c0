// The shell's program-wide state: the session's mode and the closing flag live with the
// network (the layers below read them), the quitting flag is the shell's own.
#pragma once

#include "net/ApplicationClosing.h"
#include "net/ProgramMode.h"

// Set just before the program ends on a fatal choice; objects destroyed at exit skip their
// network and file work while it is set.
extern bool QuittingFlag;
