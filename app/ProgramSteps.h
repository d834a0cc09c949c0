// Fills the shell's step table with the operations of every subsystem the program has.
#pragma once

void WireProgramSteps();
