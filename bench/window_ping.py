#!/usr/bin/env python3
"""Whether a program answers its window, as a window manager asks: a _NET_WM_PING sent to the
window every INTERVAL seconds, and the seconds until the program sends it back (it does so only
while it reads its window's events). One line a ping, "SENT SECONDS", or "SENT lost" when no
answer came within a minute. Runs until killed.

    python3 bench/window_ping.py WINDOW_ID [DISPLAY] [INTERVAL]
"""
import ctypes
import ctypes.util
import select
import sys
import time

CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY = 1 << 19
SUBSTRUCTURE_REDIRECT = 1 << 20


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def main():
    window = int(sys.argv[1], 0)
    name = sys.argv[2].encode() if len(sys.argv) > 2 else None
    interval = float(sys.argv[3]) if len(sys.argv) > 3 else 0.05
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(Event)]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(name)
    assert display, "no display"
    root = x.XDefaultRootWindow(display)
    protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ping = x.XInternAtom(display, b"_NET_WM_PING", 0)
    # The answer goes to the root window, to whoever watches what happens below it.
    x.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY)
    socket = x.XConnectionNumber(display)
    serial = 0
    while True:
        serial += 1
        event = Event()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = ping
        event.xclient.data[1] = serial
        event.xclient.data[2] = window
        sent = time.time()
        x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x.XFlush(display)
        answered = None
        while answered is None and time.time() - sent < 60:
            while x.XPending(display):
                got = Event()
                x.XNextEvent(display, ctypes.byref(got))
                if (got.type == CLIENT_MESSAGE and got.xclient.data[0] == ping and got.xclient.data[1] == serial):
                    answered = time.time() - sent
            if answered is None:
                select.select([socket], [], [], 0.01)
        print("%.6f %s" % (sent, "%.6f" % answered if answered is not None else "lost"), flush=True)
        time.sleep(max(0.0, interval - (time.time() - sent)))


if __name__ == "__main__":
    main()
