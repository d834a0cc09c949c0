// Plugs maps, tokens and pointers into the program: their message codes, the token values'
// prototypes, the shell steps that rebind, animate and drop tokens, and the rings that follow
// identities' colours.
#pragma once

class CShellSteps;

void InstallTableSteps(CShellSteps& steps);
