// Where the program lives and where it keeps its data and settings.
#include "platform/Paths.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace qv
{
namespace
{
std::string WithSlash(std::string path)
{
    // An empty path becomes "/", and "data" becomes "data/", so callers can always append a file
    // name.
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    // A relative or root-only HOME is refused, so data is never put under the current folder or
    // "/".
    if (home && home[0] == '/' && std::string(home) != "/")
        return WithSlash(home);
    // Keyed by user id: uid 1000 falls back to /tmp/quorvik-1000/.
    return "/tmp/quorvik-" + std::to_string(::getuid()) + "/";
}

std::string XdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/' && std::string(value) != "/")
        return WithSlash(value) + "quorvik/";
    return HomeFolder() + fallback + "quorvik/";
}

std::string& DataFolderStorage()
{
    static std::string folder;
    return folder;
}
} // namespace

std::string InstallFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the returned length n builds the string. A failure
    // (-1) or an empty result gives the current folder.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "./";
    std::string path(buffer, static_cast<size_t>(n));
    // Keeps everything through the last '/': /opt/q/bin/quorvik gives /opt/q/bin/.
    return path.substr(0, path.find_last_of('/') + 1);
}

std::string DefaultDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share/"); }

std::string ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config/"); }

const std::string& DataFolderPath()
{
    std::string& folder = DataFolderStorage();
    // Resolved lazily on first use, so an environment set before that call still counts.
    if (folder.empty())
        folder = DefaultDataFolder();
    return folder;
}

void SetDataFolderPath(const std::string& path)
{
    // Any string made only of slashes, such as "//", counts as root and selects the default.
    if (path.empty() || path == "/" || path.find_first_not_of('/') == std::string::npos)
        DataFolderStorage() = DefaultDataFolder();
    else
        DataFolderStorage() = WithSlash(path);
}
} // namespace qv
