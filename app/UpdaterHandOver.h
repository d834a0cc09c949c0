// The hand-over to the updater launcher at start-up, when a new copy of the updater engine
// waits beside the program.
#pragma once

#include <string>

// True when the program handed over (or tried to) and must end without a window. A new
// engine that cannot be swapped in (the folder is not writable) is reported and start-up
// goes on, so that it does not end every start.
bool HandOverToUpdater(const std::string& installFolder);
