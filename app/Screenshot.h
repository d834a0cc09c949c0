// Screenshot files: the first free "screenshot%04u.png" of the data folder.
#pragma once

#include <string>
#include <string_view>

// Writes the picture's file under the first free screenshot name of the folder (which ends in
// '/'); the name appears only once the whole picture is behind it, and two saves never take
// the same number. The path, or "" when it could not be written (the numbers run out at 9999).
std::string SaveScreenshotFile(const std::string& folder, std::string_view png);
