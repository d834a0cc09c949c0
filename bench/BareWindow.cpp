// The yardstick of the frame and start-up benchmarks: a plain SDL2 window of the program's size
// with an OpenGL 3.3 context that clears and swaps, and nothing of the program's own code.
// "bench_BareWindow" shows one frame and then waits; "bench_BareWindow 30" draws a new frame
// every 30 ms, as an idle loop of a timer-driven program would.
#include <SDL.h>
#include <epoxy/gl.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
volatile std::sig_atomic_t g_stop = 0;
void Stop(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char** argv)
{
    const int every = argc > 1 ? std::atoi(argv[1]) : 0;
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("BareWindow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024,
                                          768, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context)
    {
        std::fprintf(stderr, "no OpenGL window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    uint64_t next = SDL_GetTicks64();
    for (uint32_t frame = 0; !g_stop;)
    {
        const uint64_t now = SDL_GetTicks64();
        if (now >= next && (frame == 0 || every > 0))
        {
            const uint32_t colour = frame * 0x010305u;
            glClearColor(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                         float(colour & 0xFF) / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            SDL_GL_SwapWindow(window);
            ++frame;
            next = every > 0 ? next + uint64_t(every) : UINT64_MAX;
            if (next < now)
                next = now + uint64_t(every);
        }
        SDL_Event event;
        const uint64_t wait = next > now ? next - now : 0;
        if (SDL_WaitEventTimeout(&event, int(wait < 100 ? wait : 100)))
            do
                if (event.type == SDL_QUIT)
                    g_stop = 1;
            while (SDL_PollEvent(&event));
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
