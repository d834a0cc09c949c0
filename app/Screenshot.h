// Screenshot file names: the first free "screenshot%04u.png" of the data folder, taken by
// creating the file exclusively so that two saves never pick the same name.
#pragma once

#include <string>

// Creates the next free screenshot file (empty) and returns its path; "" when none could be
// made (the numbers run out at 9999).
std::string ReserveScreenshotFile(const std::string& folder);
