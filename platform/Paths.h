// Where the program lives and where it keeps its data and settings.
#pragma once

#include <string>

namespace qv
{
// The folder of the running program (from /proc/self/exe), with a trailing '/'.
std::string InstallFolder();
// $XDG_DATA_HOME/quorvik/ (default ~/.local/share/quorvik/), with a trailing '/'. Never "/"
// nor the current folder: without a usable home the folder falls back to /tmp/quorvik-<uid>/.
std::string DefaultDataFolder();
// $XDG_CONFIG_HOME/quorvik/ (default ~/.config/quorvik/), with a trailing '/'.
std::string ConfigFolder();

// The data folder of this run, always ending with '/'. Set once at start-up; an empty value
// or "/" selects the default data folder.
const std::string& DataFolderPath();
void SetDataFolderPath(const std::string& path);
} // namespace qv
