// The yardstick of the frame and start-up benchmarks: a bare window of the program's size with
// an OpenGL context and the program's own device, nothing else. "bench_BareWindow" shows one
// frame and then waits; "bench_BareWindow 30" draws a new frame every 30 ms, as an idle loop of
// a timer-driven program would.
#include "platform/Clock.h"
#include "platform/Termination.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/EventLoop.h"
#include "platform/sdl/Window.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const int every = argc > 1 ? std::atoi(argv[1]) : 0;
    qv::Window window;
    std::string error;
    if (!window.Create("BareWindow", 1024, 768, false, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    qv::gfx::DeviceCreation device = qv::gfx::CreateGlDevice(window);
    if (!device.device)
        return 1;
    qv::InstallTerminationHandler();
    qv::EventLoop loop;
    uint64_t next = qv::NowMs();
    for (uint32_t frame = 0; !qv::TerminationRequested() && !loop.QuitRequested();)
    {
        uint64_t now = qv::NowMs();
        if (now >= next && (frame == 0 || every > 0))
        {
            device.device->Clear(nullptr, 0xFF000000u | (frame * 0x010305u & 0xFFFFFFu), true, true);
            device.device->Present(nullptr);
            ++frame;
            next = every > 0 ? next + every : UINT64_MAX;
            if (next < now)
                next = now + every;
        }
        loop.Wait(next > now ? int(std::min<uint64_t>(next - now, 100)) : 0);
    }
    return 0;
}
