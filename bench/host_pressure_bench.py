#!/usr/bin/env python3
"""The host under a hostile player for a while: the player uploads, again and again, a quarter-
megabyte portrait that claims 8000x8000 pixels, asks for a module whose db part holds four
million empty elements in 16 KB (installed on the host and loaded at its start), and sends a
megabyte of unfinished formatted text to a new node of its character each round; when the
host lets it go it logs in again. Meanwhile a second player measures the round trip of a chat
line every half second, and the host's resident memory is sampled every second.

Run under a display after ./scripts/bench (or any build with app/Quorvik):
    xvfb-run -a python3 bench/host_pressure_bench.py build/bench [seconds]
"""
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from hostile_peer import (Peer, flood_module, frame, identity_request, png, portrait_chunks,  # noqa: E402
                          prepared_host, resident_kb, texts)

FLOOD_ELEMENTS = 4000000


def log_in(port, name, login=b"hostile"):
    """A logged-in, ready player (with that login value), or None when the host refused it for now."""
    peer = Peer(port, name, login=login)
    code, payload = peer.next(30)
    if code != b"CONNR" or payload[:3] != b"\x02\x02\x00":
        peer.close()
        return None
    peer.send(frame(b"CON2Q"))
    return peer


def own_character(peer, ident):
    """Takes (or first makes) the player's character; its id, or None."""
    peer.send(identity_request(ident, "charsheet"))
    frames = peer.until(b"IDENR", 30)
    if not frames or frames[-1][1][:4] != b"\0\0\0\0":
        return None
    return frames[-1][1][4:].split(b"\0")[1].decode()


class Attacker(threading.Thread):
    def __init__(self, port, seconds):
        super().__init__(daemon=True)
        self.port, self.seconds = port, seconds
        self.rounds = self.logins = 0
        self.portrait = portrait_chunks(png(8000, 8000))
        piece = b"<p>" + b"y" * 3990 + b"</p>"
        self.piece = piece

    def text(self, ident, node):
        path = "charsheet.%s.t%d" % (ident, node)
        return frame(b"DATAR", texts(path) + b"\x04" + texts("") + b"\0" + self.piece + b"\0") * 250

    def run(self):
        end = time.time() + self.seconds
        ident, peer = "", None
        while time.time() < end:
            if peer is None or peer.closed:
                if peer:
                    peer.close()
                peer = log_in(self.port, "mallory")
                if peer is None:
                    time.sleep(0.2)
                    continue
                self.logins += 1
                ident = own_character(peer, ident) or ident
            self.rounds += 1
            peer.send(self.portrait)
            peer.send(frame(b"MODAQ", texts("Flood")))
            peer.send(self.text(ident, self.rounds))
            # Read what comes back, so that the host never waits for this player to read.
            while peer.next(0.05)[0] is not None:
                pass
        if peer:
            peer.close()


def main():
    binary_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    folder = tempfile.mkdtemp(prefix="qvpressure-")
    try:
        archive = flood_module(folder, FLOOD_ELEMENTS)
        host = prepared_host([(archive, "Flood")], binary_dir)
        host.start("-l1")
        if not host.wait_for(host.running_ui, 120):
            raise RuntimeError("the host did not start: " + host.output())
        bob = log_in(host.port, "bob")
        time.sleep(2)
        baseline = resident_kb(host.process.pid)
        attacker = Attacker(host.port, seconds)
        memory, trips, lost = [], [], 0
        attacker.start()
        next_sample = time.time()
        while attacker.is_alive():
            began = time.time()
            if bob.chat("ping", 10) is None:
                lost += 1
            else:
                trips.append(time.time() - began)
            if time.time() >= next_sample:
                memory.append(resident_kb(host.process.pid))
                next_sample += 1
            time.sleep(max(0.0, 0.5 - (time.time() - began)))
        attacker.join()
        time.sleep(2)
        after = resident_kb(host.process.pid)
        alive = host.process.poll() is None
        bob.close()
        status = host.terminate()
        trips.sort()
        print("host under a hostile player for %d s (%d rounds, %d logins; module of %d elements, %d bytes)" %
              (seconds, attacker.rounds, attacker.logins, FLOOD_ELEMENTS, os.path.getsize(archive)))
        print("resident memory: %.0f MB before, %.0f MB at most, %.0f MB after" %
              (baseline / 1024, max(memory + [baseline]) / 1024, after / 1024))
        if trips:
            print("second player's chat round trip: median %.0f ms, 95th percentile %.0f ms, worst %.0f ms "
                  "(%d trips, %d lost)" % (statistics.median(trips) * 1000, trips[int(len(trips) * 0.95)] * 1000,
                                           trips[-1] * 1000, len(trips), lost))
        print("host still running at the end: %s; exit status %s" % (alive, status))
        print("refused lines in the host's log: %d" % sum(
            1 for line in open(os.path.join(host.data, "console.log"), encoding="latin-1") if "Warning" in line))
        host.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
