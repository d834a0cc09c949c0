// Starting another program: by absolute path with an argument vector, without a shell and
// as the same user; nobody waits for it. Ending this one at once, and the helper processes
// that libraries fork for it with it.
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

// While one lives, a process that this thread forks (a library's helper, such as the one that
// shows a message box) is killed when this process ends, however it ends: at once on a signal,
// on a crash or on kill -9. A box must not stay on the screen of a program that is gone.
// Programs started with StartProgram are not affected (they are meant to outlive this one).
class ChildrenEndWithThisProcess
{
public:
    ChildrenEndWithThisProcess();
    ~ChildrenEndWithThisProcess();
    ChildrenEndWithThisProcess(const ChildrenEndWithThisProcess&) = delete;
    ChildrenEndWithThisProcess& operator=(const ChildrenEndWithThisProcess&) = delete;
};
} // namespace qv
