// Plugs users, identities, portraits and local characters into the program: the package
// "User", the portrait messages, the `portraitset` reader and the character file steps.
#pragma once

class CShellSteps;

void InstallUserSteps(CShellSteps& steps);
