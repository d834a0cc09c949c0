// The X clipboard's text over a connection of its own: the selection is asked for as UTF-8 and
// read whole, also where its owner sends it piece by piece (INCR), as owners do with texts of
// a megabyte or more.
#include "platform/input/X11ClipboardReader.h"

#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <poll.h>

namespace qv
{
namespace
{
// How long an owner may leave the request, or the next piece, unanswered, and how long the
// whole text may take: the program's windows wait meanwhile.
constexpr Uint64 kAnswerMs = 2000;
constexpr Uint64 kWholeMs = 15000;

bool OnX11()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}
} // namespace

struct CX11ClipboardReader::SConnection
{
    Display* display = nullptr;
    ::Window window = None;
    Atom clipboard = None, utf8 = None, incr = None, property = None;

    ~SConnection()
    {
        if (window != None)
            XDestroyWindow(display, window);
        if (display)
            XCloseDisplay(display);
    }

    // The next event of the type on the connection; false when none came within kAnswerMs, or
    // by the deadline. The program's own windows answer for what it put on the clipboard, from
    // SDL's events: those are taken in meanwhile and wait in SDL's queue.
    bool NextEvent(int type, XEvent& event, bool (*wanted)(const XEvent&, const SConnection&),
                   Uint64 deadline) const
    {
        const Uint64 end = std::min(SDL_GetTicks64() + kAnswerMs, deadline);
        for (;;)
        {
            while (XPending(display))
            {
                XNextEvent(display, &event);
                if (event.type == type && wanted(event, *this))
                    return true;
            }
            if (SDL_GetTicks64() >= end)
                return false;
            SDL_PumpEvents();
            pollfd socket{ConnectionNumber(display), POLLIN, 0};
            poll(&socket, 1, 10);
        }
    }

    // Takes the property off the window: its type and bytes; false when it could not be read or
    // holds more than kMostBytes.
    bool TakeProperty(Atom& type, std::string& bytes) const
    {
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, long(kMostBytes / 4), True, AnyPropertyType, &type,
                               &format, &items, &after, &data) != Success)
            return false;
        bytes.clear();
        if (data && format == 8 && after == 0)
            bytes.assign(reinterpret_cast<const char*>(data), items);
        if (data)
            XFree(data);
        return after == 0;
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

bool CX11ClipboardReader::Owned() const
{
    return m_x && XGetSelectionOwner(m_x->display, m_x->clipboard) != None;
}

std::optional<std::string> CX11ClipboardReader::Read()
{
    if (!m_x)
        return std::nullopt;
    const SConnection& x = *m_x;
    const Uint64 deadline = SDL_GetTicks64() + kWholeMs;
    XConvertSelection(x.display, x.clipboard, x.utf8, x.property, x.window, CurrentTime);
    XEvent event;
    if (!x.NextEvent(SelectionNotify, event, [](const XEvent& e, const SConnection& c)
                     { return e.xselection.requestor == c.window && e.xselection.selection == c.clipboard; },
                     deadline))
        return std::nullopt;
    if (event.xselection.property == None)
        return std::nullopt; // the owner has no text
    Atom type = None;
    std::string text;
    if (!x.TakeProperty(type, text))
        return std::nullopt;
    if (type == x.utf8)
        return text;
    if (type != x.incr)
        return std::nullopt;
    // Taking the property asked for the first piece; each piece comes as the property anew,
    // and an empty one ends the text.
    text.clear();
    std::string piece;
    for (;;)
    {
        if (!x.NextEvent(PropertyNotify, event, [](const XEvent& e, const SConnection& c)
                         { return e.xproperty.atom == c.property && e.xproperty.state == PropertyNewValue; },
                         deadline))
            return std::nullopt;
        if (!x.TakeProperty(type, piece) || type != x.utf8)
            return std::nullopt;
        if (piece.empty())
            return text;
        if (text.size() + piece.size() > kMostBytes)
            return std::nullopt;
        text += piece;
    }
}
} // namespace qv
