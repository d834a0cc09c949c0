#!/usr/bin/env python3
"""Sixteen names each send one formatted text of about a megabyte of one shape of markup to a
record of their own, all at once, shape after shape: plain paragraphs first, then what the
parser might spend more than its bytes on (attributes, references, comments, processing
instructions, long names, CDATA sections, empty and unknown elements, declarations, document
types, white space, nesting). Meanwhile bob, from an address of his own, sends a chat line every
50 ms and times its round trip, and carl, from another, asks for a small record of his every
5 ms: his longest wait is how long the host's thread was held at once. For each shape: the texts
the host took and refused, the host's processor time per byte received beside plain paragraphs',
bob's trips and the longest hold. Between shapes each name sends a short text, so that every
shape starts with the names' records empty.

Run under a display after ./scripts/bench (or any build with app/Quorvik):
    xvfb-run -a python3 bench/markup_shapes_bench.py build/bench [addresses] [shape ...]
addresses: how many addresses the sixteen names come from (16: one each; 1: all from one).
"""
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from host_pressure_bench import log_in  # noqa: E402
from refusal_answers_bench import processor_seconds  # noqa: E402
from hostile_peer import Peer, frame, texts  # noqa: E402
from text_refusal_bench import join_all, pieces, started  # noqa: E402

NAMES = 16
MB = 1 << 20


def filled(piece, before="", after="", size=MB):
    """before, the piece again and again (numbered where it holds {n}), after: about size bytes."""
    parts, length, n = [before], len(before) + len(after), 0
    while length < size:
        part = piece.replace("{n}", str(n)) if "{n}" in piece else piece
        parts.append(part)
        length += len(part)
        n += 1
    return ("".join(parts) + after).encode("latin-1")


SHAPES = {
    "paragraphs": lambda: filled("<p>" + ("The road goes ever on and on, down from the door where it began. " * 2)
                                 [:95] + "</p>\n"),
    "attributes": lambda: filled(' a{n}=""', "<p", "/>"),
    "attribute pairs": lambda: filled('<p a="{n}" b="x">w</p>'),
    "entities": lambda: filled("&amp;&lt;&gt;&quot;&apos;", "<p>", "</p>"),
    "references": lambda: filled("&#65;&#x42;&#233;", "<p>", "</p>"),
    "long reference": lambda: filled("0", "<p>&#x", "41;</p>"),
    "comments": lambda: filled("<!-- c -->", "<p>", "</p>"),
    "one comment": lambda: filled("c", "<p><!--", "--></p>"),
    "instructions": lambda: filled("<?pi x?>", "<p>", "</p>"),
    "one instruction": lambda: filled("c", "<p><?pi ", "?></p>"),
    "long name": lambda: filled("a", "<p><a", "/></p>"),
    "long names": lambda: filled("<" + "a" * 1000 + "/>", "<p>", "</p>"),
    "long attribute name": lambda: filled("a", "<p ", '=""/>'),
    "cdata": lambda: filled("<![CDATA[x]]>", "<p>", "</p>"),
    "one cdata": lambda: filled("c", "<p><![CDATA[", "]]></p>"),
    "empty elements": lambda: filled("<b/>", "<p>", "</p>"),
    "unknown elements": lambda: filled("<x>y</x>", "<p>", "</p>"),
    "declarations": lambda: filled('<?xml version="1.0"?>', "<p>", "</p>"),
    "document types": lambda: filled("<!DOCTYPE x>", "<p>", "</p>"),
    "white space": lambda: filled(" ", "<p>a", "b</p>"),
    "nesting": lambda: filled("<b>", "<p>"),
}


class Pinger(threading.Thread):
    """bob's chat round trips, a line every 50 ms, until stopped."""

    def __init__(self, bob):
        super().__init__(daemon=True)
        self.bob, self.trips, self.lost, self.stop = bob, [], 0, False

    def run(self):
        while not self.stop:
            began = time.time()
            if self.bob.chat("ping", 10) is None:
                self.lost += 1
            else:
                self.trips.append(time.time() - began)
            time.sleep(max(0.0, 0.05 - (time.time() - began)))


class Prober(threading.Thread):
    """carl asks for a small record of his own every 5 ms and times the answer: the longest
    answer is how long the host's thread was held at once, give or take those 5 ms."""

    def __init__(self, carl):
        super().__init__(daemon=True)
        self.carl, self.trips, self.stop = carl, [], False
        self.path = b"charsheet.carl.probe"
        carl.send(frame(b"DATAR", texts(self.path) + b"\x02" + texts("", "probe")))

    def run(self):
        ask = frame(b"DATAQ", texts(self.path))
        while not self.stop:
            began = time.time()
            self.carl.send(ask)
            while True:
                code, payload = self.carl.next(10)
                if code is None or (code == b"DATAR" and payload.startswith(texts(self.path))):
                    break
            if code is not None:
                self.trips.append(time.time() - began)
            time.sleep(max(0.0, 0.005 - (time.time() - began)))


