// Starting another program; ending this one at once.
#include "platform/Process.h"

#include <cstdio>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace qv
{
bool StartProgram(const std::string& path, const std::vector<std::string>& arguments)
{
    if (path.empty() || path.front() != '/')
        return false;
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(path);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Nobody waits for the child: the program that starts another ends right after.
    pid_t pid = 0;
    return ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

void EndProcessNow(int code)
{
    // The box texts on stderr and any buffered notice reach the terminal first.
    std::fflush(nullptr);
    ::_exit(code & 0xFF);
}
} // namespace qv
