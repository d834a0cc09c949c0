// Starting another program: by absolute path with an argument vector, without a shell and
// as the same user; nobody waits for it.
#pragma once

#include <string>
#include <vector>

namespace qv
{
// Starts path (must be absolute) with the arguments (argv[0] is the path itself). Returns
// false when the program could not be started.
bool StartProgram(const std::string& path, const std::vector<std::string>& arguments);
} // namespace qv
