// The loading window.
#include "platform/sdl/SplashWindow.h"

#include "platform/TextEncoding.h"
#include "platform/sdl/VideoStart.h"

#include <SDL.h>
#include <cstring>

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
    SDL_Surface* target = SDL_GetWindowSurface(m_window);
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (target && picture)
    {
        SDL_LockSurface(picture);
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(picture->pixels) + static_cast<size_t>(y) * picture->pitch,
                        bgra.data() + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
        SDL_UnlockSurface(picture);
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
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_videoStarted = false;
    }
}
} // namespace qv
