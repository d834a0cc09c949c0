// Wires the module manager into the program: the package "Module", the scan at every ruleset
// load, the state file steps, the module messages and the module file transfers.
#pragma once

#include <string>
#include <vector>

class CNetManager;
class CNetUser;
class CShellSteps;

void InstallModuleSteps(CShellSteps& steps);
// Client: the host's common part (kind 6) and thumbnail (kind 7) go into the module's cache
// and to the module manager; the manager fetches them through this network manager.
void WireModuleTransfers(CNetManager& manager);
// Host: the asking players may fetch a module's thumbnail, and its common part and the pictures
// of its players' maps only for a module the host has loaded or allows; a picture of the
// module's tokens only while a token they may see shows it (as any of the game master's).
bool MayDownloadModuleFile(const std::string& path, const std::vector<const CNetUser*>& askers);
