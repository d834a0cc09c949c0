// Whole-file input and output, folder listing and the path guard for names from outside.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv
{
// Longest name the program accepts for a file or folder path (the program's 260-byte buffers).
constexpr size_t kMaxPathLength = 259;

// Reads a whole file; nothing when it cannot be opened or read, or is not a regular file.
std::optional<std::string> ReadWholeFile(const std::string& path);
// The first bytes of a file (all of it when it is shorter); nothing when it cannot be read.
std::optional<std::string> ReadFileStart(const std::string& path, size_t bytes);

// A descriptor of a regular file opened for reading, or -1 for anything else (a device, a pipe,
// a folder), which is never opened in a way that waits.
int OpenRegularDescriptor(const std::string& path);
// Opens a regular file for reading ("rb"); nullptr for anything else (a device such as
// /dev/zero, a pipe, a folder), which would never end a read, or never let it start.
std::FILE* OpenRegularFile(const std::string& path);

// Writes a file through a temporary file in the same folder, fsync and rename, so that
// a crash leaves either the old or the new contents. Returns false on any failure (and
// the temporary file is removed).
bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0644);
// Removes the temporary files that writes of that path stopped midway (the program killed)
// left beside it; the number removed. Called before the file is read at the next start.
size_t RemoveLeftoverTemporaries(const std::string& path);

// Writes data whole into a temporary file of the folder (which ends in '/'), then gives it the
// first free name of nameOf(1) ... nameOf(count) at once (a link that fails on a taken name):
// no reader ever finds a name with half a file behind it, and two writers never share a name.
// The path written, or "" when nothing could be written or every name is taken.
std::string WriteFileUnderFreeName(const std::string& folder, std::string_view data,
                                   const std::function<std::string(unsigned)>& nameOf, unsigned count);

enum class ListKind
{
    Files,
    Folders,
    All
};
// The names (not paths) in a folder, sorted by byte value; symbolic links are not followed
// and are left out. "." and ".." are never listed. An unreadable folder gives an empty list.
std::vector<std::string> ListFolder(const std::string& folder, ListKind kind = ListKind::All);

// Every '\' becomes '/'.
std::string ToForwardSlashes(std::string path);

bool FileExists(const std::string& path); // a regular file
bool FolderExists(const std::string& path);
// Creates a folder and every folder above it; true when it exists afterwards.
bool CreateFolders(const std::string& path);
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Removes a folder with everything in it (symbolic links are removed, not followed).
bool RemoveTree(const std::string& path);
// Copies a folder with its files and sub-folders (symbolic links are left out); true when
// every file was copied.
bool CopyTree(const std::string& from, const std::string& to);

// The guard every name from outside passes before it touches the disk: the relative name
// ('\' read as '/') must not be empty, absolute (a leading '/' or a drive such as "C:"), hold
// NUL or control characters, a ".." component or exceed the length limit; any other character,
// a colon within the name included, is the file's own. The result is root joined with the
// cleaned name; nothing when refused.
std::optional<std::string> ResolveUnder(const std::string& root, std::string_view relative);

// True when a name is one plain path component (no separator, not "." or "..", no NUL or
// control character, within the length limit): for campaign names, cache folders and the like.
bool IsSinglePathComponent(std::string_view name);

// Data made on Windows may name a file with other letter case: when root/relative does not
// exist, each component is looked up without regard to case. Returns the existing path.
std::optional<std::string> FindFileCaseInsensitive(const std::string& root, const std::string& relative);

// Joins two path parts with exactly one '/'.
std::string JoinPath(const std::string& a, const std::string& b);
} // namespace qv
