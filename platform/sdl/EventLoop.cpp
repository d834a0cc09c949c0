// Polling and waiting on SDL events.
#include "platform/sdl/EventLoop.h"

#include <SDL.h>

namespace qv
{
void EventLoop::Dispatch(const void* raw)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    WindowEvent out{WindowEvent::Close};
    if (e.type == SDL_QUIT)
    {
        m_quit = true;
        out.kind = WindowEvent::Close;
    }
    else if (e.type == SDL_WINDOWEVENT)
    {
        out.windowId = e.window.windowID;
        switch (e.window.event)
        {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        {
            out.kind = WindowEvent::Resized;
            SDL_Window* window = SDL_GetWindowFromID(e.window.windowID);
            if (window)
                SDL_GL_GetDrawableSize(window, &out.width, &out.height);
            else
                out.width = e.window.data1, out.height = e.window.data2;
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
            out.kind = WindowEvent::Exposed;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            out.kind = WindowEvent::Close;
            break;
        default:
            return;
        }
    }
    else
        return;
    if (m_handler)
        m_handler(out);
}

int EventLoop::Poll()
{
    int count = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        Dispatch(&e);
        ++count;
    }
    return count;
}

int EventLoop::Wait(int timeoutMs)
{
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, timeoutMs < 0 ? 0 : timeoutMs))
        return 0;
    Dispatch(&e);
    return 1 + Poll();
}
} // namespace qv
