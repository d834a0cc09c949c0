// What a player's program does when the connection to its host is lost after login.
#pragma once

// Kills the typing and idle timers, shows "The connection to the host was lost. Restart to
// reconnect." ("Network error", error icon), sets the closing flag and ends the process at
// once with the exit code -1: no shutdown steps, nothing is saved. A request to end (SIGTERM)
// that came before the box, or comes while it waits, ends the process the same way at once.
[[noreturn]] void EndOnLostHost();
