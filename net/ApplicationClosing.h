// Whether the program is on its way out: set when the main window is destroyed, exit is
// confirmed or the host is lost; the network pump and objects being destroyed test it.
#pragma once

extern bool ApplicationClosing;
