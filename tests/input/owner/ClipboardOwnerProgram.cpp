// A program that holds the X clipboard and sends its text the slow way, as the tests need it: in
// pieces (INCR) of a given size, a given time apart, optionally holding the first piece back
// until it gets SIGUSR1. It serves one asker at a time and ends when another program takes the
// clipboard.
//
//   qv_clipboardowner FILE [--piece BYTES] [--every MS] [--announce] [--hold]
//
// FILE holds the text (UTF-8). --announce puts the text's size in the INCR property, as some
// owners do. Standard output: "held" once it holds the clipboard, "piece N BYTES" after each
// piece an asker took, "done" or "gone" at the end of each asker's text.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <thread>

namespace
{
volatile std::sig_atomic_t g_released = 0;

void Release(int)
{
    g_released = 1;
}

// An asker may go while it is served: its window's errors are none of the owner's business.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

struct SOwner
{
    Display* display = nullptr;
    Window window = None;
    Atom clipboard = None, utf8 = None, incr = None, targets = None;
    std::string text;
    size_t piece = 65536;
    int everyMs = 0;
    bool announce = false;
    bool hold = false;
    std::deque<XSelectionRequestEvent> waiting;

    void Say(const std::string& line)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    // The next event, or none within ms.
    bool Next(XEvent& event, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            if (XPending(display))
            {
                XNextEvent(display, &event);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd socket{ConnectionNumber(display), POLLIN, 0};
            poll(&socket, 1, int(std::min<long long>(left.count(), 50)));
        }
    }

    void Notify(const XSelectionRequestEvent& request, Atom property)
    {
        XEvent answer{};
        answer.xselection.type = SelectionNotify;
        answer.xselection.requestor = request.requestor;
        answer.xselection.selection = request.selection;
        answer.xselection.target = request.target;
        answer.xselection.property = property;
        answer.xselection.time = request.time;
        XSendEvent(display, request.requestor, False, NoEventMask, &answer);
        XFlush(display);
    }

    // Waits until the asker takes the property off its window; false when it went or another
    // program took the clipboard (then ended is set).
    bool WaitForTaken(const XSelectionRequestEvent& request, Atom property, bool& ended)
    {
        for (;;)
        {
            XEvent event;
            if (!Next(event, 100))
                continue;
            if (event.type == SelectionClear)
            {
                ended = true;
                return false;
            }
            if (event.type == SelectionRequest)
                waiting.push_back(event.xselectionrequest);
            else if (event.type == DestroyNotify && event.xdestroywindow.window == request.requestor)
                return false;
            else if (event.type == PropertyNotify && event.xproperty.window == request.requestor &&
                     event.xproperty.atom == property && event.xproperty.state == PropertyDelete)
                return true;
        }
    }

    // Serves one asker; false when another program took the clipboard.
    bool Serve(const XSelectionRequestEvent& request)
    {
        const Atom property = request.property != None ? request.property : request.target;
        if (request.target == targets)
        {
            const Atom offered[] = {targets, utf8};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            Notify(request, property);
            return true;
        }
        if (request.target != utf8)
        {
            Notify(request, None);
            return true;
        }
        XSelectInput(display, request.requestor, PropertyChangeMask | StructureNotifyMask);
        const long size = announce ? long(text.size()) : 0;
        XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        Notify(request, property);
        bool ended = false;
        size_t offset = 0;
        for (int n = 0;; ++n)
        {
            if (!WaitForTaken(request, property, ended))
            {
                Say("gone");
                break;
            }
            if (n == 0)
                while (hold && !g_released)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            else
            {
                Say("piece " + std::to_string(n) + " " + std::to_string(offset));
                std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
            }
            const size_t length = std::min(piece, text.size() - offset);
            XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data() + offset), int(length));
            XFlush(display);
            offset += length;
            if (length == 0)
            {
                Say("done");
                break;
            }
        }
        XSelectInput(display, request.requestor, NoEventMask);
        return !ended;
    }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FILE [--piece BYTES] [--every MS] [--announce] [--hold]\n", argv[0]);
        return 2;
    }
    SOwner owner;
    {
        std::ifstream file(argv[1], std::ios::binary);
        if (!file)
            return 2;
        owner.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--piece" && i + 1 < argc)
            owner.piece = std::stoul(argv[++i]);
        else if (option == "--every" && i + 1 < argc)
            owner.everyMs = std::stoi(argv[++i]);
        else if (option == "--announce")
            owner.announce = true;
        else if (option == "--hold")
            owner.hold = true;
        else
            return 2;
    }
    std::signal(SIGUSR1, Release);
    XSetErrorHandler(IgnoreErrors);
    owner.display = XOpenDisplay(nullptr);
    if (!owner.display)
        return 1;
    owner.window = XCreateSimpleWindow(owner.display, DefaultRootWindow(owner.display), 0, 0, 1, 1, 0, 0, 0);
    owner.clipboard = XInternAtom(owner.display, "CLIPBOARD", False);
    owner.utf8 = XInternAtom(owner.display, "UTF8_STRING", False);
    owner.incr = XInternAtom(owner.display, "INCR", False);
    owner.targets = XInternAtom(owner.display, "TARGETS", False);
    XSetSelectionOwner(owner.display, owner.clipboard, owner.window, CurrentTime);
    if (XGetSelectionOwner(owner.display, owner.clipboard) != owner.window)
        return 1;
    owner.Say("held");
    for (;;)
    {
        XEvent event;
        if (owner.waiting.empty() && !owner.Next(event, 100))
            continue;
        if (!owner.waiting.empty())
        {
            event.xselectionrequest = owner.waiting.front();
            event.type = SelectionRequest;
            owner.waiting.pop_front();
        }
        if (event.type == SelectionClear)
            break;
        if (event.type == SelectionRequest && !owner.Serve(event.xselectionrequest))
            break;
    }
    XCloseDisplay(owner.display);
    return 0;
}
