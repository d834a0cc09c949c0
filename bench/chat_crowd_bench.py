#!/usr/bin/env python3
"""What a crowd's chat costs the real host, and what the people at the table see of their own
lines meanwhile: peers log in as the player's program does, each from a loopback address of its
own, and say lines at their address's least share (a person's pace: 384 bytes a second, a line's
payload and 256 bytes counted); "bob", on an address of his own, says a line every 5 s; four
people behind one address ("four0".."four3") each say a line of a hundred characters and roll a
die every 2 s. For each of their lines: relayed within a second, relayed later, named in a host
line within a second (told at once), named later, or counted in a host line ("and N more lines
not relayed"). Then the host's processor time (the process, and its main thread), what each
player downloads a second, and how fast the chat log grows.

Honest evenings: 8 players on 8 addresses, or 16 behind one address, each saying lines of 20 to
200 characters every 4 to 8 seconds and rolling after every second line, one pasting a page
once: every line relayed within a second, nothing refused.

Phases (crowd250x100, crowd250x1000, crowd500x100, crowd500x1000, honest8, honest16; all by
default), each for the seconds given (180 by default):
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/chat_crowd_bench.py build/release \\
        [--seconds N] [phase ...]
"""
import os
import random
import re
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from refusal_answers_bench import HOST_LINE, Swarm, address, log_in, started  # noqa: E402
from dice_frames_bench import cpu_seconds  # noqa: E402
from hostile_peer import frame, texts  # noqa: E402
from quorvik_run import QuorvikRun, console  # noqa: E402

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
# A person's pace, as the host counts a line: its payload and 256 bytes.
PERSON_BYTES_PER_SECOND = 384
LINE_BYTES = 256
SOON = 1.0
COUNTED = re.compile(rb"\(and (\d+) more [a-z ]+\)")


def roll(name, text):
    """A roll as the player's program sends it: its text and a die box of one d6 that came up 3."""
    return texts(name, "chatfont", text) + b"\x01d6=3:0\0\0"


def line(name, text):
    return texts(name, "chatfont", text) + b"\0\0"


class Person(threading.Thread):
    """A player saying its lines (and rolls) on a schedule (pace gives the n-th turn's lines,
    period the seconds to the next) and reading everything that comes, with what became of each
    of its lines."""

    def __init__(self, peer, name, seconds, pace, period, paste_at=None):
        super().__init__(daemon=True)
        self.peer, self.name, self.seconds, self.pace, self.period = peer, name, seconds, pace, period
        self.paste_at = paste_at
        self.said = {}  # payload -> (sent at, its text as a host line quotes it)
        self.relayed, self.named = {}, {}  # payload -> seconds after it was sent
        self.counted = self.received = 0
        self.host_lines = []

    def send(self, payload, text):
        quoted = text if len(text) <= 40 else text[:40] + "..."
        self.said[payload] = (time.time(), b'"' + quoted.encode("latin-1") + b'"')
        self.peer.send(frame(b"CHATQ", payload))

    def read(self, code, got):
        self.received += len(got) + 9
        if code != b"CHATR":
            return
        if got in self.said:
            self.relayed.setdefault(got, time.time() - self.said[got][0])
        elif got.startswith(HOST_LINE):
            told = got.split(b"\0")[2]
            self.host_lines.append(told)
            for payload, (at, quoted) in self.said.items():
                if quoted in told and payload not in self.named:
                    self.named[payload] = time.time() - at
                    break
            found = COUNTED.search(told)
            self.counted += int(found.group(1)) if found else 0

    def run(self):
        began = time.time()
        end = began + self.seconds
        due, n = began + random.uniform(0, 2), 0
        # What the host relays late, and the lines it tells once its lines to a player allow one
        # again (one every ten seconds after the first few), still come in the seconds after.
        while time.time() < end + 12:
            if due is not None and time.time() >= due:
                if time.time() >= end:
                    due = None
                else:
                    for payload, text in self.pace(self.name, n):
                        self.send(payload, text)
                    if n == self.paste_at:
                        text = "%s pastes %s" % (self.name, "p" * 4000)
                        self.send(line(self.name, text), text)
                    n += 1
                    due += self.period()
            code, got = self.peer.next(0.02)
            while code is not None:
                self.read(code, got)
                code, got = self.peer.next(0.0)

    def report(self):
        said = len(self.said)
        soon = sum(1 for d in self.relayed.values() if d <= SOON)
        told_soon = sum(1 for p, d in self.named.items() if d <= SOON and p not in self.relayed)
        told_later = sum(1 for p, d in self.named.items() if d > SOON and p not in self.relayed)
        worst = max(self.relayed.values()) if self.relayed else 0
        return ("%s: %d said, %d relayed within 1 s, %d later (worst %.2f s), %d told at once, %d told later, "
                "%d counted in a later line, %d neither" %
                (self.name, said, soon, len(self.relayed) - soon, worst, told_soon, told_later, self.counted,
                 said - len(self.relayed) - told_soon - told_later - self.counted))


def bob_pace(name, n):
    text = "%s says %d %s" % (name, n, "b" * 88)
    return [(line(name, text), text)]


def person_pace(name, n):
    text = "%s says %d %s" % (name, n, "f" * 84)
    said = "%s rolls %d" % (name, n)
    return [(line(name, text), text), (roll(name, said), said)]


