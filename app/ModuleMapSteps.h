// Wires the keeping of what the table changed on the maps of modules into the host: the
// module manager's part hooks, and "modulemaps.xml" read with the campaign database and
// written with it at every save (auto-save, "/save", exit).
#pragma once

class CShellSteps;

// After the campaign database's and the module manager's steps: it widens the first.
void InstallModuleMapSteps(CShellSteps& steps);
