#!/usr/bin/env python3
"""The host against players who send formatted-text pieces it refuses or keeps waiting, with the
peers and the measures of host_pressure_bench.py (a second player, bob, times a chat line every
half second; the host's processor time is read from /proc):

  held        names from several addresses send the last piece of a text they hold but do not
              own (the game master's megabyte of lore) many times a second; bob's chat and the
              host's processor time while they do.
  unfinished  names from sixteen addresses fill what all players may leave unfinished, then keep
              their texts waiting with an empty piece every 20 seconds; alice, from an address of
              her own, sends her 12 KB story every two seconds: how long until it is taken, and
              what she is told meanwhile.
  story       alice sends a 900 KB story of 100-character paragraphs to her own record: taken or
              not, and how long it took.
  compact     alice's story of 1,047,863 bytes of compact paragraphs, then the host's form of it with
              a word changed: each taken or not.
  odd         sixteen names of sixteen addresses send 1 MiB texts of one piece of markup ("<x/>", or
              the one given) back to back; bob's chat and the host's processor time meanwhile.
  own         alice's own story of a megabyte is on the host and her records hold all the host
              takes of her; she plays the player's own program and sends a longer story three
              times, each refused at that allowance:
              how long until the host's copy of her story is back each time (the host's
              announcement puts back the text her program was sent at login, or the whole text
              comes), and what she reads.

Run under a display after a release build (./scripts/bench, or scripts/run's build/release):
    xvfb-run -a python3 bench/text_refusal_bench.py build/release held [addresses] [seconds] [per second] [bytes]
    xvfb-run -a python3 bench/text_refusal_bench.py build/release unfinished
    xvfb-run -a python3 bench/text_refusal_bench.py build/release story
    xvfb-run -a python3 bench/text_refusal_bench.py build/release own
    xvfb-run -a python3 bench/text_refusal_bench.py build/release compact
    xvfb-run -a python3 bench/text_refusal_bench.py build/release odd ["<x/>"] [seconds]
"""
import os
import selectors
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from host_pressure_bench import log_in  # noqa: E402
from refusal_answers_bench import processor_seconds  # noqa: E402
from hostile_peer import PROGRAM_LOGIN, Peer, frame, texts  # noqa: E402
from lore_racers import text_piece  # noqa: E402
from quorvik_run import STARTUP, QuorvikRun  # noqa: E402

NAMES_PER_ADDRESS = 16
CHUNK = 4000
MIB = 1 << 20
# Texts of a mebibyte each per address (what a text counts besides its bytes included): the
# first four hold all players' share, the others their even share of it, up to the hard ceiling.
UNFINISHED_PLAN = [8, 8, 8, 8, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2]
KEEP_ALIVE_SECONDS = 20


def piece(path, text, final):
    return frame(b"DATAR", texts(path) + b"\x04" + texts("") + (b"\x01" if final else b"\x00") + text + b"\0")


def pieces(path, text):
    """A whole text as a player's program sends it, in pieces of 4000 characters."""
    return b"".join(piece(path, text[n:n + CHUNK], n + CHUNK >= len(text)) for n in range(0, len(text), CHUNK))


def campaign(host, owners, holders, lore_bytes):
    """db.xml: a record for each owner, the game master's lore of that many bytes held by the holders."""
    records = "".join('\t\t<%s>\r\n\t\t\t<holder name="%s" owner="true" />\r\n\t\t</%s>\r\n' % (n, n, n)
                      for n in owners)
    held = "".join('\t\t<holder name="%s" />\r\n' % n for n in holders)
    paragraph = "\t\t\t<p>" + "Old lore of the vale. " * 180 + "</p>\r\n"
    lore = paragraph * (lore_bytes // len(paragraph)) if lore_bytes >= len(paragraph) else \
        "\t\t\t<p>" + "l" * max(1, lore_bytes - 9) + "</p>\r\n"
    with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
                '\t<charsheet>\r\n' + records + '\t</charsheet>\r\n'
                '\t<lore>\r\n' + held + '\t\t<text type="formattedtext">\r\n' + lore + '\t\t</text>\r\n'
                '\t</lore>\r\n</root>\r\n')


