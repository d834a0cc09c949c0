#!/usr/bin/env python3
"""A virtual X display of its own: `virtual_display.py <command> [args...]` runs the command with
DISPLAY set to a fresh Xvfb server and stops the server when the command ends; the end-to-end
tests start theirs with `start()`.

"xvfb-run -a" picks the first number without a lock file and only then starts the server: tests
started at once can pick the same number, and one test's display is then another's. Here each
server asks for a number far above the usual ones, at random; the server takes the number
through its lock file or ends at once when another server holds it, and another number is tried."""
import os
import random
import subprocess
import sys

SCREEN = "1280x1024x24"


def start(screen=SCREEN):
    """Starts a server on a free number; returns (":number", the server's process)."""
    for _ in range(100):
        number = random.randrange(1000, 30000)
        read, write = os.pipe()
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write), "-screen", "0", screen,
                                   "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        os.close(write)
        # The server writes its number once it takes connections; it ends without a word when
        # another server has the number.
        answer = b""
        while not answer.endswith(b"\n"):
            part = os.read(read, 16)
            if not part:
                break
            answer += part
        os.close(read)
        if answer.strip() == str(number).encode():
            return ":%d" % number, server
        server.wait()
    raise RuntimeError("no virtual display could be started")


def stop(server):
    server.terminate()
    server.wait()


def main(command):
    display, server = start()
    try:
        return subprocess.call(command, env=dict(os.environ, DISPLAY=display))
    finally:
        stop(server)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: virtual_display.py <command> [args...]")
    sys.exit(main(sys.argv[1:]))
