#!/usr/bin/env python3
"""What the real host's answers to refused changes and chat lines cost it, with peers that log in
as the player's program does from many loopback addresses (16 names an address), an honest
player "bob" on an address of its own timing its chat, and a newcomer logging in meanwhile.

Phases (all by default, or those named after the build folder):
  answers  one address x 16 names, each holding a story of about a megabyte the game master
           shared, change it with a last piece of a few bytes once a second for 30 s; the host
           refuses each ("the node is not the player's own"): bytes the names sent and bytes the
           host sent back to them.
  crowd    the same from 100 addresses x 16 names for 40 s: bob's chat round trip, a newcomer's
           login, and the game master's "/save" before and after.
  notes    the crowd against a shared note of 7,000 characters (a string) instead of the story.
  racers   the crowd from 20 addresses (racers100: 100), while three honest holders, each on an
           address of its own, race the host on the story once 15 s into it: how long until each
           has the host's copy, and what it was told meanwhile.
  race     six honest holders, each on an address of its own, race the host on the story at once
           with nobody else asking: how long until each has the host's copy.
  holders  six honest holders whose programs the host sent its lore (a story of about a megabyte)
           race the host on it three times, 15 s apart, each sending the lore with a letter
           changed: three play the player's own program (it puts back the text it keeps when the
           host announces the story), three a program written to the protocol's letter (an
           announcement changes no value there). How long until each holds the host's text again,
           how it came (announced or whole), and whether what it holds is the host's text byte for
           byte. holders-one: all six behind one address; holders100 (and holders100-one): the
           same beside names of 100 addresses, one each, that change the game master's story
           every 3 s.
  chat     250 addresses each say a line of 100 characters every 2.2 s for 60 s, bob one every
           2 s: bob's lines relayed, and the host's lines to a player past its share.

Run under a display after a release build:
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/refusal_answers_bench.py build/release [phase ...]
"""
import os
import selectors
import socket
import statistics
import struct
import sys
import threading
import time

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
os.environ["QV_BINARY_DIR"] = BINARY_DIR
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from hostile_peer import Peer, frame, texts  # noqa: E402
from lore_racers import LoreHolder, install_share_script, lore_element, lore_paragraphs, text_piece  # noqa: E402
from quorvik_run import STARTUP, QuorvikRun, chat_log  # noqa: E402
from starter_screen import say  # noqa: E402

STORY = lore_paragraphs(1700)
NAMES_PER_ADDRESS = 16
TOLD_DIFFERS = b"is not the host's"
HOST_LINE = texts("", "systemfont")


def processor_seconds(pid):
    """User and system time of a process so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def racer_names(count):
    return ["racer%d" % r for r in range(count)]


def address(n):
    """The n-th loopback address of the peers (127.0.1.1 on)."""
    return "127.0.%d.%d" % (1 + n // 250, 1 + n % 250)


def holders_of(names):
    return "".join('\t\t<holder name="%s" />\r\n' % name for name in names)


def story_host(names, lore_holders=()):
    """A host whose game master shares the story and a note (and nothing else) with every name
    and every racer; with lore holders, the same story as the lore that only they hold, which
    the chat's "share the lore" sends them."""
    names = list(names) + racer_names(6)
    host = QuorvikRun(BINARY_DIR)
    lore = ""
    if lore_holders:
        lore = lore_element(lore_holders, 1700)
        install_share_script(host, lore_holders)
    with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n\t<shared>\r\n' +
                holders_of(names) + '\t\t<story type="formattedtext">\r\n' + STORY + '\r\n\t\t</story>\r\n'
                '\t\t<note type="string">' + "n" * 7000 + '</note>\r\n\t</shared>\r\n' + lore + '</root>\r\n')
    return host


def log_in(port, name, source=None, seconds=60):
    """A logged-in, ready peer, and the seconds its login took; (None, seconds) when refused."""
    began = time.time()
    peer = Peer(port, name, source)
    code, payload = peer.next(seconds)
    took = time.time() - began
    if code != b"CONNR" or payload[:3] != b"\x02\x02\x00":
        peer.close()
        return None, took
    peer.send(frame(b"CON2Q"))
    return peer, took


