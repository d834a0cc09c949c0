// Keeps a copy of a file the program is about to replace with less than it held, under a
// name that no later save of the program writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv
{
// Writes contents beside path as "<stem>.kept-<YYYYMMDD-HHMMSS><ext>" (local time; the stem
// is the file name up to its last '.', ext the rest: "db.xml" gives "db.kept-...xml"), and
// as "<stem>.kept-<time>-2<ext>", "-3" and so on when that name is taken. An existing file
// is never replaced. Returns the path of the copy; nothing when it could not be written.
std::optional<std::string> KeepFileAside(const std::string& path, std::string_view contents);
// The same with the file's own bytes as they are on disk now; nothing when it cannot be read.
std::optional<std::string> KeepFileAside(const std::string& path);
} // namespace qv
