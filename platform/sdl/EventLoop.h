// The event loop: polls and waits on SDL events, reports the main window's size changes,
// exposures and close requests, turns input into the program's Windows-shaped messages,
// runs posted commands, and nests: a modal loop runs until its own end flag is set while
// the window timers stay alive.
#pragma once

#include "platform/input/InputTranslator.h"
#include "platform/input/WindowMessages.h"

#include <deque>
#include <functional>

class CSocketWatchList;

namespace qv
{
class CTimerSet;

struct WindowEvent
{
    enum Kind
    {
        Resized,   // the client area has a new size
        Exposed,   // the window must be drawn again (whole client area)
        Close,     // the user asks to close the window or the program
        Activated, // the window gained (width 1) or lost (width 0) the keyboard focus
        Maximized, // the window was maximised (width 1) or restored (width 0)
    };
    Kind kind;
    unsigned windowId = 0;
    int width = 0, height = 0;
};

class EventLoop
{
public:
    using Handler = std::function<void(const WindowEvent&)>;
    using MessageHandler = std::function<void(const WindowMessage&)>;
    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    void SetMessageHandler(MessageHandler handler) { m_messageHandler = std::move(handler); }
    // The window timers that the loops fire (may be none).
    void SetTimers(CTimerSet* timers) { m_timers = timers; }

    // Handles every pending event, the posted commands and the due timers; returns how
    // many events and commands there were.
    int Poll();
    // Waits up to timeoutMs (less when a timer is due sooner) for an event, a Wake or one of
    // the watched sockets, then handles whatever is pending. Returns how many events were
    // handled.
    int Wait(int timeoutMs);

    // Sockets the waits also watch: collect adds them (asked anew before every wait, as what
    // each can do changes); ready runs when a wait ends because one of them is ready.
    using SocketCollector = std::function<void(CSocketWatchList&)>;
    void WatchSockets(SocketCollector collect, std::function<void()> ready);

    // Runs fn at the next Poll, on this thread.
    void Post(std::function<void()> fn) { m_posted.push_back(std::move(fn)); }
    // Wakes a Wait from another thread or a signal handler's follow-up.
    static void Wake();

    // A nested loop: handles events, commands and timers until end is set (or a quit is
    // requested), calling idle when nothing is pending.
    void RunUntil(const bool& end, const std::function<void()>& idle = {});

    // A window of its own (beside the one this loop serves): its window events and input go
    // to these handlers, in whichever loop is running, and never to the loop's own.
    static void RouteWindow(unsigned windowId, Handler handler, MessageHandler messages);
    static void UnrouteWindow(unsigned windowId);

    bool QuitRequested() const { return m_quit; }
    void RequestQuit() { m_quit = true; }
    void ResetQuit() { m_quit = false; }

private:
    void Dispatch(const void* event);
    int RunPosted();
    void FireTimers();
    // Waits for the window system, a Wake or a watched socket; returns the events taken.
    int WaitForAnything(int timeoutMs);

    Handler m_handler;
    MessageHandler m_messageHandler;
    CTimerSet* m_timers = nullptr;
    CInputTranslator m_translator;
    SocketCollector m_collectSockets;
    std::function<void()> m_socketsReady;
    std::deque<std::function<void()>> m_posted;
    std::vector<WindowMessage> m_messages;
    bool m_quit = false;
};
} // namespace qv