def host_copy_ends(code, payload, path=b"shared.story"):
    """Whether the frame gives the peer the host's text at the path again: the last piece of the
    whole text, or the announcement that puts back the text the host sent its program before."""
    part = text_piece(code, payload, path)
    return part is not None and part[:1] in (b"", b"\x01")


class Racer(threading.Thread):
    """An honest holder of the story on an address of its own: at its moment it sends one change
    of the story the host refuses (its program raced the host's), then reads all that comes:
    the seconds until the host's copy was whole, and the host's lines to it."""

    def __init__(self, peer, at):
        super().__init__(daemon=True)
        self.peer, self.at = peer, at
        self.took = None
        self.lines = []
        self.stop = False

    def run(self):
        time.sleep(max(0.0, self.at - time.time()))
        raced = time.time()
        self.peer.send(story_piece(0))
        while not self.stop and not self.peer.closed:
            code, payload = self.peer.next(0.5)
            if self.took is None and host_copy_ends(code, payload):
                self.took = time.time() - raced
            elif code == b"CHATR" and payload.startswith(HOST_LINE):
                self.lines.append(payload.split(b"\0")[2].decode("latin-1"))


def racers_of(port, count, one_address=False):
    """Honest holders, logged in each from an address of its own (or all from one), with what
    their logins brought read."""
    peers = []
    for r, name in enumerate(racer_names(count)):
        peer, _ = log_in(port, name, "127.0.0.%d" % (10 + (0 if one_address else r)))
        while peer.next(0.5)[0] is not None:
            pass
        peers.append(peer)
    return peers


def print_racers(what, racers):
    for racer in racers:
        racer.stop = True
        racer.join()
    took = ["%.1f s" % r.took if r.took is not None else "NEVER" for r in racers]
    print(what + ": honest racers had the host's copy after %s; told: %s" %
          (", ".join(took), "; ".join(sorted(set(line for r in racers for line in r.lines))) or "nothing"),
          flush=True)


class Swarm(threading.Thread):
    """Many logged-in peers, each sending its message every period seconds (from its own
    moment in the period) and reading all that comes: the bytes of the host's answers (its
    copies and its own chat lines) are counted apart from what it relays from others."""

    def __init__(self, peers, message, period, seconds):
        super().__init__(daemon=True)
        self.peers, self.message, self.period, self.seconds = peers, message, period, seconds
        self.sent = self.answers = self.relayed = self.told_differs = self.host_lines = 0
        self.closed = 0
        self.stop = False
        self.began = time.time()

    def take(self, buffer):
        """Counts the whole frames at the front of the buffer; the rest."""
        while len(buffer) >= 9:
            length = struct.unpack("<I", buffer[:4])[0]
            if len(buffer) < 9 + length:
                break
            code, payload = buffer[4:9], buffer[9:9 + length]
            if code in (b"DATAR", b"DATDR"):
                self.answers += 9 + length
            elif code == b"CHATR" and payload.startswith(HOST_LINE):
                self.answers += 9 + length
                self.host_lines += 1
                self.told_differs += TOLD_DIFFERS in payload
            else:
                self.relayed += 9 + length
            buffer = buffer[9 + length:]
        return buffer

    def run(self):
        selector = selectors.DefaultSelector()
        buffers = {}
        for peer in self.peers:
            peer.sock.setblocking(False)
            selector.register(peer.sock, selectors.EVENT_READ, peer)
            buffers[peer] = b""
        start = self.began = time.time()
        due = [start + self.period * n / len(self.peers) for n in range(len(self.peers))]
        while not self.stop and time.time() < start + self.seconds:
            now = time.time()
            for n, peer in enumerate(self.peers):
                if due[n] <= now and not peer.closed:
                    try:
                        peer.sock.send(self.message(n))
                        self.sent += len(self.message(n))
                    except (BlockingIOError, OSError):
                        pass
                    due[n] += self.period
            for key, _ in selector.select(0.01):
                peer = key.data
                try:
                    chunk = peer.sock.recv(1 << 16)
                except BlockingIOError:
                    continue
                except OSError:
                    chunk = b""
                if not chunk:
                    selector.unregister(peer.sock)
                    peer.closed = True
                    self.closed += 1
                    continue
                buffers[peer] = self.take(buffers[peer] + chunk)
        selector.close()


