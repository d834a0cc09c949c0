// The SDL2 main window with its OpenGL context.
#include "platform/sdl/Window.h"

#include "platform/TextEncoding.h"
#include "platform/sdl/VideoStart.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv
{
// Tears down in the reverse order of Create and SetContentSize. The mouse watch goes first so
// MapMouse can no longer run with this pointer. The context is deleted before the window it was
// made for, and the video count is given back last.
Window::~Window()
{
    if (m_watching)
        SDL_DelEventWatch(&Window::MapMouse, this);
    if (m_context)
        SDL_GL_DeleteContext(m_context);
    if (m_window)
        SDL_DestroyWindow(m_window);
    if (m_videoStarted)
        StopVideo();
}

// If a step after StartVideo fails, what was made so far stays in the members and the destructor
// gives it back. Create refuses to run while a window already exists.
bool Window::Create(const std::string& title, int width, int height, bool hidden, std::string* error)
{
    auto fail = [&](const char* what)
    {
        if (error)
            *error = std::string(what) + ": " + SDL_GetError();
        return false;
    };
    if (m_window)
        return fail("window exists");
    if (!StartVideo(error))
        return false;
    m_videoStarted = true;
    // These attributes must be set before the window and context are made, because SDL reads them
    // then.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0); // depth lives with the program's own back buffer
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | (hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    m_window = SDL_CreateWindow(Latin1ToUtf8(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                width, height, flags);
    if (!m_window)
        return fail("SDL_CreateWindow");
    m_context = SDL_GL_CreateContext(m_window);
    if (!m_context)
        return fail("SDL_GL_CreateContext");
    // Makes the new context current so the caller's first OpenGL calls go to it.
    SDL_GL_MakeCurrent(m_window, m_context);
    // With an interval of 0, SwapBuffers returns without waiting for the display's vertical
    // retrace.
    SDL_GL_SetSwapInterval(0);
    return true;
}

Window::KeepCurrentContext::KeepCurrentContext()
    : m_window(SDL_GL_GetCurrentWindow()), m_context(SDL_GL_GetCurrentContext())
{
}

// Restores the saved context only when another one became current meanwhile. When no context was
// current at the start, nothing is put back.
Window::KeepCurrentContext::~KeepCurrentContext()
{
    if (m_context && SDL_GL_GetCurrentContext() != m_context)
        SDL_GL_MakeCurrent(m_window, m_context);
}

// Drawable pixels, which can be more than the window units on high-density displays. Gives 0 when
// there is no window.
int Window::ClientWidth() const
{
    int w = 0, h = 0;
    if (m_window)
        SDL_GL_GetDrawableSize(m_window, &w, &h);
    return w;
}

int Window::ClientHeight() const
{
    int w = 0, h = 0;
    if (m_window)
        SDL_GL_GetDrawableSize(m_window, &w, &h);
    return h;
}

// Sizes of zero or less are ignored.
void Window::SetClientSize(int width, int height)
{
    if (m_window && width > 0 && height > 0)
        SDL_SetWindowSize(m_window, width, height);
}

void Window::Show()
{
    if (m_window)
        SDL_ShowWindow(m_window);
}

void Window::Hide()
{
    if (m_window)
        SDL_HideWindow(m_window);
}

void Window::MakeCurrent()
{
    if (m_window && m_context)
        SDL_GL_MakeCurrent(m_window, m_context);
}

void Window::Raise()
{
    if (m_window)
        SDL_RaiseWindow(m_window);
}

void Window::SetMinimumClientSize(int width, int height)
{
    if (m_window)
        SDL_SetWindowMinimumSize(m_window, width, height);
}

void Window::SetFullScreenDesktop(bool on)
{
    if (m_window)
        SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::Maximize()
{
    if (m_window)
        SDL_MaximizeWindow(m_window);
}

void Window::Restore()
{
    if (m_window)
        SDL_RestoreWindow(m_window);
}

bool Window::IsMaximized() const
{
    // Full screen on the desktop counts as maximized too.
    return m_window &&
           (SDL_GetWindowFlags(m_window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

void Window::DesktopSize(int& width, int& height) const
{
    SDL_DisplayMode mode{};
    // A failed display lookup (-1) falls back to display 0. If the mode cannot be read, both sizes
    // are 0.
    int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0)
    {
        width = mode.w;
        height = mode.h;
    }
    else
        width = height = 0;
}

int Window::RefreshRate() const
{
    SDL_DisplayMode mode{};
    int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
    // Gives 0 when the mode cannot be read, and also when SDL reports the rate as unknown.
    return SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 ? mode.refresh_rate : 0;
}

void Window::CaptureMouse(bool on)
{
    SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void Window::SetTitle(const std::string& title)
{
    if (m_window)
        SDL_SetWindowTitle(m_window, Latin1ToUtf8(title).c_str());
}

void Window::SwapBuffers()
{
    if (m_window)
        SDL_GL_SwapWindow(m_window);
}

unsigned Window::Id() const
{
    return m_window ? SDL_GetWindowID(m_window) : 0;
}

// The cross-products are compared in 64 bits so large sizes cannot overflow, and adding half the
// divisor rounds to the nearest pixel. Example: area 1920x1080 and content 640x480 give 921600 >
// 691200, so the height is 1080 and the width is (691200+240)/480 = 1440, with x=240 and y=0. Any
// size of zero or less gives the whole area.
Window::Area Window::FitContent(int areaWidth, int areaHeight, int contentWidth, int contentHeight)
{
    if (areaWidth <= 0 || areaHeight <= 0 || contentWidth <= 0 || contentHeight <= 0)
        return Area{0, 0, areaWidth, areaHeight};
    Area fit;
    // The smaller of the two scales, compared without rounding.
    if (static_cast<int64_t>(areaWidth) * contentHeight <= static_cast<int64_t>(areaHeight) * contentWidth)
    {
        fit.width = areaWidth;
        fit.height = static_cast<int>((static_cast<int64_t>(contentHeight) * areaWidth + contentWidth / 2) /
                                      contentWidth);
    }
    else
    {
        fit.height = areaHeight;
        fit.width = static_cast<int>((static_cast<int64_t>(contentWidth) * areaHeight + contentHeight / 2) /
                                     contentHeight);
    }
    fit.x = (areaWidth - fit.width) / 2;
    fit.y = (areaHeight - fit.height) / 2;
    return fit;
}

// The watch is added once, and only once a window exists. While either content size is 0, MapMouse
// leaves events alone.
void Window::SetContentSize(int width, int height)
{
    m_contentWidth = width;
    m_contentHeight = height;
    if (!m_watching && m_window)
    {
        SDL_AddEventWatch(&Window::MapMouse, this);
        m_watching = true;
    }
}

Window::Area Window::ContentArea() const
{
    return FitContent(ClientWidth(), ClientHeight(), m_contentWidth, m_contentHeight);
}

int Window::MapMouse(void* self, SDL_Event* event)
{
    // Runs as SDL queues each event; the queued event keeps the change.
    auto* window = static_cast<Window*>(self);
    // Only motion events carry relative moves, so dx and dy stay null for buttons and the wheel.
    Sint32 *x = nullptr, *y = nullptr, *dx = nullptr, *dy = nullptr;
    Uint32 id = 0;
    switch (event->type)
    {
    case SDL_MOUSEMOTION:
        id = event->motion.windowID, x = &event->motion.x, y = &event->motion.y;
        dx = &event->motion.xrel, dy = &event->motion.yrel;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = event->button.windowID, x = &event->button.x, y = &event->button.y;
        break;
    case SDL_MOUSEWHEEL:
        id = event->wheel.windowID, x = &event->wheel.mouseX, y = &event->wheel.mouseY;
        break;
    default:
        return 1;
    }
    // Events for other windows are left as they are, and so are all events before the content size
    // is set.
    if (!window->m_window || id != SDL_GetWindowID(window->m_window) || window->m_contentWidth <= 0 ||
        window->m_contentHeight <= 0)
        return 1;
    int w = 0, h = 0;
    SDL_GetWindowSize(window->m_window, &w, &h); // mouse positions are in window units
    // When the window is the content's size, positions already match, so nothing is changed.
    if (w == window->m_contentWidth && h == window->m_contentHeight)
        return 1;
    // The fit is worked out in window units, not drawable pixels, because mouse positions use
    // window units. Example: in a 1920x1080 window with 640x480 content, the area starts at x 240
    // and is 1440 wide, so mouse x 960 becomes (960-240)*640/1440 = 320. A click on the left bar
    // gives a negative value, which is clamped to 0.
    Area area = FitContent(w, h, window->m_contentWidth, window->m_contentHeight);
    if (area.width <= 0 || area.height <= 0)
        return 1;
    auto scale = [](Sint32 v, int from, int to)
    { return static_cast<Sint32>(std::floor(double(v) * to / from)); };
    *x = std::clamp(scale(*x - area.x, area.width, window->m_contentWidth), 0, window->m_contentWidth - 1);
    *y = std::clamp(scale(*y - area.y, area.height, window->m_contentHeight), 0, window->m_contentHeight - 1);
    // Relative moves are only scaled, with no offset or clamp. Floor rounds negative moves towards
    // minus infinity.
    if (dx)
    {
        *dx = scale(*dx, area.width, window->m_contentWidth);
        *dy = scale(*dy, area.height, window->m_contentHeight);
    }
    return 1;
}
} // namespace qv
