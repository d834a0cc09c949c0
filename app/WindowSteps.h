// Wires the window stack into the program: the window messages, the "Interface" package,
// the drawing of the windows and the modal veil, closing every window, and the safe point
// where closed windows are deleted.
#pragma once

class CShellSteps;

void InstallWindowSteps(CShellSteps& steps);
// The window messages' handlers in the message table.
void RegisterWindowSharingHandlers();