class HoldingRacer(threading.Thread):
    """A holder of the lore racing the host at each of its moments: the seconds until it held the
    host's text again (None: not within 14 s), how the answers came, and what it held a moment
    after each race; at the end, the whole text the host shares once more."""

    def __init__(self, holder, host_text, moments):
        super().__init__(daemon=True)
        self.holder, self.host_text, self.moments = holder, host_text, moments
        self.took, self.came, self.copies = [], [], []
        self.final = None

    def run(self):
        for at in self.moments:
            time.sleep(max(0.0, at - time.time()))
            came = len(self.holder.came)
            self.took.append(self.holder.race(self.host_text, 14))
            # What else the race brought.
            self.holder.read(1.5)
            self.came.append(sorted(set(self.holder.came[came:])))
            self.copies.append(self.holder.held)
        self.holder.held = None
        self.final = self.holder.wait_for_text(120)


def story_piece(n):
    return frame(b"DATAR", texts("shared.story") + b"\x04" + texts("") + b"\x01<p>x</p>\0")


def note_change(n):
    return frame(b"DATAR", texts("shared.note") + b"\x02" + texts("", "x"))


def names_of(addresses):
    return ["a%dn%d" % (a, n) for a in range(addresses) for n in range(NAMES_PER_ADDRESS)]


def swarm_of(port, addresses, names_per_address=NAMES_PER_ADDRESS):
    peers = []
    for a in range(addresses):
        for n in range(names_per_address):
            peer, _ = log_in(port, "a%dn%d" % (a, n), address(a))
            if peer:
                peers.append(peer)
    # What the logins brought is not part of what follows.
    for peer in peers:
        while peer.next(0.01)[0] is not None:
            pass
    return peers


def started(host):
    host.start("-l1")
    if not host.wait_for(host.running_ui, STARTUP):
        raise RuntimeError("the host did not start: " + host.output())


def timed_save(host):
    """Seconds from "/save" typed in the game master's chat to "Campaign saved."."""
    before = chat_log(host).count(b"Campaign saved.")
    began = time.time()
    say(host, "/save")
    host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > before, 600)
    return time.time() - began


def phase_answers():
    host = story_host(names_of(1))
    try:
        started(host)
        peers = swarm_of(host.port, 1)
        swarm = Swarm(peers, story_piece, 1.0, 30)
        swarm.start()
        swarm.join()
        bound = 4 * swarm.sent + (2 << 20)
        print("answers: 1 address x %d names, 30 s: %d bytes in, %d bytes of answers back (bound 4 x in + 2 MiB "
              "= %d): %s; told their copy differs: %d lines; names let go: %d" %
              (len(peers), swarm.sent, swarm.answers, bound, "within" if swarm.answers <= bound else "PAST IT",
               swarm.told_differs, swarm.closed), flush=True)
    finally:
        host.terminate()
        host.close()


