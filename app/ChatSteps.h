// Plugs the chat into the program: its codes, its controls, its notices, the typing timer and
// the services of the slash commands.
#pragma once

class CShellSteps;

void InstallChatSteps(CShellSteps& steps);
