#!/usr/bin/env python3
"""A player far away over a real link: the player's program runs in a network namespace of its
own whose one way out is a point-to-point link to the bench's namespace, and every packet on it
is held `delay` seconds each way by a relay between the link's two TUN devices. The host's
system then measures that round trip on the player's connection, as it would over the internet
(a proxy on the host's machine would hide it). Needs root (or CAP_NET_ADMIN) and /dev/net/tun;
the bench first moves into a network namespace of its own (own_namespace()), so that nothing of
the machine's own network changes.
"""
import ctypes
import fcntl
import heapq
import os
import select
import struct
import subprocess
import sys
import tempfile
import threading
import time

CLONE_NEWNET = 0x40000000
TUNSETIFF = 0x400454CA
IFF_TUN, IFF_NO_PI = 0x0001, 0x1000
# The bench's end of the link and the player's.
HOST_ADDRESS, PLAYER_ADDRESS = "10.77.0.1", "10.77.0.2"


def own_namespace():
    """Runs the bench again in a network namespace of its own (loopback up), once."""
    if os.environ.get("QV_BENCH_OWN_NETNS") == "1":
        return
    os.environ["QV_BENCH_OWN_NETNS"] = "1"
    os.execvp("unshare", ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable] +
              sys.argv)


def tun(name):
    """A TUN device of that name in the calling thread's network namespace, and its descriptor."""
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def ip(*args, pid=None):
    subprocess.run((["nsenter", "-t", str(pid), "-n"] if pid else []) + ["ip"] + list(args), check=True)


class FarLink:
    """The player's namespace (held by a sleeping process), the link and its relay."""

    def __init__(self, delay):
        self.delay, self.stop = delay, False
        self.holder = subprocess.Popen(["unshare", "-n", "sleep", "infinity"])
        ns = f"/proc/{self.holder.pid}/ns/net"
        while not os.path.exists(ns) or os.readlink(ns) == os.readlink("/proc/self/ns/net"):
            time.sleep(0.01)
        ip("link", "set", "lo", "up", pid=self.holder.pid)
        self.near = tun("qvnear")
        self.far = self.in_namespace(ns, lambda: tun("qvfar"))
        ip("addr", "add", HOST_ADDRESS, "peer", PLAYER_ADDRESS, "dev", "qvnear")
        ip("link", "set", "qvnear", "up")
        ip("addr", "add", PLAYER_ADDRESS, "peer", HOST_ADDRESS, "dev", "qvfar", pid=self.holder.pid)
        ip("link", "set", "qvfar", "up", pid=self.holder.pid)
        for source, sink in ((self.near, self.far), (self.far, self.near)):
            self.relay(source, sink)

    @staticmethod
    def in_namespace(path, make):
        """make() run in a thread that joined the network namespace at path."""
        out = []

        def run():
            libc = ctypes.CDLL(None, use_errno=True)
            fd = os.open(path, os.O_RDONLY)
            if libc.setns(fd, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns")
            out.append(make())
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
        return out[0]

    def relay(self, source, sink):
        """Every packet read from source is written to sink `delay` seconds later, in order."""
        due, ready = [], threading.Condition()

        def read():
            n = 0
            while not self.stop:
                if not select.select([source], [], [], 0.2)[0]:
                    continue
                packet = os.read(source, 65536)
                with ready:
                    heapq.heappush(due, (time.time() + self.delay, n, packet))
                    n += 1
                    ready.notify()

        def write():
            while not self.stop:
                with ready:
                    while not due and not self.stop:
                        ready.wait(0.2)
                    if not due:
                        continue
                    at, _, packet = due[0]
                    if at > time.time():
                        ready.wait(at - time.time())
                        continue
                    heapq.heappop(due)
                try:
                    os.write(sink, packet)
                except OSError:
                    pass
        threading.Thread(target=read, daemon=True).start()
        threading.Thread(target=write, daemon=True).start()

    def wrapped(self, binary):
        """A program file that runs the binary in the player's namespace."""
        fd, path = tempfile.mkstemp(prefix="qvfar-")
        with os.fdopen(fd, "w") as f:
            f.write('#!/bin/sh\nexec nsenter -t %d -n "%s" "$@"\n' % (self.holder.pid, binary))
        os.chmod(path, 0o755)
        self.wrappers = getattr(self, "wrappers", []) + [path]
        return path

    def close(self):
        self.stop = True
        self.holder.kill()
        self.holder.wait()
        for path in getattr(self, "wrappers", []):
            os.remove(path)
