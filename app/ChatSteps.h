// Plugs the chat into the program: its codes, its controls, its notices and the typing timer.
#pragma once

class CShellSteps;

void InstallChatSteps(CShellSteps& steps);
