// Screenshot files.
#include "app/Screenshot.h"

#include "platform/Files.h"

#include <cstdio>

std::string SaveScreenshotFile(const std::string& folder, std::string_view png)
{
    // For n = 7 the name is "screenshot0007.png"; the 32-byte buffer holds any such name up to the
    // limit of 9999.
    auto nameOf = [](unsigned n) {
        char name[32];
        std::snprintf(name, sizeof name, "screenshot%04u.png", n);
        return std::string(name);
    };
    return qv::WriteFileUnderFreeName(folder, png, nameOf, 9999);
}
