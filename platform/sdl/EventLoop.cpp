// Polling and waiting on SDL events.
#include "platform/sdl/EventLoop.h"

#include "platform/Clock.h"
#include "platform/Timers.h"
#include "platform/input/InputState.h"
#include "platform/net/SocketWatchList.h"
#include "platform/sdl/DisplayConnection.h"
#include "platform/sdl/WakeSignal.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <map>

namespace qv
{
namespace
{
struct RoutedWindow
{
    EventLoop::Handler handler;
    EventLoop::MessageHandler messages;
};

// One map for every EventLoop, so a routed window reaches its handlers from whichever nested loop
// runs.
std::map<unsigned, RoutedWindow>& RoutedWindows()
{
    static std::map<unsigned, RoutedWindow> windows;
    return windows;
}

// The window an event belongs to (0: none, as for a quit).
unsigned EventWindowId(const SDL_Event& e)
{
    // Event types not listed here give 0 and go to the loop's own handlers.
    switch (e.type)
    {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_TEXTINPUT:
        return e.text.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    case SDL_MOUSEWHEEL:
        return e.wheel.windowID;
    default:
        return 0;
    }
}
} // namespace

void EventLoop::RouteWindow(unsigned windowId, Handler handler, MessageHandler messages)
{
    RoutedWindows()[windowId] = RoutedWindow{std::move(handler), std::move(messages)};
}

void EventLoop::UnrouteWindow(unsigned windowId) { RoutedWindows().erase(windowId); }

void EventLoop::Dispatch(const void* raw)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    const Handler* handler = &m_handler;
    const MessageHandler* messageHandler = &m_messageHandler;
    RoutedWindow routed;
    unsigned windowId = EventWindowId(e);
    // Id 0 is never looked up, so events without a window always stay with the loop.
    if (auto it = RoutedWindows().find(windowId); windowId != 0 && it != RoutedWindows().end())
    {
        // A copy: the handler may close the window and end its routing.
        routed = it->second;
        handler = &routed.handler;
        messageHandler = &routed.messages;
    }
    // Close is the default kind, which an SDL_QUIT keeps.
    WindowEvent out{WindowEvent::Close};
    switch (e.type)
    {
    // The quit flag stops RunUntil, and the handler sees it as a Close.
    case SDL_QUIT:
        m_quit = true;
        out.kind = WindowEvent::Close;
        break;
    case SDL_WINDOWEVENT:
        out.windowId = e.window.windowID;
        switch (e.window.event)
        {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        {
            out.kind = WindowEvent::Resized;
            // The drawable size is in pixels, which can differ from the window size SDL puts in
            // data1 and data2; those are used only when the window is already gone.
            SDL_Window* window = SDL_GetWindowFromID(e.window.windowID);
            if (window)
                SDL_GL_GetDrawableSize(window, &out.width, &out.height);
            else
                out.width = e.window.data1, out.height = e.window.data2;
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
            out.kind = WindowEvent::Exposed;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            out.kind = WindowEvent::Close;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.kind = WindowEvent::Activated;
            out.width = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            out.kind = WindowEvent::Maximized;
            out.width = e.window.event == SDL_WINDOWEVENT_MAXIMIZED;
            break;
        // Other window events reach no handler.
        default:
            return;
        }
        break;
    // Every other event, input among them, is turned into messages in a buffer reused for each
    // event; the message time is cleared once they are handled.
    default:
        m_messages.clear();
        m_translator.Translate(e, m_messages);
        if (*messageHandler)
            for (const WindowMessage& message : m_messages)
                (*messageHandler)(message);
        InputState().SetMessageTime(std::nullopt);
        return;
    }
    if (*handler)
        (*handler)(out);
}

int EventLoop::RunPosted()
{
    // The count is fixed at the start, so commands posted meanwhile wait for the next pass. A
    // command that runs a nested loop can empty the queue itself, which the empty check allows
    // for; each command is taken off before it runs, so a nested pass never runs it twice.
    int count = 0;
    // Commands posted while these run wait for the next pass.
    for (size_t n = m_posted.size(); n > 0 && !m_posted.empty(); --n)
    {
        std::function<void()> fn = std::move(m_posted.front());
        m_posted.pop_front();
        fn();
        ++count;
    }
    return count;
}

void EventLoop::FireTimers()
{
    if (m_timers)
        m_timers->Fire(NowMs());
}

int EventLoop::Poll()
{
    int count = 0;
    SDL_Event e;
    // All pending events go first, then the posted commands, then the timers.
    while (SDL_PollEvent(&e))
    {
        Dispatch(&e);
        ++count;
    }
    count += RunPosted();
    FireTimers();
    return count;
}

int EventLoop::Wait(int timeoutMs)
{
    // Posted commands need no wait: they run at once.
    if (!m_posted.empty())
        return Poll();
    if (m_timers)
    {
        // A negative value means no timer is due; otherwise the wait is cut to the next timer:
        // timeout 100 with a timer in 40 waits 40.
        int64_t next = m_timers->MillisecondsUntilNext(NowMs());
        if (next >= 0)
            timeoutMs = static_cast<int>(std::min<int64_t>(timeoutMs < 0 ? next : timeoutMs, next));
    }
    return WaitForAnything(timeoutMs < 0 ? 0 : timeoutMs) + Poll();
}

void EventLoop::WatchSockets(SocketCollector collect, std::function<void()> ready)
{
    m_collectSockets = std::move(collect);
    m_socketsReady = std::move(ready);
}

int EventLoop::WaitForAnything(int timeoutMs)
{
    const bool video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (video)
    {
        // Events already read from the window system, or made by SDL itself, wait in its queue
        // where no socket shows them.
        SDL_PumpEvents();
        // Returning here leaves those queued events for the Poll that follows.
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
            return 0;
    }
    const int display = video ? CurrentDisplaySocket() : -1;
    // With neither a display socket nor other sockets, SDL waits itself; the event it takes is off
    // its queue, so it must be dispatched here.
    if (video && display < 0 && !m_collectSockets)
    {
        // A window system without a socket to watch: SDL waits for it.
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, timeoutMs))
            return 0;
        Dispatch(&e);
        return 1;
    }
    CSocketWatchList watches;
    if (m_collectSockets)
        m_collectSockets(watches);
    // Counted before the wake and display sockets are added, so AnyReady(0, sockets) covers only
    // the collected ones.
    const size_t sockets = watches.Size();
    CWakeSignal& wake = CWakeSignal::Instance();
    watches.Add(wake.Socket(), true, false);
    watches.Add(display, true, false);
    if (video && display < 0)
    {
        // Without the window system's socket, its events are looked for between short waits.
        constexpr int kUnwatchedDisplayMs = 10;
        using Clock = std::chrono::steady_clock;
        // The wait is split into slices of at most 10 ms, with SDL's queue checked between them:
        // 35 ms waits 10, 10, 10, then the remaining 5 and stops.
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            const int left = static_cast<int>(
                std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count()));
            if (watches.Wait(std::min(left, kUnwatchedDisplayMs)) > 0 || left <= kUnwatchedDisplayMs)
                break;
            SDL_PumpEvents();
            if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
                return 0;
        }
    }
    else if (watches.Wait(timeoutMs) == 0)
        return 0;
    // The wake signal is cleared, so a Raise already answered does not end the next wait at once.
    wake.Clear();
    // The ready callback runs only when a collected socket was ready, not for the wake or display
    // socket.
    if (sockets > 0 && watches.AnyReady(0, sockets) && m_socketsReady)
        m_socketsReady();
    return 0;
}

void EventLoop::Wake()
{
    // The user event also ends SDL_WaitEventTimeout, which does not watch the wake socket.
    CWakeSignal::Instance().Raise();
    if (SDL_WasInit(SDL_INIT_EVENTS))
    {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        SDL_PushEvent(&e);
    }
}

void EventLoop::RunUntil(const bool& end, const std::function<void()>& idle)
{
    // end is read anew each pass, so a handler that sets it ends the loop; idle runs only when a
    // Poll found nothing, and each wait lasts at most 30 ms.
    while (!end && !m_quit)
    {
        if (Poll() == 0)
        {
            if (idle)
                idle();
            if (!end && !m_quit)
                Wait(30);
        }
    }
}
} // namespace qv
