// The data folder of this run: taken from the "DataDir" setting, the default folder when
// that is missing or empty, and created with its sub-folders.
#pragma once

#include <string>

// Reads "DataDir" from "Software\Quorvik\2.0", sets the data folder (always ending with
// '/', never "/" or the current folder), creates it and its sub-folders, and returns it.
std::string InitializeDataFolder();

// The sub-folders every data folder has.
extern const char* const kDataSubFolders[];
