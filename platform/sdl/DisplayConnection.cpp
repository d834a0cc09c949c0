// The X connection's socket of the current OpenGL window.
#include "platform/sdl/DisplayConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace qv
{
int CurrentDisplaySocket()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (!window)
        return -1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return -1;
    return ConnectionNumber(info.info.x11.display);
#else
    return -1;
#endif
}
} // namespace qv
