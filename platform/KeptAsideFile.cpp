// Copies of files kept aside before they are replaced.
#include "platform/KeptAsideFile.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace qv
{
namespace
{
// Numbered names past this many copies in one second are not tried.
constexpr int kMaxNumber = 1000;

std::string KeptName(const std::string& path, const char* stamp, int number)
{
    size_t slash = path.find_last_of('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // A leading dot (".hidden") is part of the stem.
    if (dot == std::string::npos || dot <= nameStart)
        dot = path.size();
    std::string name = path.substr(0, dot) + ".kept-" + stamp;
    if (number > 1)
        name += "-" + std::to_string(number);
    return name + path.substr(dot);
}
} // namespace

std::optional<std::string> KeepFileAside(const std::string& path, std::string_view contents)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0)
        return std::nullopt;
    // The copy is written whole under a private name first, then linked to the first free
    // kept name: link never replaces a file, so two copies cannot overwrite each other.
    std::string temp = KeptName(path, "tmpXXXXXX", 1);
    size_t x = temp.rfind("XXXXXX");
    int fd = ::mkstemps(temp.data(), static_cast<int>(temp.size() - x - 6));
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    std::optional<std::string> kept;
    if (WriteFileAtomic(temp, contents))
        for (int number = 1; number <= kMaxNumber && !kept; ++number)
        {
            std::string name = KeptName(path, stamp, number);
            if (name.size() > kMaxPathLength)
                break;
            if (::link(temp.c_str(), name.c_str()) == 0)
                kept = name;
            else if (errno != EEXIST)
            {
                // A file system without hard links: a rename that checks first.
                if (!FileExists(name) && RenameFile(temp, name))
                    kept = name;
                break;
            }
        }
    ::unlink(temp.c_str());
    return kept;
}

std::optional<std::string> KeepFileAside(const std::string& path)
{
    std::optional<std::string> contents = ReadWholeFile(path);
    if (!contents)
        return std::nullopt;
    return KeepFileAside(path, *contents);
}
} // namespace qv
