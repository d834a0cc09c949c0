// Program-wide state.
#include "app/ProgramState.h"

int ProgramMode = ModeNone;
bool ApplicationClosing = false;
bool QuittingFlag = false;
