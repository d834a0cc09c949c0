// Starting another program; ending this one at once.
#include "platform/Process.h"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

extern char** environ;

namespace qv
{
namespace
{
thread_local int t_tyingScopes = 0;
thread_local pid_t t_forkingProcess = 0;

void BeforeFork()
{
    if (t_tyingScopes > 0)
        t_forkingProcess = ::getpid();
}

void InForkedChild()
{
    if (t_tyingScopes == 0)
        return;
    // Kept across the helper's exec of another program; the signal comes when the thread that
    // forked ends, which for the main thread is the end of the process.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before the line above sends nothing: the child goes by itself.
    if (::getppid() != t_forkingProcess)
        ::_exit(1);
}
} // namespace

ChildrenEndWithThisProcess::ChildrenEndWithThisProcess()
{
    static std::once_flag installed;
    std::call_once(installed, [] { ::pthread_atfork(BeforeFork, nullptr, InForkedChild); });
    ++t_tyingScopes;
}

ChildrenEndWithThisProcess::~ChildrenEndWithThisProcess() { --t_tyingScopes; }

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
