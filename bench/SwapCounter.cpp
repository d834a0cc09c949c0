// Preloaded into a program under measurement (LD_PRELOAD): counts the frames it shows by
// standing in for SDL_GL_SwapWindow, into a file a benchmark reads while the program runs.
// QV_SWAP_COUNTER names the file: the count, then the wall time of the first frame (ns). Only
// swaps of a shown window count: those of a window still hidden (a device probing its swap
// chain before the window appears) show nothing.
#include <SDL.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
struct SwapRecord
{
    std::atomic<uint64_t> frames;
    std::atomic<uint64_t> firstFrameNs;
};

SwapRecord* Record()
{
    static SwapRecord* record = []() -> SwapRecord*
    {
        const char* path = std::getenv("QV_SWAP_COUNTER");
        if (!path)
            return nullptr;
        int fd = ::open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0)
            return nullptr;
        void* memory = nullptr;
        if (::ftruncate(fd, sizeof(SwapRecord)) == 0)
            memory = ::mmap(nullptr, sizeof(SwapRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        return memory == MAP_FAILED ? nullptr : static_cast<SwapRecord*>(memory);
    }();
    return record;
}
} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    using Swap = void (*)(SDL_Window*);
    static Swap real = reinterpret_cast<Swap>(::dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (real)
        real(window);
    const Uint32 flags = window ? SDL_GetWindowFlags(window) : 0;
    if ((flags & SDL_WINDOW_HIDDEN) || !(flags & SDL_WINDOW_SHOWN))
        return;
    if (SwapRecord* record = Record())
    {
        if (record->frames.fetch_add(1) == 0)
        {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            record->firstFrameNs = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
        }
    }
}
