// Starting another program: by absolute path with an argument vector, without a shell and
// as the same user; nobody waits for it. Ending this one at once.
#pragma once

#include <string>
#include <vector>

namespace qv
{
// Starts path (must be absolute) with the arguments (argv[0] is the path itself). Returns
// false when the program could not be started.
bool StartProgram(const std::string& path, const std::vector<std::string>& arguments);

// Ends this process at once with the exit code (-1 gives the status 255): no shutdown steps,
// no saving, no destructors. What is already written (logs close each line) stays.
[[noreturn]] void EndProcessNow(int code);
} // namespace qv
