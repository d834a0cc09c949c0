// Screenshot file names.
#include "app/Screenshot.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

std::string ReserveScreenshotFile(const std::string& folder)
{
    for (unsigned n = 1; n <= 9999; ++n)
    {
        char name[32];
        std::snprintf(name, sizeof name, "screenshot%04u.png", n);
        std::string path = folder + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}
