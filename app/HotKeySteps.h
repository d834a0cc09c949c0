// Wires the hot key bar into the program: its ruleset element, its file at ruleset load and at
// every change of identity, the function keys, the drawing, and what its keys run.
#pragma once

class CShellSteps;

void InstallHotKeySteps(CShellSteps& steps);
