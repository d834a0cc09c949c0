// Wires the dice into the program: the ruleset's dice readers, the scene's start-up, idle step
// and shutdown, the modifier box's reset and the throw messages.
#pragma once

class CShellSteps;

void InstallDiceSteps(CShellSteps& steps);