def started(binary_dir, owners, holders, lore_bytes=0):
    host = QuorvikRun(binary_dir)
    campaign(host, owners, holders, lore_bytes)
    host.start("-l1")
    if not host.wait_for(host.running_ui, STARTUP):
        raise RuntimeError("the host did not start: " + host.output())
    return host


def join_all(port, names_by_address):
    """The logged-in peers, by address; a name the host did not take is left out."""
    peers = {}
    for address, names in names_by_address.items():
        for name in names:
            peer = Peer(port, name, address)
            code, payload = peer.next(60)
            if code != b"CONNR" or payload[:3] != b"\x02\x02\x00":
                print("%s from %s was not taken: %r" % (name, address, code), file=sys.stderr)
                peer.close()
                continue
            peer.send(frame(b"CON2Q"))
            peers.setdefault(address, []).append(peer)
    return peers


class Drain(threading.Thread):
    """Reads whatever the host sends the peers, so that it never waits for them to read; counts it."""

    def __init__(self, peers):
        super().__init__(daemon=True)
        self.peers, self.bytes, self.stop = peers, 0, False

    def run(self):
        selector = selectors.DefaultSelector()
        for peer in self.peers:
            selector.register(peer.sock, selectors.EVENT_READ)
        while not self.stop:
            for key, _ in selector.select(0.2):
                try:
                    data = key.fileobj.recv(1 << 20)
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(key.fileobj)
                self.bytes += len(data)


def chat_trips(bob, until):
    """bob's chat round trips every half second until the condition holds."""
    trips, lost = [], 0
    while not until():
        began = time.time()
        if bob.chat("ping", 10) is None:
            lost += 1
        else:
            trips.append(time.time() - began)
        time.sleep(max(0.0, 0.5 - (time.time() - began)))
    return sorted(trips), lost


def beside_chat(host, bob, attacker):
    """Runs the attacker while bob times his chat: his trips, those lost, the seconds it took and
    the host's processor seconds meanwhile."""
    before = processor_seconds(host.process.pid)
    began = time.time()
    attacker.start()
    trips, lost = chat_trips(bob, lambda: not attacker.is_alive())
    return trips, lost, time.time() - began, processor_seconds(host.process.pid) - before


def print_trips(trips, lost):
    if trips:
        print("bob's chat round trip: median %.0f ms, 95th percentile %.0f ms, worst %.0f ms (%d trips, %d lost)" %
              (statistics.median(trips) * 1000, trips[int(len(trips) * 0.95)] * 1000, trips[-1] * 1000,
               len(trips), lost))


def held(binary_dir, addresses, seconds, per_second, lore_bytes):
    names = {"127.0.1.%d" % (a + 1): ["n%d_%d" % (a, k) for k in range(NAMES_PER_ADDRESS)] for a in range(addresses)}
    everyone = [n for group in names.values() for n in group]
    host = started(binary_dir, [], everyone + ["bob"], lore_bytes)
    try:
        bob = log_in(host.port, "bob")
        peers = [p for group in join_all(host.port, names).values() for p in group]
        time.sleep(2)
        change = piece("lore.text", b"<p>mine now</p>", True)
        drain = Drain(peers)
        drain.start()
        sent = [0]
        end = time.time() + seconds

        def attack():
            # Each tenth of a second, each name's share of the pace.
            step, owed = 0.1, 0.0
            while time.time() < end:
                began = time.time()
                owed += per_second * step
                count = int(owed)
                owed -= count
                for peer in peers:
                    if count and peer.send(change * count):
                        sent[0] += count
                time.sleep(max(0.0, step - (time.time() - began)))

        attacker = threading.Thread(target=attack, daemon=True)
        trips, lost, elapsed, used = beside_chat(host, bob, attacker)
        drain.stop = True
        print("held text of %d bytes: %d names on %d addresses, %d refused pieces a second asked, "
              "%d sent in %.0f s (%.0f a second)" % (lore_bytes, len(peers), addresses, per_second * len(peers), sent[0],
                                                     elapsed, sent[0] / elapsed))
        print_trips(trips, lost)
        print("host processor time: %.2f s in %.0f s (%.0f %% of a core); %.1f MB sent back to the names" %
              (used, elapsed, 100 * used / elapsed, drain.bytes / 1e6))
        print("host still running: %s" % (host.process.poll() is None))
    finally:
        host.terminate()
        host.refused = []
        host.close()


