// Wires the module manager into the program: the package "Module", the scan at every ruleset
// load, the state file steps, the module messages and the module file transfers.
#pragma once

#include <string>

class CNetManager;
class CShellSteps;

void InstallModuleSteps(CShellSteps& steps);
// Client: the host's common part (kind 6) and thumbnail (kind 7) go into the module's cache
// and to the module manager; the manager fetches them through this network manager.
void WireModuleTransfers(CNetManager& manager);
// Host: a player may fetch a module's common part or thumbnail ("file@module") only for a
// module the host has loaded or allows.
bool MayDownloadModuleFile(const std::string& path);
