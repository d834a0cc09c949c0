// The shell steps the session record owns: forgetting the used files when the user
// interface is unloaded, so that a ruleset reload records them again.
#pragma once

class CShellSteps;

void InstallSessionRecordSteps(CShellSteps& steps);
