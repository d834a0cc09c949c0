// The loading window.
#include "platform/sdl/SplashWindow.h"

#include "platform/TextEncoding.h"
#include "platform/sdl/VideoStart.h"

#include <SDL.h>

namespace qv
{
SplashWindow::~SplashWindow() { Close(); }

bool SplashWindow::Show(const std::string& title, int width, int height, const std::vector<uint8_t>& bgra)
{
    Close();
    if (width <= 0 || height <= 0 || bgra.size() != static_cast<size_t>(width) * height * 4)
        return false;
    // A plain software surface: an accelerated one would make a GL context of its own current.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!StartVideo(nullptr))
        return false;
    m_videoStarted = true;
    m_window = SDL_CreateWindow(Latin1ToUtf8(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!m_window)
    {
        Close();
        return false;
    }
    // The decoded pixels are blitted as they are: a surface of its own would be one more
    // zeroed picture and one more copy before the first frame.
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgra.data()), width, height, 32,
                                                              width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (target && picture)
    {
        SDL_BlitSurface(picture, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(m_window);
    }
    if (picture)
        SDL_FreeSurface(picture);
    SDL_PumpEvents();
    return true;
}

void SplashWindow::Close()
{
    if (m_window)
    {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (m_videoStarted)
    {
        StopVideo();
        m_videoStarted = false;
    }
}
} // namespace qv
