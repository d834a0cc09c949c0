// Whole-file input and output, folder listing and the path guard.
#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv
{
// Opens without waiting, then checks with fstat on that same descriptor that it is a regular file,
// so the check and every later read concern one object even if the path is replaced in between;
// anything else is closed and gives -1.
int OpenRegularDescriptor(const std::string& path)
{
    // Opening does not wait: a pipe without a writer would block the open itself.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenRegularFile(const std::string& path)
{
    // Going through the descriptor check means a stdio stream never wraps a device, pipe or
    // folder.
    int fd = OpenRegularDescriptor(path);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    // When fdopen fails the descriptor is still ours, so it is closed here rather than left open.
    if (!file)
        ::close(fd);
    return file;
}

namespace
{
// The file from its start, up to limit bytes; nothing when it cannot be read.
std::optional<std::string> ReadUpTo(const std::string& path, size_t limit)
{
    int fd = OpenRegularDescriptor(path);
    if (fd < 0)
        return std::nullopt;
    // The size from fstat only sizes the first reservation; the loop reads until end of file or
    // the limit, so a file that grows or shrinks meanwhile is still read correctly.
    struct stat st{};
    if (::fstat(fd, &st) != 0)
    {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    // The min keeps ReadWholeFile's SIZE_MAX limit from reserving more than the file holds.
    data.reserve(std::min(limit, static_cast<size_t>(st.st_size)));
    char buffer[65536];
    while (data.size() < limit)
    {
        // Each read asks for at most one buffer and at most what the limit still allows, so data
        // never exceeds limit: with limit 100000 it reads 65536, then 34464.
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - data.size()));
        if (n < 0)
        {
            // A read cut short by a signal is retried; any other error discards everything read so
            // far.
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}
} // namespace

std::optional<std::string> ReadFileStart(const std::string& path, size_t bytes)
{
    return ReadUpTo(path, bytes);
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    // SIZE_MAX as the limit means only end of file stops the loop.
    return ReadUpTo(path, std::numeric_limits<size_t>::max());
}

// write may take only part of the data, so this loops until all is written, retrying after EINTR
// and failing on any other error.
static bool WriteAll(int fd, std::string_view data)
{
    size_t done = 0;
    while (done < data.size())
    {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

namespace
{
// mkstemp requires the name to end in six X, which it replaces; RemoveLeftoverTemporaries derives
// both the stem and the random length from this constant, so the two stay in step.
constexpr std::string_view kTemporarySuffix = ".tmpXXXXXX";
} // namespace

bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode)
{
    if (path.empty())
        return false;
    std::string temp = path + std::string(kTemporarySuffix);
    // mkstemp rewrites the X's in temp's own buffer, so temp afterwards holds the real name later
    // renamed or unlinked.
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // The order matters: the mode is set before any data so the file never appears under the final
    // name with mkstemp's 0600, and fsync puts the contents on disk before the rename makes them
    // visible; && skips the later steps after a failure.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    // close runs whatever happened before, and its own failure also counts, since some file
    // systems report write errors only at close.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
    {
        // Make the rename itself durable.
        std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
        int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0)
        {
            ::fsync(dfd);
            ::close(dfd);
        }
        // A failing folder sync does not change the result: the new file is already in place.
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

size_t RemoveLeftoverTemporaries(const std::string& path)
{
    // For "data/x.cfg" the folder is "data", the stem "x.cfg.tmp" and randomLength 6, so only
    // "x.cfg.tmp" followed by exactly six letters or digits matches.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string stem = (slash == std::string::npos ? path : path.substr(slash + 1)) +
                             std::string(kTemporarySuffix.substr(0, kTemporarySuffix.find('X')));
    // mkstemp's six letters and digits after the stem, nothing else.
    const size_t randomLength = kTemporarySuffix.size() - (kTemporarySuffix.find('X'));
    size_t removed = 0;
    for (const std::string& name : ListFolder(folder, ListKind::Files))
    {
        // Length, prefix and an alphanumeric tail must all hold, so the file itself and unrelated
        // names beside it are left alone.
        if (name.size() != stem.size() + randomLength || !name.starts_with(stem) ||
            !std::all_of(name.begin() + std::ptrdiff_t(stem.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; }))
            continue;
        removed += RemoveFile(JoinPath(folder, name)) ? 1 : 0;
    }
    return removed;
}

std::string WriteFileUnderFreeName(const std::string& folder, std::string_view data,
                                   const std::function<std::string(unsigned)>& nameOf, unsigned count)
{
    // The temporary sits in the target folder because link cannot cross file systems.
    std::string temp = folder + ".publish.tmpXXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return std::string();
    bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    std::string published;
    // Unlike rename, link never replaces an existing name: EEXIST means taken, so the next number
    // is tried, while any other error stops the search.
    for (unsigned n = 1; written && n <= count && published.empty(); ++n)
    {
        std::string path = folder + nameOf(n);
        if (::link(temp.c_str(), path.c_str()) == 0)
            published = path;
        else if (errno != EEXIST)
            break;
    }
    ::unlink(temp.c_str());
    return published;
}

std::vector<std::string> ListFolder(const std::string& folder, ListKind kind)
{
    std::vector<std::string> names;
    // An empty folder means the current one, matching JoinPath, which then returns the bare name.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir))
    {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st{};
        // lstat sees a symbolic link as itself, so it is skipped; an entry deleted between readdir
        // and lstat is skipped too.
        if (::lstat(JoinPath(folder, name).c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        bool isFolder = S_ISDIR(st.st_mode);
        bool isFile = S_ISREG(st.st_mode);
        // All still leaves out sockets, devices and pipes.
        if ((kind == ListKind::Files && !isFile) || (kind == ListKind::Folders && !isFolder) ||
            (kind == ListKind::All && !isFile && !isFolder))
            continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir's order depends on the file system; sorting gives the same order on every run.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ToForwardSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool FileExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path)
{
    if (path.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    // Visits each prefix ending before a '/', so "a/b/c" tries "a", "a/b", "a/b/c"; a leading '/'
    // gives an empty first prefix, which is skipped. mkdir failures are ignored because the final
    // check decides.
    while (pos <= path.size())
    {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty() && !FolderExists(partial))
            ::mkdir(partial.c_str(), 0755);
        pos = next + 1;
    }
    return FolderExists(path);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RemoveTree(const std::string& path)
{
    struct stat st{};
    // lstat makes a symbolic link, even one to a folder, be unlinked rather than entered.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0;
    DIR* dir = ::opendir(path.c_str());
    if (dir)
    {
        // Names are gathered and the folder stream closed before recursing, so deep trees do not
        // hold one open stream per level.
        std::vector<std::string> children;
        while (dirent* entry = ::readdir(dir))
        {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                children.push_back(JoinPath(path, name));
        }
        ::closedir(dir);
        for (const std::string& child : children)
            RemoveTree(child);
    }
    // rmdir fails when any child could not be removed, which makes the whole result false.
    return ::rmdir(path.c_str()) == 0;
}

bool CopyTree(const std::string& from, const std::string& to)
{
    // ok stays on the right of each &&, so every copy is still attempted after a failure and
    // copying goes as far as it can.
    bool ok = CreateFolders(to);
    for (const std::string& name : ListFolder(from, ListKind::Folders))
        ok = CopyTree(JoinPath(from, name), JoinPath(to, name)) && ok;
    for (const std::string& name : ListFolder(from, ListKind::Files))
    {
        std::optional<std::string> data = ReadWholeFile(JoinPath(from, name));
        // Files are written with WriteFileAtomic's default mode 0644, not the source file's mode.
        ok = data && WriteFileAtomic(JoinPath(to, name), *data) && ok;
    }
    return ok;
}

std::optional<std::string> ResolveUnder(const std::string& root, std::string_view relative)
{
    if (relative.empty() || relative.size() > kMaxPathLength)
        return std::nullopt;
    std::string name = ToForwardSlashes(std::string(relative));
    // front() is safe here because an empty name was refused above.
    if (name.find('\0') != std::string::npos || name.front() == '/')
        return std::nullopt;
    // A drive letter ("C:") is absolute on Windows, where such data may come from.
    if (name.size() >= 2 && name[1] == ':')
        return std::nullopt;
    std::string cleaned;
    size_t pos = 0;
    // Splits on '/' and rebuilds, dropping empty and "." parts: "a//./b\c" becomes "a/b/c". Any
    // ".." refuses the whole name instead of being resolved.
    while (pos <= name.size())
    {
        size_t next = name.find('/', pos);
        if (next == std::string::npos)
            next = name.size();
        std::string_view part(name.data() + pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        for (char c : part)
            if (static_cast<unsigned char>(c) < 32)
                return std::nullopt;
        if (!cleaned.empty())
            cleaned += '/';
        cleaned += part;
    }
    // Nor at the start of what is left ("./C:/x").
    if (cleaned.empty() || (cleaned.size() >= 2 && cleaned[1] == ':'))
        return std::nullopt;
    return JoinPath(root, cleaned);
}

bool IsSinglePathComponent(std::string_view name)
{
    // "." and ".." are caught here because neither contains a character the loop below rejects.
    if (name.empty() || name.size() > kMaxPathLength || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32)
            return false;
    // Windows would read "C:" as a drive.
    return name.find(':') == std::string_view::npos;
}

std::optional<std::string> FindFileCaseInsensitive(const std::string& root, const std::string& relative)
{
    // The exact path is tried first, so folders are listed only on a miss.
    std::string direct = JoinPath(root, relative);
    struct stat st{};
    if (::stat(direct.c_str(), &st) == 0)
        return direct;
    std::string current = root;
    std::string name = ToForwardSlashes(relative);
    size_t pos = 0;
    while (pos <= name.size())
    {
        size_t next = name.find('/', pos);
        if (next == std::string::npos)
            next = name.size();
        std::string part = name.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty())
            continue;
        // Each component is tried exactly before its folder is listed: for "Maps/Big.map" under a
        // folder "maps", "Maps" is found by listing and "Big.map" then by its exact name.
        std::string exact = JoinPath(current, part);
        if (::stat(exact.c_str(), &st) == 0)
        {
            current = exact;
            continue;
        }
        bool found = false;
        // The listing is sorted, so among names differing only by case the lowest by byte value
        // wins; ListFolder leaves symbolic links out, so a component that is only a link is not
        // found this way.
        for (const std::string& candidate : ListFolder(current, ListKind::All))
        {
            if (::strcasecmp(candidate.c_str(), part.c_str()) == 0)
            {
                current = JoinPath(current, candidate);
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return current;
}

// Looks at one slash at each end: ("a/", "/b") and ("a", "b") both give "a/b", but "a//" with "b"
// keeps "a//b". An empty part returns the other one unchanged.
std::string JoinPath(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    bool slashA = a.back() == '/';
    bool slashB = b.front() == '/';
    if (slashA && slashB)
        return a + b.substr(1);
    if (slashA || slashB)
        return a + b;
    return a + '/' + b;
}
} // namespace qv
