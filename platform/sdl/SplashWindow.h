// The loading window: a small undecorated window showing the loading picture while the
// program starts, drawn on the main thread with SDL's own surface (no drawing device yet).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace qv
{
class SplashWindow
{
public:
    SplashWindow() = default;
    ~SplashWindow();
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;

    // Shows the picture (blue, green, red, alpha; rows top first) centred on the desktop.
    // False when there is no display or the window cannot be made; start-up goes on anyway.
    bool Show(const std::string& title, int width, int height, const std::vector<uint8_t>& bgra);
    void Close();
    bool IsOpen() const { return m_window != nullptr; }

private:
    SDL_Window* m_window = nullptr;
    bool m_videoStarted = false;
};
} // namespace qv
