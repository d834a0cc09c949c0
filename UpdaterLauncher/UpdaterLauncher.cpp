// QuorvikUpdater: puts a new copy of the updater engine in place of the old one and starts
// it, passing "-c" on when it was given. It links nothing of the project.
//
// The engine files live beside this program (never in the current folder). The engine is
// started by absolute path, without a shell and as the same user. A swap that cannot be
// done is retried a bounded number of times; then the new file is moved aside so that the
// main program does not hand over again at every start, and the old engine is started.
#include <SDL2/SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int kSwapAttempts = 40; // every 500 ms: 20 seconds for the main program to end
constexpr auto kSwapRetryDelay = std::chrono::milliseconds(500);
constexpr auto kSettleDelay = std::chrono::milliseconds(2000);

std::string OwnFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves the new engine over the old one; rename() replaces the target atomically.
void SwapInNewEngine(const std::string& folder)
{
    std::string fresh = folder + "UpdaterEngine.exe.new";
    std::string engine = folder + "UpdaterEngine.exe";
    if (!Exists(fresh))
        return;
    for (int attempt = 0; attempt < kSwapAttempts; ++attempt)
    {
        if (::rename(fresh.c_str(), engine.c_str()) == 0)
        {
            ::chmod(engine.c_str(), 0755);
            SyncFolder(folder);
            std::this_thread::sleep_for(kSettleDelay);
            return;
        }
        std::this_thread::sleep_for(kSwapRetryDelay);
    }
    std::fprintf(stderr, "QuorvikUpdater: cannot replace %s: %s\n", engine.c_str(), std::strerror(errno));
    ::rename(fresh.c_str(), (fresh + ".failed").c_str());
}

bool StartEngine(const std::string& folder, bool passC)
{
    std::string engine = folder + "UpdaterEngine.exe";
    std::string flag = "-c";
    char* argv[] = {engine.data(), passC ? flag.data() : nullptr, nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, engine.c_str(), nullptr, nullptr, argv, environ) == 0;
}

void ShowError(const char* text)
{
    std::fprintf(stderr, "QuorvikUpdater: %s\n", text);
    // Automated runs answer boxes through the environment instead of showing them.
    if (!std::getenv("QV_MESSAGEBOX") && std::getenv("DISPLAY"))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", text, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    bool passC = false;
    for (int i = 1; i < argc; ++i)
        if (std::strstr(argv[i], "-c"))
            passC = true;
    std::string folder = OwnFolder();
    SwapInNewEngine(folder);
    if (!StartEngine(folder, passC))
        ShowError("Failed to run the Quorvik Updater");
    return 0;
}
