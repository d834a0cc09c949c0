// Wires the input routing, the mouse cursor with its "Input" package, the tooltip look and
// the drawing of tooltip, drag image and radial menu into the program.
#pragma once

class CShellSteps;

void InstallInputSteps(CShellSteps& steps);
