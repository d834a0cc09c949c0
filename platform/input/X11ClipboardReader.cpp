// The X clipboard's text over a connection of its own: the selection is asked for as UTF-8 and
// read whole, also where its owner sends it piece by piece (INCR), as owners do with texts of
// a megabyte or more.
#include "platform/input/X11ClipboardReader.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>

namespace qv
{
namespace
{
using EOutcome = SClipboardText::EOutcome;

bool OnX11()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

uint64_t SteadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

SClipboardText Failed(EOutcome outcome, size_t bytes)
{
    SClipboardText failed;
    failed.outcome = outcome;
    failed.bytes = bytes;
    return failed;
}
} // namespace

struct CX11ClipboardReader::SConnection
{
    Display* display = nullptr;
    ::Window window = None;
    Atom clipboard = None, utf8 = None, incr = None, property = None;
    uint64_t deadline = 0;
    // A text sent in pieces that was not read to its end, and whether its first piece was asked for.
    bool piecesLeft = false, piecesAsked = false;

    ~SConnection()
    {
        if (window != None)
            XDestroyWindow(display, window);
        if (display)
            XCloseDisplay(display);
    }

    // The next event of the type on the connection; otherwise what the read comes to: Stopped
    // when nothing came within kAnswerMs or stop was set, TooSlow at the deadline.
    std::optional<EOutcome> NextEvent(int type, XEvent& event, bool (*wanted)(const XEvent&, const SConnection&),
                                      uint64_t deadline, const std::atomic<bool>& stop) const
    {
        const uint64_t end = std::min(SteadyMs() + kAnswerMs, deadline);
        for (;;)
        {
            while (XPending(display))
            {
                XNextEvent(display, &event);
                if (event.type == type && wanted(event, *this))
                    return std::nullopt;
            }
            if (stop)
                return EOutcome::Stopped;
            if (SteadyMs() >= end)
                return end >= deadline ? EOutcome::TooSlow : EOutcome::Stopped;
            pollfd socket{ConnectionNumber(display), POLLIN, 0};
            poll(&socket, 1, 10);
        }
    }

    // The next piece of a text sent in pieces; otherwise what the read comes to.
    std::optional<EOutcome> NextPiece(XEvent& event, const std::atomic<bool>& stop) const
    {
        return NextEvent(PropertyNotify, event, [](const XEvent& e, const SConnection& c)
                         { return e.xproperty.atom == c.property && e.xproperty.state == PropertyNewValue; },
                         deadline, stop);
    }

    enum class ETaken
    {
        Taken,
        TooLarge,
        Failed
    };
    // The property on the window: its type, format and bytes (taken off the window with remove);
    // TooLarge when it holds more than kMostBytes.
    ETaken TakeProperty(bool remove, Atom& type, int& format, std::string& bytes) const
    {
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, long(kMostBytes / 4), remove ? True : False,
                               AnyPropertyType, &type, &format, &items, &after, &data) != Success)
            return ETaken::Failed;
        bytes.clear();
        if (data && after == 0)
        {
            // Items of format 32 come as longs.
            const size_t size = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
            bytes.assign(reinterpret_cast<const char*>(data), items * size);
        }
        if (data)
            XFree(data);
        return after == 0 ? ETaken::Taken : ETaken::TooLarge;
    }
};

CX11ClipboardReader::CX11ClipboardReader()
{
    if (!OnX11())
        return;
    // What the program's own connection has not sent yet (its own copy to the clipboard, say)
    // goes to the server first.
    SDL_PumpEvents();
    auto x = std::make_unique<SConnection>();
    x->display = XOpenDisplay(nullptr);
    if (!x->display)
        return;
    x->window = XCreateSimpleWindow(x->display, DefaultRootWindow(x->display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(x->display, x->window, PropertyChangeMask);
    x->clipboard = XInternAtom(x->display, "CLIPBOARD", False);
    x->utf8 = XInternAtom(x->display, "UTF8_STRING", False);
    x->incr = XInternAtom(x->display, "INCR", False);
    x->property = XInternAtom(x->display, "QV_CLIPBOARD", False);
    m_x = std::move(x);
}

CX11ClipboardReader::~CX11ClipboardReader() = default;

SClipboardText CX11ClipboardReader::Read(const std::atomic<bool>& stop)
{
    if (!m_x || XGetSelectionOwner(m_x->display, m_x->clipboard) == None)
        return {};
    SConnection& x = *m_x;
    x.deadline = SteadyMs() + kWholeMs;
    XConvertSelection(x.display, x.clipboard, x.utf8, x.property, x.window, CurrentTime);
    XEvent event;
    if (const auto ended = x.NextEvent(SelectionNotify, event, [](const XEvent& e, const SConnection& c)
                                       { return e.xselection.requestor == c.window && e.xselection.selection == c.clipboard; },
                                       x.deadline, stop))
        return Failed(*ended, 0);
    if (event.xselection.property == None)
        return {}; // the owner has no text
    // Looked at before it is taken: taking an INCR property asks its owner for the first piece.
    Atom type = None;
    int format = 0;
    SClipboardText read;
    std::string& text = read.text;
    const auto taken = x.TakeProperty(false, type, format, text);
    if (taken == SConnection::ETaken::TooLarge)
        return Failed(EOutcome::TooLarge, kMostBytes + 1);
    if (taken == SConnection::ETaken::Failed || (type != x.utf8 && type != x.incr))
        return {};
    if (type == x.utf8)
    {
        XDeleteProperty(x.display, x.window, x.property);
        if (format != 8 || text.empty())
            return {};
        read.outcome = EOutcome::Read;
        return read;
    }
    x.piecesLeft = true;
    // The INCR property holds a lower bound of the text's size: one known to be too large is
    // not read.
    if (format == 32 && text.size() >= sizeof(long))
    {
        long least = 0;
        std::memcpy(&least, text.data(), sizeof least);
        if (least > 0 && size_t(least) > kMostBytes)
            return Failed(EOutcome::TooLarge, size_t(least));
    }
    XDeleteProperty(x.display, x.window, x.property);
    x.piecesAsked = true;
    // Each piece comes as the property anew, and an empty one ends the text.
    text.clear();
    std::string piece;
    for (;;)
    {
        if (const auto ended = x.NextPiece(event, stop))
            return Failed(*ended, text.size());
        const auto pieceTaken = x.TakeProperty(true, type, format, piece);
        if (pieceTaken == SConnection::ETaken::TooLarge)
            return Failed(EOutcome::TooLarge, text.size() + kMostBytes + 1);
        if (pieceTaken == SConnection::ETaken::Failed || type != x.utf8 || format != 8)
            return Failed(EOutcome::Stopped, text.size());
        if (piece.empty())
            break;
        if (text.size() + piece.size() > kMostBytes)
            return Failed(EOutcome::TooLarge, text.size() + piece.size());
        text += piece;
    }
    x.piecesLeft = false;
    if (text.empty())
        return {};
    read.outcome = EOutcome::Read;
    return read;
}

void CX11ClipboardReader::Drain(const std::atomic<bool>& stop)
{
    if (!m_x || !m_x->piecesLeft)
        return;
    SConnection& x = *m_x;
    if (!x.piecesAsked)
        XDeleteProperty(x.display, x.window, x.property);
    XEvent event;
    Atom type = None;
    int format = 0;
    std::string piece;
    while (!x.NextPiece(event, stop) && x.TakeProperty(true, type, format, piece) == SConnection::ETaken::Taken &&
           !piece.empty())
    {
    }
    x.piecesLeft = false;
}
} // namespace qv
