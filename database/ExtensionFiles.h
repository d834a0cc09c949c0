// Which extension's files are being read, and which files were read from each extension.
#pragma once

#include <map>
#include <set>
#include <string>

// The extension whose files are being read; empty while ruleset files are read. Extension
// loading, the image server and the listing of extension files set and clear it.
const std::string& CurrentExtensionContext();
void SetCurrentExtensionContext(const std::string& extension);

// Extension name to the names read from that extension (as they were asked for); listed to
// joining clients and emptied at each ruleset load.
std::map<std::string, std::set<std::string>>& ServedExtensionFiles();
