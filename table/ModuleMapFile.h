// The host's campaign file "modulemaps.xml": what the table changed on the maps of modules
// (CModuleMapChanges), read when the campaign opens and written beside db.xml at every save.
#pragma once

#include <string>

constexpr const char* kModuleMapFileName = "modulemaps.xml";
std::string ModuleMapFilePath(const std::string& campaignFolder);

// Reads the campaign's file into the kept changes, in place of anything kept before (the
// campaign opens: no module is loaded yet). 0, also when there is no file yet. A file that is
// not of its form, or of which parts were left out, is first kept aside (qv::KeepFileAside)
// and a Database warning names the copy; the next save writes the file afresh. -1 when the
// file cannot be read, or no copy of a damaged file can be made: the error is reported,
// nothing is kept, and the file is not saved over until it is read again.
int LoadModuleMapFile(const std::string& campaignFolder);
// Takes in what the table changed on the loaded modules' maps and writes the file through a
// temporary file renamed into place; with nothing kept and no file yet nothing is written.
// 0 when written (or nothing to write), -1 when it could not be written (the old file stays),
// -2 when saving over the file is refused because it failed to load.
int SaveModuleMapFile(const std::string& campaignFolder);
// Forgets which files are refused, and what is kept (tests).
void ResetModuleMapFile();
