// The shell's program-wide state.
#include "app/ProgramState.h"

bool QuittingFlag = false;