def owned_texts(peers, path, seconds=60):
    """Each peer's text at its path, as the host has it now (None where it has none): asked of
    all at once (DATAQ), the answers read past bob's lines. What the host sent before (its text
    back after a refusal) is read first."""
    for peer in peers:
        end = time.time() + 0.3
        while time.time() < end:
            peer.next(max(0.01, end - time.time()))
        peer.send(frame(b"DATAQ", texts(path(peer))))
    found = []
    for peer in peers:
        head, text, end = texts(path(peer)) + b"\x04", None, time.time() + seconds
        while time.time() < end:
            code, payload = peer.next(max(0.1, end - time.time()))
            if code is None:
                break
            if code != b"DATAR" or not payload.startswith(head):
                continue
            rest = payload[len(head):]
            rest = rest[rest.index(b"\0") + 1:]
            if not rest:
                text = b""
                break
            text = (text or b"") + rest[1:].rstrip(b"\0")
            if rest[0] == 1:
                break
        found.append(text)
    return found


def busy(host, idle_rate, seconds=300):
    """The host's processor seconds from now until it is back to its idle pace (bob's lines
    drawn), less that pace, and the seconds it took."""
    began = time.time()
    start = last = processor_seconds(host.process.pid)
    quiet = 0
    while time.time() < began + seconds and quiet < 2:
        time.sleep(0.5)
        now = processor_seconds(host.process.pid)
        quiet = quiet + 1 if now - last <= idle_rate * 0.5 + 0.02 else 0
        if os.environ.get("QV_BENCH_TRACE"):
            print("  %.1f s: %.2f s of processor time in the last half second" % (time.time() - began, now - last))
        last = now
    elapsed = time.time() - began - quiet * 0.5
    return max(0.0, last - start - idle_rate * elapsed), elapsed


def main():
    binary_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    addresses = int(sys.argv[2]) if len(sys.argv) > 2 else NAMES
    wanted = sys.argv[3:] or list(SHAPES)
    names = {}
    for n in range(NAMES):
        names.setdefault("127.0.5.%d" % (n % addresses + 1), []).append("m%d" % n)
    everyone = [n for group in names.values() for n in group]
    host = started(binary_dir, everyone + ["carl"], [])
    try:
        bob = log_in(host.port, "bob")
        carl = Peer(host.port, "carl", "127.0.6.1")
        carl.next(60)
        carl.send(frame(b"CON2Q"))
        peers = [p for group in join_all(host.port, names).values() for p in group]
        path = lambda peer: "charsheet.%s.text" % peer.name  # noqa: E731
        for peer in peers:
            peer.send(pieces(path(peer), b"<p>-</p>"))
        time.sleep(3)
        pinger = Pinger(bob)
        pinger.start()
        prober = Prober(carl)
        prober.start()
        before, began = processor_seconds(host.process.pid), time.time()
        time.sleep(5)
        idle_rate = (processor_seconds(host.process.pid) - before) / (time.time() - began)
        print("%d names from %d addresses; bob times a chat line every 50 ms (the host idles at %.0f %% of a "
              "core meanwhile)" % (len(peers), addresses, idle_rate * 100))
        print("%-20s %9s %6s %8s %11s %8s %10s %10s %10s" % ("shape", "bytes", "taken", "refused", "host us/KB",
                                                            "x paras", "bob median", "bob worst", "held"))
        baseline = None
        for shape in ["paragraphs"] + [s for s in wanted if s != "paragraphs"]:
            text = SHAPES[shape]()
            trips_before, probes_before = len(pinger.trips), len(prober.trips)
            for peer in peers:
                peer.send(pieces(path(peer), text))
            used, _ = busy(host, idle_rate)
            trips = sorted(pinger.trips[trips_before:])
            held = max(prober.trips[probes_before:] or [-1])
            kept = owned_texts(peers, path)
            taken = sum(1 for t in kept if t is not None and not t.startswith(b"<p>- </p>"))
            per_kb = used / (len(text) * len(peers) / 1024) * 1e6
            if baseline is None:
                baseline = per_kb
            print("%-20s %9d %6d %8d %11.1f %8.2f %7.0f ms %7.0f ms %7.0f ms" %
                  (shape, len(text), taken, len(peers) - taken, per_kb, per_kb / baseline,
                   statistics.median(trips) * 1000 if trips else -1, trips[-1] * 1000 if trips else -1,
                   held * 1000), flush=True)
            # Every record back to a short text before the next shape.
            for peer in peers:
                peer.send(pieces(path(peer), b"<p>-</p>"))
            busy(host, idle_rate)
        pinger.stop = prober.stop = True
        print("bob's lines lost: %d; host still running: %s" % (pinger.lost, host.process.poll() is None))
        with open(os.path.join(host.data, "console.log"), encoding="latin-1") as f:
            held_back = [line for line in f if "of the host's time" in line]
        print("people the host held back: %d%s" % (len(held_back), "; the first: " + held_back[0].strip()
                                                   if held_back else ""))
        if os.environ.get("QV_BENCH_OUTPUT"):
            print(host.output()[-6000:])
        if os.environ.get("QV_BENCH_CONSOLE"):
            with open(os.path.join(host.data, "console.log"), encoding="latin-1") as f:
                print(f.read()[-8000:])
    finally:
        host.terminate()
        host.refused = []
        host.close()


if __name__ == "__main__":
    main()
