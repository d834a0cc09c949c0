// The shell steps of the session record and the session's network: forgetting the used
// files when the user interface is unloaded (a ruleset reload records them again), and
// ending the network at shutdown.
#pragma once

class CShellSteps;

void InstallSessionRecordSteps(CShellSteps& steps);
