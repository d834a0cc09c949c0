// The event loop as drawing needs it now: polls and waits on SDL events and reports the
// main window's size changes, exposures and the request to close.
#pragma once

#include <functional>

namespace qv
{
struct WindowEvent
{
    enum Kind
    {
        Resized, // the client area has a new size
        Exposed, // the window must be drawn again (whole client area)
        Close,   // the user asks to close the window or the program
    };
    Kind kind;
    unsigned windowId = 0;
    int width = 0, height = 0;
};

class EventLoop
{
public:
    using Handler = std::function<void(const WindowEvent&)>;
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    // Handles every pending event; returns how many there were.
    int Poll();
    // Waits up to timeoutMs for an event, then handles whatever is pending. Returns how
    // many events were handled.
    int Wait(int timeoutMs);

    bool QuitRequested() const { return m_quit; }
    void RequestQuit() { m_quit = true; }
    void ResetQuit() { m_quit = false; }

private:
    void Dispatch(const void* event);

    Handler m_handler;
    bool m_quit = false;
};
} // namespace qv