def phase_crowd(addresses=100, seconds=40, change=story_piece, what="crowd", racers=0, race_at=15):
    host = story_host(names_of(addresses))
    try:
        started(host)
        bob, _ = log_in(host.port, "bob", "127.0.0.2")
        save_before = timed_save(host)
        began = time.time()
        racing = racers_of(host.port, racers)
        peers = swarm_of(host.port, addresses)
        print(what + ": %d names logged in from %d addresses in %.0f s" % (len(peers), addresses, time.time() - began),
              flush=True)
        swarm = Swarm(peers, change, 1.0, seconds)
        processor = processor_seconds(host.process.pid)
        swarm.start()
        racing = [Racer(peer, time.time() + race_at) for peer in racing]
        for racer in racing:
            racer.start()
        trips, lost, newcomer = [], 0, None
        while swarm.is_alive():
            said = time.time()
            if bob.chat("bob at the table %.1f" % said, 30) is None:
                lost += 1
            else:
                trips.append(time.time() - said)
            if newcomer is None and time.time() > swarm.began + seconds / 2:
                peer, newcomer = log_in(host.port, "newcomer", "127.0.0.3")
                if peer is None:
                    newcomer = -newcomer
                else:
                    peer.close()
            time.sleep(max(0.0, 0.5 - (time.time() - said)))
        processor = processor_seconds(host.process.pid) - processor
        save_after = timed_save(host)
        trips.sort()
        # What refusals and the floor for all players may pay for in that time: names refused
        # again and again reach the part above what is kept for those refused a few times.
        bound = 4 * swarm.sent + (4 << 20) + (32 << 10) * seconds
        print(what + ": %d addresses x %d names, %d s: %d bytes in, %d bytes of answers back (bound %d; %d of "
              "bob's chat relayed to them); bob's chat round trip median %.0f ms, worst %.0f ms (%d trips, %d lost); "
              "newcomer's login %s; /save %.1f s before, %.1f s after; names let go: %d; host processor time "
              "%.1f s (%.0f %% of a core)" %
              (addresses, NAMES_PER_ADDRESS, seconds, swarm.sent, swarm.answers, bound, swarm.relayed,
               statistics.median(trips) * 1000 if trips else -1, trips[-1] * 1000 if trips else -1, len(trips),
               lost, "%.2f s" % newcomer if newcomer and newcomer > 0 else "REFUSED", save_before, save_after,
               swarm.closed, processor, 100 * processor / seconds), flush=True)
        if racing:
            print_racers(what, racing)
        bob.close()
    finally:
        host.terminate()
        host.close()


def phase_holders(addresses, one_address, races=3, apart=15.0):
    what = "holders%s%s" % (addresses or "", "-one" if one_address else "")
    host = story_host(names_of(addresses), racer_names(6))
    try:
        started(host)
        # Racers of even number play the player's own program, the others one written to the
        # protocol's letter.
        holders = []
        for r, name in enumerate(racer_names(6)):
            holder = LoreHolder(host.port, name, r % 2 == 0, "127.0.0.%d" % (10 + (0 if one_address else r)))
            if not holder.logged_in():
                raise RuntimeError(name + " was not taken")
            holder.read(0.5)
            holders.append(holder)
        caller, _ = log_in(host.port, "caller", "127.0.0.2")
        crowd = swarm_of(host.port, addresses, 1)
        # The game master shares the lore: each racer's program holds the text it is sent.
        began = time.time()
        caller.chat("share the lore")
        held = [holder.wait_for_text(120) for holder in holders]
        print(what + ": %d racers were sent the lore (%s bytes) in %.1f s; %d names of %d addresses change the "
              "game master's story every 3 s" % (len(holders), "/".join(sorted(set(str(len(t or b"")) for t in held))),
                                                  time.time() - began, len(crowd), addresses), flush=True)
        swarm = Swarm(crowd, story_piece, 3.0, races * apart + 20)
        swarm.start()
        first = time.time() + 5
        moments = [first + apart * n for n in range(races)]
        racers = [HoldingRacer(holder, text, moments) for holder, text in zip(holders, held)]
        for racer in racers:
            racer.start()
        time.sleep(max(0.0, moments[-1] + 14 - time.time()))
        caller.chat("share the lore")
        for racer in racers:
            racer.join(150)
        swarm.stop = True
        swarm.join()
        for n in range(races):
            for program, kind in ((True, "own program"), (False, "to the letter")):
                group = [r for r in racers if r.holder.program == program]
                took = [r.took[n] if len(r.took) > n else None for r in group]
                same = sum(1 for r in group if len(r.copies) > n and r.final is not None and r.copies[n] == r.final)
                print(what + ": race %d, %s: the racers held the host's text again after %s (%s); %d of %d byte for "
                      "byte the host's" % (n + 1, kind, ", ".join("%.2f s" % t if t is not None else "NEVER" for t in took),
                                           "/".join(sorted(set("+".join(r.came[n]) for r in group if len(r.came) > n))),
                                           same, len(group)), flush=True)
        # Names refused as rarely as a person reach the part of the all-players floor kept for such.
        print(what + ": the crowd sent %d bytes and was answered %d bytes (bound 4 x in + 8 MiB + 32 KiB/s = %d); "
              "told their copy differs: %d lines; names let go: %d" %
              (swarm.sent, swarm.answers, 4 * swarm.sent + (8 << 20) + (32 << 10) * int(time.time() - swarm.began),
               swarm.told_differs, swarm.closed), flush=True)
    finally:
        host.terminate()
        host.close()


