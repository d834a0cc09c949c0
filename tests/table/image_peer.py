"""What the image tests with real peer processes share: a data folder per process under one
temporary root, the host and players started, and the state of a map as a peer reports it."""
import os
import re
import sys
import tempfile
import time

from netproc import Proc, answer, check


def data_folders(prefix):
    """A new temporary root, and a function giving a folder under it by name (made when asked)."""
    root = tempfile.mkdtemp(prefix=prefix)

    def folder(name):
        path = os.path.join(root, name)
        os.makedirs(path, exist_ok=True)
        return path
    return root, folder


def map_digest(proc, path):
    """The peer's digest of the map's layers, as a dict ({} when it did not answer)."""
    line = answer(proc, "digest " + path, "DIGEST " + path)
    return dict(part.split("=", 1) for part in line.split()[2:]) if line else {}


def eventually(probe, predicate, seconds=120):
    """What probe() gives once predicate holds for it (or the last one seen)."""
    end = time.monotonic() + seconds
    seen = probe()
    while not predicate(seen) and time.monotonic() < end:
        time.sleep(0.1)
        seen = probe()
    return seen


def start_host(binary, folder, campaign="Maps"):
    """A host of the campaign and its port; ends the test script when it does not start."""
    host = Proc(binary, "host", "--data", folder("host"), "--campaign", campaign)
    line = host.wait_line(lambda l: l.startswith("PORT "), timeout=60)
    if not line:
        print("host did not start:", "".join(host.err))
        sys.exit(1)
    return host, int(line.split()[1])


def player(binary, folder, name, port):
    """A player logged in to the host on the port, ready."""
    proc = Proc(binary, "player", "--data", folder(name), "--port", str(port), "--name", name)
    check(proc.wait_line(lambda l: l == "READY " + name, timeout=120) is not None, f"{name} joined")
    return proc


def command(proc, line):
    """A token or pointer command of the peer, run on the image value."""
    words = line.split()
    answer(proc, "map " + line, f"DONE {words[0]} {words[1]}")


def dump(proc, path):
    """The peer's state of the map in one line, or "" when it did not answer."""
    proc.tell(f"map dump {path}")
    line = proc.wait_line(lambda l: l.startswith(f"DUMP {path} ") or l.startswith("UNKNOWN map dump"), timeout=30)
    return line[len(f"DUMP {path} "):] if line and line.startswith("DUMP") else ""


def without_colours(state):
    """The map's state without the owners' colours, which come with the identities."""
    return re.sub(r" colour\{[^}]*\}", "", state or "")
