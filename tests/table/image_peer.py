"""What the image tests with real peer processes share: a data folder per process under one
temporary root, and the state of a map as a peer reports it."""
import os
import tempfile
import time

from netproc import answer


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
