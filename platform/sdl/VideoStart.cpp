// Starting SDL's video for a window the user is meant to see.
#include "platform/sdl/VideoStart.h"

#include "platform/input/InputEventTimes.h"
#include "platform/sdl/Cursor.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

namespace qv
{
bool StartVideo(std::string* error)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        if (error)
            *error = std::string("SDL_InitSubSystem: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool unseen = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (unseen && !(asked && std::strstr(asked, driver)))
    {
        StopVideo();
        if (error)
        {
            const char* display = std::getenv("DISPLAY");
            *error = std::string("no display to show a window on (DISPLAY is ") +
                     (display && *display ? std::string("\"") + display + "\", which cannot be opened" : "not set") +
                     ")";
        }
        return false;
    }
    // The window system's own events carry the times its input happened.
    CInputEventTimes::PassWindowSystemEvents();
    return true;
}

void StopVideo()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        ForgetCursors();
}
} // namespace qv