def honest_pace(name, n):
    text = "%s says %d %s" % (name, n, "h" * random.randint(20, 200))
    lines = [(line(name, text), text)]
    if n % 2:
        said = "%s rolls %d" % (name, n)
        lines.append((roll(name, said), said))
    return lines


def joined(port, name, source):
    peer, _ = log_in(port, name, source)
    if peer is None:
        raise RuntimeError("%s could not log in" % name)
    return peer


def drained(peers):
    for peer in peers:
        while peer.next(0.01)[0] is not None:
            pass
        peer.seen = []


def host_figures(host, work):
    """Runs work (while the players speak); the host's processor time a second (the process, its
    main thread) meanwhile, the chat log's growth in bytes a second, and the seconds it took."""
    pid = host.process.pid
    log = host.campaign_file("chatlog.html")
    size = os.path.getsize(log) if os.path.exists(log) else 0
    cpu, main, began = cpu_seconds(pid), cpu_seconds(pid, pid), time.time()
    work()
    took = time.time() - began
    grown = (os.path.getsize(log) if os.path.exists(log) else 0) - size
    return (cpu_seconds(pid) - cpu) / took, (cpu_seconds(pid, pid) - main) / took, grown / took, took


def phase_crowd(addresses, length, seconds):
    host = QuorvikRun(BINARY_DIR)
    try:
        started(host)
        crowd = [joined(host.port, "c%d" % a, address(a)) for a in range(addresses)]
        bob = joined(host.port, "bob", "127.0.0.2")
        four = [joined(host.port, "four%d" % n, "127.0.0.4") for n in range(4)]
        drained(crowd + [bob] + four)
        payload = line("c", "c says " + "x" * (length - 7))
        period = (len(payload) + LINE_BYTES) / PERSON_BYTES_PER_SECOND
        swarm = Swarm(crowd, lambda n: frame(b"CHATQ", payload), period, seconds)
        people = [Person(bob, "bob", seconds, bob_pace, lambda: 5.0)]
        people += [Person(peer, "four%d" % n, seconds, person_pace, lambda: 2.0) for n, peer in enumerate(four)]

        def work():
            swarm.start()
            for person in people:
                person.start()
            swarm.join()

        cpu, main, log, took = host_figures(host, work)
        for person in people:
            person.join()
        players = len(crowd) + 5
        download = (swarm.relayed + swarm.answers) / max(1, len(crowd)) / took
        print("crowd: %d addresses, lines of %d characters every %.2f s, %.0f s; %d players logged in" %
              (addresses, length, period, took, players), flush=True)
        print("  host processor %.1f %% of a core (main thread %.1f %%); each crowd player downloads %.1f KB/s "
              "(bob %.1f KB/s); what the host relays, bytes x players: %.2f MB/s; chat log +%.1f KB/s "
              "(%.0f MiB an hour); crowd peers let go: %d" %
              (100 * cpu, 100 * main, download / 1000,
               people[0].received / took / 1000,
               download * players / 1e6, log / 1000, log * 3600 / 2**20, swarm.closed), flush=True)
        for person in people:
            print("  " + person.report(), flush=True)
        print("  the first host line to four0: %s" %
              (people[1].host_lines[0].decode("latin-1") if people[1].host_lines else "-"), flush=True)
    finally:
        host.terminate()
        host.close()


def phase_honest(players, seconds, one_address):
    host = QuorvikRun(BINARY_DIR)
    try:
        started(host)
        peers = [joined(host.port, "p%d" % n, "127.0.0.5" if one_address else "127.0.1.%d" % (n + 1))
                 for n in range(players)]
        drained(peers)
        people = [Person(peer, "p%d" % n, seconds, honest_pace, lambda: random.uniform(4, 8),
                         paste_at=5 if n == 0 else None) for n, peer in enumerate(peers)]

        def work():
            for person in people:
                person.start()
            time.sleep(seconds)

        cpu, main, log, took = host_figures(host, work)
        for person in people:
            person.join()
        said = sum(len(p.said) for p in people)
        soon = sum(sum(1 for d in p.relayed.values() if d <= SOON) for p in people)
        worst = max(max(p.relayed.values(), default=0) for p in people)
        told = sum(len(p.host_lines) for p in people)
        refused = console(host).count("Refused a chat line")
        print("honest evening: %d players %s, %.0f s: %d lines and rolls said, %d relayed within 1 s (worst %.2f s), "
              "%d host lines to them, %d refusals in the host's console; host processor %.1f %% of a core "
              "(main thread %.1f %%), chat log +%.1f KB/s" %
              (players, "behind one address" if one_address else "on their own addresses", took, said, soon, worst,
               told, refused, 100 * cpu, 100 * main, log / 1000), flush=True)
    finally:
        host.terminate()
        host.close()


def main():
    args = sys.argv[2:]
    seconds = 180
    if "--seconds" in args:
        at = args.index("--seconds")
        seconds = int(args[at + 1])
        del args[at:at + 2]
    phases = args or ["crowd250x100", "crowd250x1000", "crowd500x100", "crowd500x1000", "honest8", "honest16"]
    for name in phases:
        crowd = re.fullmatch(r"crowd(\d+)x(\d+)", name)
        if crowd:
            phase_crowd(int(crowd.group(1)), int(crowd.group(2)), seconds)
        elif name == "honest8":
            phase_honest(8, seconds, False)
        elif name == "honest16":
            phase_honest(16, seconds, True)


if __name__ == "__main__":
    main()