def owned_text(peer, path, seconds=30):
    """The text the host has at a path the peer owns (DATAQ), or None."""
    # What the host sent before (its copy back after a refusal) is read first.
    while peer.next(0.5)[0] is not None:
        pass
    peer.send(frame(b"DATAQ", texts(path)))
    text, end = b"", time.time() + seconds
    while time.time() < end:
        code, payload = peer.next(max(0.1, end - time.time()))
        if code is None:
            return None
        if code != b"DATAR" or not payload.startswith(texts(path)):
            continue
        rest = payload[len(path) + 1 + 1:]
        rest = rest[rest.index(b"\0") + 1:]
        if not rest:
            return b""
        text += rest[1:].rstrip(b"\0")
        if rest[0] == 1:
            return text
    return None


def told(peer):
    """The host's lines to the peer among the frames it saw."""
    lines = []
    for code, payload in peer.seen:
        if code == b"CHATR" and payload.startswith(b"\0systemfont\0"):
            lines.append(payload.split(b"\0")[2].decode("latin-1"))
    return lines


def unfinished(binary_dir):
    names, texts_of = {}, {}
    for a, count in enumerate(UNFINISHED_PLAN):
        address = "127.0.2.%d" % (a + 1)
        names[address] = ["u%d_%d" % (a, k) for k in range((count + 1) // 2)]
        for n in range(count):
            texts_of.setdefault(names[address][n // 2], []).append("charsheet.%s.t%d" % (names[address][n // 2], n % 2))
    fillers = [n for group in names.values() for n in group]
    host = started(binary_dir, fillers + ["alice"], [])
    try:
        peers = join_all(host.port, names)
        alice = Peer(host.port, "alice", "127.0.3.1")
        alice.next(60)
        alice.send(frame(b"CON2Q"))
        by_name = {p.name: p for group in peers.values() for p in group}
        began = time.time()
        full = b"u" * CHUNK
        for name, paths in texts_of.items():
            for path in paths:
                left = MIB - 256
                while left > 0:
                    by_name[name].send(piece(path, full[:min(left, CHUNK)], False))
                    left -= min(left, CHUNK)
            by_name[name].chat("filled", 120)
        filled = time.time()
        refused = sum(len(told(p)) for p in by_name.values())
        print("%d names on %d addresses left %d texts of a mebibyte unfinished in %.0f s (%d pieces refused)" %
              (len(by_name), len(UNFINISHED_PLAN), sum(UNFINISHED_PLAN), filled - began, refused))
        drain = Drain(list(by_name.values()))
        drain.start()
        story = b"<p>" + b"Alice walked the long road home. " * 363 + b"</p>"
        done = threading.Event()

        def keep_waiting():
            # An empty piece for each text well within the lapse, again and again.
            while not done.wait(KEEP_ALIVE_SECONDS):
                for name, paths in texts_of.items():
                    for path in paths:
                        by_name[name].send(piece(path, b"", False))

        threading.Thread(target=keep_waiting, daemon=True).start()
        taken, tries = None, 0
        while time.time() < filled + 120 and taken is None:
            tries += 1
            alice.send(pieces("charsheet.alice.story", story))
            text = owned_text(alice, "charsheet.alice.story")
            if text and b"Alice walked" in text:
                taken = time.time() - filled
                break
            if os.environ.get("QV_BENCH_CONSOLE"):
                print("refused at %.1f s" % (time.time() - filled))
            time.sleep(2)
        done.set()
        drain.stop = True
        print("alice's story of %d bytes: %s after %d tries" %
              (len(story), "taken %.1f s after the texts were filled" % taken if taken else "never taken", tries))
        lines = told(alice)
        print("alice was told %d lines; the first: %s" % (len(lines), lines[0] if lines else "(none)"))
        if os.environ.get("QV_BENCH_CONSOLE"):
            print(open(os.path.join(host.data, "console.log"), encoding="latin-1").read()[-6000:])
    finally:
        host.terminate()
        host.refused = []
        host.close()


def story(binary_dir):
    host = started(binary_dir, ["alice"], [])
    try:
        alice = log_in(host.port, "alice")
        text = b"".join(b"<p>" + (b"%04d " % i) + b"s" * 95 + b"</p>\n" for i in range(900000 // 108))
        began = time.time()
        alice.send(pieces("charsheet.alice.story", text))
        back = owned_text(alice, "charsheet.alice.story", 120)
        paragraphs = back.count(b"<p>") if back else 0
        print("a story of %d bytes in %d paragraphs of 100 characters: %s (%d paragraphs back) in %.1f s" %
              (len(text), len(text) // 108, "taken" if paragraphs == len(text) // 108 else "NOT taken", paragraphs,
               time.time() - began))
        lines = told(alice)
        print("alice was told: %s" % (lines[0] if lines else "(nothing)"))
    finally:
        host.terminate()
        host.refused = []
        host.close()


def own(binary_dir):
    host = QuorvikRun(binary_dir)
    paragraphs = "".join("\t\t\t\t<p>%s</p>\r\n" % (chr(97 + n % 26) * 600) for n in range(1700))
    with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n\t<charsheet>\r\n'
                '\t\t<alice>\r\n\t\t\t<holder name="alice" owner="true" />\r\n'
                '\t\t\t<story type="formattedtext">\r\n' + paragraphs + '\t\t\t</story>\r\n'
                '\t\t</alice>\r\n\t</charsheet>\r\n</root>\r\n')
    host.start("-l1")
    if not host.wait_for(host.running_ui, STARTUP):
        raise RuntimeError("the host did not start: " + host.output())
    try:
        alice = log_in(host.port, "alice", PROGRAM_LOGIN)
        while alice.next(1)[0] is not None:
            pass
        # Notes until the host takes no more of hers.
        began, notes = time.time(), 0
        while not any("your new record" in line for line in told(alice)) and notes < 8000:
            for _ in range(50):
                alice.send(frame(b"DATAR", texts("charsheet.alice.note%d" % notes) + b"\x02" + texts("", "n" * 7000)))
                notes += 1
            alice.chat("filled %d" % notes, 120)
        print("alice's records are full after %d notes of 7,000 characters (%.0f s)" % (notes, time.time() - began))
        while alice.next(1)[0] is not None:
            pass
        # Twenty paragraphs more than the host holds: more than any room left.
        longer = b"".join(b"<p>" + bytes([97 + n % 26]) * 600 + b"</p>" for n in range(1720))
        for attempt in range(3):
            # Her lines allow one again: what she reads of this try.
            time.sleep(10)
            before = len(told(alice))
            sent = time.time()
            alice.send(pieces("charsheet.alice.story", longer))
            took, how, end = None, None, sent + 300
            while took is None and time.time() < end:
                code, payload = alice.next(max(0.1, end - time.time()))
                if code is None:
                    break
                part = text_piece(code, payload, b"charsheet.alice.story")
                if part is not None and part[:1] in (b"", b"\x01"):
                    took, how = time.time() - sent, "put back" if part == b"" else "the whole text"
            while alice.next(1)[0] is not None:
                pass
            print("try %d: her story of %d bytes refused; the host's copy of it back %s; she read: %s" %
                  (attempt + 1, len(longer), "after %.1f s (%s)" % (took, how) if took is not None else "NEVER (300 s)",
                   " / ".join(told(alice)[before:]) or "nothing"), flush=True)
        print("host still running: %s" % (host.process.poll() is None))
    finally:
        host.terminate()
        host.refused = []
        host.close()


def compact(binary_dir):
    """alice's story of 1,047,863 bytes in compact paragraphs (no line breaks, as a script writes
    them): taken; then the host's form of it with a word changed, as her program sends it back."""
    host = started(binary_dir, ["alice"], [])
    try:
        alice = log_in(host.port, "alice")
        text = b""
        n = 0
        while len(text) + 107 <= 1047863:
            text += b"<p>" + bytes([97 + n % 26]) * 100 + b"</p>"
            n += 1
        began = time.time()
        alice.send(pieces("charsheet.alice.story", text))
        back = owned_text(alice, "charsheet.alice.story", 120)
        print("compact story of %d bytes (%d paragraphs): %s in %.1f s; the host's form of it is %d bytes" %
              (len(text), n, "taken" if back and back.count(b"<p>") == n else "NOT taken", time.time() - began,
               len(back or b"")))
        if back:
            changed = back.replace(b"bbbb", b"word", 1)
            began = time.time()
            alice.send(pieces("charsheet.alice.story", changed))
            again = owned_text(alice, "charsheet.alice.story", 120)
            print("changed by a word and sent back (%d bytes): %s in %.1f s" %
                  (len(changed), "taken" if again == changed else "NOT taken", time.time() - began))
        print("alice was told: %s" % (" / ".join(told(alice)) or "(nothing)"))
    finally:
        host.terminate()
        host.refused = []
        host.close()


def odd(binary_dir, piece, seconds=30):
    """Sixteen names of sixteen addresses send 1 MiB texts of one piece of markup to records of
    their own, back to back; bob times a chat line every half second meanwhile."""
    names = {"127.0.4.%d" % (a + 1): ["o%d" % a] for a in range(16)}
    everyone = [n for group in names.values() for n in group]
    host = started(binary_dir, everyone, [])
    try:
        bob = log_in(host.port, "bob")
        peers = [p for group in join_all(host.port, names).values() for p in group]
        time.sleep(2)
        text = piece * (MIB // len(piece))
        sent = [0]
        end = time.time() + seconds
        drain = Drain(peers)

        def attack():
            k = 0
            while time.time() < end:
                peer = peers[k % len(peers)]
                peer.send(pieces("charsheet.%s.t%d" % (peer.name, k % 4), text))
                sent[0] += 1
                k += 1
                time.sleep(0.05)

        attacker = threading.Thread(target=attack, daemon=True)
        drain.start()
        trips, lost, elapsed, used = beside_chat(host, bob, attacker)
        drain.stop = True
        log = open(os.path.join(host.data, "console.log"), encoding="latin-1").read()
        refused = log.count("Refused a change of") + log.count("Refused a new node")
        print("1 MiB texts of %r from 16 names: %d sent in %.0f s; refusals in the host's log: %d" %
              (piece.decode("latin-1"), sent[0], elapsed, refused))
        print_trips(trips, lost)
        print("host processor time: %.2f s in %.0f s (%.0f %% of a core)" % (used, elapsed, 100 * used / elapsed))
        print("host still running: %s" % (host.process.poll() is None))
    finally:
        host.terminate()
        host.refused = []
        host.close()


def main():
    binary_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
    scenario = sys.argv[2] if len(sys.argv) > 2 else "held"
    if scenario == "held":
        addresses = int(sys.argv[3]) if len(sys.argv) > 3 else 8
        seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 30
        per_second = int(sys.argv[5]) if len(sys.argv) > 5 else 88
        lore_bytes = int(sys.argv[6]) if len(sys.argv) > 6 else MIB
        held(binary_dir, addresses, seconds, per_second, lore_bytes)
    elif scenario == "unfinished":
        unfinished(binary_dir)
    elif scenario == "own":
        own(binary_dir)
    elif scenario == "compact":
        compact(binary_dir)
    elif scenario == "odd":
        odd(binary_dir, (sys.argv[3] if len(sys.argv) > 3 else "<x/>").encode("latin-1"),
            int(sys.argv[4]) if len(sys.argv) > 4 else 30)
    else:
        story(binary_dir)


if __name__ == "__main__":
    main()
