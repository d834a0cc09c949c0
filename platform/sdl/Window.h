// The main window: an SDL2 window with an OpenGL 3.3 core context and its client size.
#pragma once

#include <string>

struct SDL_Window;
union SDL_Event;

namespace qv
{
class Window
{
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Makes the window (client area width x height, resizable) and its context. Hidden
    // windows are for tests and for start-up before the window is shown. False with a
    // reason in error when the window or the context cannot be made.
    bool Create(const std::string& title, int width, int height, bool hidden, std::string* error);
    bool HasContext() const { return m_context != nullptr; }

    // The client area in pixels.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientSize(int width, int height);

    void Show();
    void Hide();
    // Makes the window's context the current one again (after another window drew).
    void MakeCurrent();
    // Brings the window to the front and gives it the keyboard focus.
    void Raise();
    // The smallest client area the user can size the window to.
    void SetMinimumClientSize(int width, int height);
    // Full screen on the desktop (no caption or frame, the desktop's size) or windowed.
    void SetFullScreenDesktop(bool on);
    void Maximize();
    void Restore();
    bool IsMaximized() const;
    // The size of the desktop the window is on.
    void DesktopSize(int& width, int& height) const;
    // Frames a second the window's display shows; 0 when it does not say.
    int RefreshRate() const;
    // Keeps mouse events coming while a button is held outside the window.
    void CaptureMouse(bool on);
    // Title in the program's single-byte text (converted to UTF-8 here).
    void SetTitle(const std::string& title);
    void SwapBuffers();
    unsigned Id() const;

    SDL_Window* Handle() const { return m_window; }

    // Where a picture of the content's size lies when scaled to fit an area keeping its
    // aspect, centred (the whole area when the sizes agree).
    struct Area
    {
        int x = 0, y = 0, width = 0, height = 0;
    };
    static Area FitContent(int areaWidth, int areaHeight, int contentWidth, int contentHeight);
    // The size of the picture the window shows (the back buffer). When the client area
    // differs, as in full screen, the picture is shown scaled to fit and mouse positions
    // arrive in the picture's coordinates.
    void SetContentSize(int width, int height);
    // Where the content lies in the client area, in drawable pixels.
    Area ContentArea() const;

    // Puts back, when it ends, the OpenGL context that was current when it began (a second
    // window draws without disturbing the main one's).
    class KeepCurrentContext
    {
    public:
        KeepCurrentContext();
        ~KeepCurrentContext();
        KeepCurrentContext(const KeepCurrentContext&) = delete;
        KeepCurrentContext& operator=(const KeepCurrentContext&) = delete;

    private:
        SDL_Window* m_window;
        void* m_context;
    };

private:
    // Turns mouse positions on the window into positions on the content.
    static int MapMouse(void* self, SDL_Event* event);

    SDL_Window* m_window = nullptr;
    int m_contentWidth = 0, m_contentHeight = 0;
    bool m_watching = false;
    void* m_context = nullptr;
    bool m_videoStarted = false;
};
} // namespace qv