def phase_chat(addresses=250, seconds=60):
    host = QuorvikRun(BINARY_DIR)
    try:
        started(host)
        crowd = []
        for a in range(addresses):
            peer, _ = log_in(host.port, "c%d" % a, address(a))
            if peer:
                crowd.append(peer)
        bob, _ = log_in(host.port, "bob", "127.0.0.2")
        chatter, _ = log_in(host.port, "chatter", "127.0.0.9")
        for peer in crowd + [bob, chatter]:
            while peer.next(0.01)[0] is not None:
                pass
        line = texts("c", "chatfont", "c says " + "x" * 93) + b"\0\0"
        swarm = Swarm(crowd, lambda n: frame(b"CHATQ", line), 2.2, seconds)
        swarm.start()
        said, heard, told_bob, delays = 0, 0, 0, []
        chatter_said = 0
        start = time.time()
        while swarm.is_alive():
            began = time.time()
            text = "bob says %d " % said + "b" * 88
            said += 1
            payload = texts("bob", "chatfont", text) + b"\0\0"
            bob.send(frame(b"CHATQ", payload))
            # The chatter pastes a page five times a second, past its address's share.
            if began > start + seconds / 2:
                for _ in range(5):
                    chatter.send(frame(b"CHATQ", texts("chatter", "chatfont", "p" * 1000) + b"\0\0"))
                    chatter_said += 1
            end = began + 2.0
            while time.time() < end:
                code, got = bob.next(max(0.01, end - time.time()))
                if code == b"CHATR" and got == payload:
                    heard += 1
                    delays.append(time.time() - began)
                elif code == b"CHATR" and got.startswith(HOST_LINE):
                    told_bob += 1
        # What the host told the chatter (and relayed to it) came meanwhile.
        while chatter.next(2)[0] is not None:
            pass
        told = [payload.split(b"\0")[2].decode("latin-1") for code, payload in chatter.seen
                if code == b"CHATR" and payload.startswith(HOST_LINE)]
        delays.sort()
        print("chat: %d addresses at a line every 2.2 s, %d s: bob's lines relayed %d of %d (median %.0f ms, "
              "worst %.0f ms), host lines to bob %d; the chatter's %d pages past its share brought it %d host "
              "lines, the first: %s" %
              (len(crowd), seconds, heard, said, statistics.median(delays) * 1000 if delays else -1,
               delays[-1] * 1000 if delays else -1, told_bob, chatter_said, len(told), told[0] if told else "-"),
              flush=True)
    finally:
        host.terminate()
        host.close()


def main():
    phases = sys.argv[2:] or ["answers", "crowd", "chat"]
    for name in phases:
        if name == "answers":
            phase_answers()
        elif name == "crowd":
            phase_crowd()
        elif name.startswith("crowd"):
            phase_crowd(int(name[5:]))
        elif name == "notes":
            phase_crowd(change=note_change, what="notes")
        elif name.startswith("racers"):
            phase_crowd(int(name[6:] or 20), racers=3, what=name)
        elif name == "race":
            phase_crowd(0, seconds=20, racers=6, race_at=2, what="race")
        elif name.startswith("holders"):
            phase_holders(int(name[7:].split("-")[0] or 0), name.endswith("-one"))
        elif name == "chat":
            phase_chat()


if __name__ == "__main__":
    main()
