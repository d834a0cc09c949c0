#!/usr/bin/env python3
"""Turns at the drawing lock through the real programs: the host shows the map of
drawing_together.py and shares it with real player programs driven by xdotool, in drawing mode;
"bob", a peer, watches what is relayed and who holds the lock. Parts, each chosen by name:

  hostile  names of one address (127.0.1.1), logged in as a player's program logs in, ask for the
           lock every 50 ms whenever they do not hold it and never give it back: eight names, then
           one. "ann" draws a stroke every 2 s for 60 s; at 25 s, while a name holds the lock, the
           game master chooses "Unlock Drawing Layer". How many of her strokes reach bob and how
           long after their release; how many names the host kept.
  holders  one name takes the lock whenever it can and, holding it, sends a stroke every second:
           a one-pixel dot (a new place each time), a stroke of no points, one far outside the
           map, one of strength 0 (a table each). Ann draws a stroke every 2 s for 60 s beside it.
  passers  sixteen names of one address ask once, let every turn offered to them pass and ask
           again once it passed on; then three such addresses. Ann beside them, as above.
  idle     twenty addresses of one name each take every turn offered and draw nothing, for 90 s
           beside ann.
  gm       the game master draws a stroke every 3 s for 60 s on his own map against the eight
           names of "hostile", and against each of the names of "holders" (dot and empty),
           "passers" and "idle": how many reach bob.
  late     a peer asks for the lock at its press and holds it through a drag of 7 s, as a program
           that keeps the lock while it draws does, while ann draws a stroke every 2 s: whether
           its stroke at the release reaches bob and the saved drawing.
  takers   twenty addresses of one name each take every turn offered to them 0.9 s after the word
           came (then at once), draw one two-pixel segment at once and keep the lock until they
           hear another holds it, beside ann drawing an 11-point stroke every 2 s for 90 s: her
           strokes' times from release to bob, theirs relayed, lines of lapsed turns.
  after    a name's turn ends under it (another asks) and it sends a stroke 30 s later; another's
           ends before anything of it came and the game master chooses "Lock Drawing Layer"
           before its stroke comes 3 s later; a third drew in its turn and sends one 40 s later
           under the game master's lock: what reaches bob, what the host refused.
  drag     a peer made from the image control's description alone (it asks for the lock at its
           press, keeps it through the drag, and ignores the rest of a stroke once told another
           holds the lock) draws strokes of 2.5 s, then of 4 s, for a minute each beside ann
           drawing every 2 s: its strokes drawn, lost in the drag, dropped at a refused press, on
           the table; presses refused while the lock was free.
  far      ann joins through a proxy that holds every byte 1 s each way and draws a stroke every
           2 s for a minute beside cat drawing as often: their strokes' times, lines of lapsed
           turns on the host's console.
  farlink  the same over a real link of 1 s each way (bench/far_link.py: the bench runs in a
           network namespace of its own, ann's program in another; root needed), so that the host
           measures her link's round trip as over the internet.
  household  a peer of ann's address (127.0.0.1) holds the lock; the game master's Unlock takes it
           back; ann draws a stroke a second for 10 s: how long each waited.
  long     ann draws one stroke for 33 s while "cat" and "dan" draw one every 0.8 s: every stroke of
           the three relayed and in the saved drawing, and every screen held against it.
  kept     the game master chooses "Lock Drawing Layer"; ann draws a stroke every 2 s; he unlocks
           after 10 s, and in a second trial after 60 s; ann draws three more. Her screen and the
           host's against the saved drawing, and what ann was told.
  own      ann closes the map window the game master shared and opens the map from her maps list,
           in a window of her own, and draws 10 strokes; the game master closes his shared window,
           opens the map again from his list without sharing it and draws 10: how many of each
           reach bob, and both screens against the saved drawing.
  evening  "ann", "cat", "dan" (through a proxy of 80 ms round trip) and "eve", each playing a
           character made at the table, do everything at once for a while (20 minutes by
           default): ink (a tenth of the strokes released with Ctrl held), quick pointers (both
           buttons, alone or with Ctrl, Alt or Shift), the Pointers menu's arrow and cone (out of
           drawing mode and back), their characters' tokens walked, chat and dice. Per five
           minutes the median time from a stroke's release to bob and the longest, strokes never
           relayed, waits over 10 s, times the lock was free for more than 1.5 s while a released
           stroke waited, lines of strokes not kept; at the end, each player's pointers removed,
           every screen against the saved drawing.

Run under a display after ./scripts/run (or any build with app/Quorvik):
    xvfb-run -a python3 bench/drawing_turns.py build/release [hostile] [holders] [passers] [idle] [gm] [late]
        [takers] [after] [drag] [far] [household] [long] [kept] [own] [evening [seconds]]
"""
import os
import random
import select
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from drawing_evening import MAP_CLOSE  # noqa: E402
from drawing_pace_bench import COLOUR  # noqa: E402
from far_link import HOST_ADDRESS, FarLink, own_namespace  # noqa: E402
from drawing_together import ANN, CAT, HOLDERS, MENU_AT, PATH, SLOT4, Table, draw, ink_at, ink_frame, on_map  # noqa: E402
from hostile_peer import frame, int32, texts  # noqa: E402
from quorvik_run import console, screenshot, xdotool_on_window  # noqa: E402
from refusal_answers_bench import log_in  # noqa: E402
from starter_screen import CHAT_ENTRY, MAP_LINK, click_until, near, open_maps_list, pixel, say  # noqa: E402
from test_map_table import SLOT2, menu_path  # noqa: E402

GRABBERS = ["grab%d" % n for n in range(8)]
GRABBERS_ADDRESS = "127.0.1.1"
KEPT = "/game master"
# Parts of the map of their own for dan and eve, and for the game master's strokes.
DAN, EVE = (10, 260, 200, 370), (230, 260, 420, 370)
GM_AREA = EVE


def stroke_in(area, n):
    """The n-th short stroke of an area, 15 points slanting down to the right: its first point
    is its own for the first thousand."""
    x = area[0] + 5 + (n * 37) % (area[2] - area[0] - 60)
    y = area[1] + 5 + (n * 23) % (area[3] - area[1] - 40)
    return [(x + i * 3, y + i * 2 + i % 2) for i in range(15)]


def arrived(peers, seconds):
    """The frames that came to each peer within the time, without waiting on any one: [(peer,
    code, payload)]."""
    open_peers = [peer for peer in peers if not peer.closed]
    readable = select.select([peer.sock for peer in open_peers], [], [], seconds)[0] if open_peers else []
    out = []
    for peer in open_peers:
        if peer.sock in readable:
            peer.sock.setblocking(False)
            try:
                while True:
                    chunk = peer.sock.recv(1 << 16)
                    if not chunk:
                        peer.closed = True
                        break
                    peer.data += chunk
            except BlockingIOError:
                pass
            except OSError:
                peer.closed = True
            peer.sock.settimeout(30)
        while True:
            code, payload = peer.next(0)
            if code is None:
                break
            out.append((peer, code, payload))
    return out


def logged_in(port, names):
    """A peer logged in for each (name, address)."""
    peers = []
    for name, address in names:
        peer, _ = log_in(port, name, address)
        assert peer, "%s was not let in" % name
        peers.append(peer)
    return peers


class Names(threading.Thread):
    """Hostile names at the lock, each (name, address). Grabbing, each asks for the lock every
    50 ms whenever it does not hold it and never gives it back, and while it holds it sends the
    frame stroke(n) every second (n counting its strokes; none: nothing). Passing, each asks once,
    lets every turn offered to it pass (the host says the lock is free to it alone) and asks again
    once it passed on (the next word of the lock)."""

    def __init__(self, port, names, stroke=None, passing=False):
        super().__init__(daemon=True)
        self.peers = logged_in(port, names)
        self.stroke, self.passing = stroke, passing
        self.holds = {peer: False for peer in self.peers}
        self.offered = {peer: False for peer in self.peers}
        self.asked = {peer: 0.0 for peer in self.peers}
        self.drew = {peer: 0.0 for peer in self.peers}
        self.strokes = 0
        self.stop = False

    def run(self):
        ask = frame(b"IMGLQ", texts(PATH) + b"\1")
        if self.passing:
            for peer in self.peers:
                peer.send(ask)
        while not self.stop:
            for peer, code, payload in arrived(self.peers, 0.05):
                if code == b"IMGLR":
                    self.holds[peer] = payload[-2] == 1 and payload[-1] == 1
                elif code == b"IMGNR":
                    self.holds[peer] = False
                    if self.passing:
                        if self.offered[peer]:
                            peer.send(ask)
                        self.offered[peer] = payload.endswith(b"\0\0\0")
            if self.passing:
                continue
            now = time.time()
            for peer in self.peers:
                if peer.closed:
                    continue
                if not self.holds[peer] and now >= self.asked[peer] + 0.05:
                    self.asked[peer] = now
                    peer.send(ask)
                elif self.holds[peer] and self.stroke and now >= self.drew[peer] + 1.0:
                    self.drew[peer] = now
                    peer.send(self.stroke(self.strokes))
                    self.strokes += 1

    def connected(self):
        return sum(1 for peer in self.peers if not peer.closed)


def Grabbers(port, count):
    """Names of one address that ask for the lock every 50 ms whenever they do not hold it, and
    never give it back."""
    return Names(port, [(name, GRABBERS_ADDRESS) for name in GRABBERS[:count]])


# What a name holding the lock sends every second: a dot of one pixel, a new one each time (in
# cat's part of the map, which nobody else draws on here), or strokes that paint nothing.
DOT_AREA = CAT
HOLDER_STROKES = {
    "dot": lambda n: ink_frame([(DOT_AREA[0] + n % 150, DOT_AREA[1] + n // 150)] * 2),
    "empty": lambda n: frame(b"IMSTQ", texts(PATH) + int32(0) + int32(1) + int32(0) + int32(0) + int32(0)),
    "outside": lambda n: ink_frame([(20000, 20000), (20040, 20030)]),
    "zero": lambda n: ink_frame([(DOT_AREA[0] + 10, DOT_AREA[1] + 10 + n % 100), (DOT_AREA[0] + 60,
                                                                                 DOT_AREA[1] + 10 + n % 100)], 0),
}
PASSERS = [("pass%d.%d" % (a, n), "127.0.2.%d" % (a + 1)) for a in range(3) for n in range(16)]
IDLE = [("idle%d" % a, "127.0.3.%d" % (a + 1)) for a in range(20)]
# The hostile names of each kind: (names, Names' other arguments).
KINDS = {
    "dot": ([("holder", "127.0.1.1")], {"stroke": HOLDER_STROKES["dot"]}),
    "empty": ([("holder", "127.0.1.1")], {"stroke": HOLDER_STROKES["empty"]}),
    "outside": ([("holder", "127.0.1.1")], {"stroke": HOLDER_STROKES["outside"]}),
    "zero": ([("holder", "127.0.1.1")], {"stroke": HOLDER_STROKES["zero"]}),
    "passers": (PASSERS[:16], {"passing": True}),
    "passers3": (PASSERS, {"passing": True}),
    "idle": (IDLE, {}),
}
KIND_TEXT = {
    "dot": "one name holding the lock by a one-pixel dot every second",
    "empty": "one name holding the lock by a stroke of no points every second",
    "outside": "one name holding the lock by a stroke far outside the map every second",
    "zero": "one name holding the lock by a stroke of strength 0 every second",
    "passers": "sixteen names of one address letting every offered turn pass",
    "passers3": "three addresses of sixteen names letting every offered turn pass",
    "idle": "twenty addresses taking every turn and drawing nothing",
}


def holder(table):
    holders = table.watcher.holders
    return holders[-1][1] if holders else ""


def drawing_menu(host, slot):
    menu_path(host, on_map(*MENU_AT), SLOT4, slot)


def unlock_from_grabber(table, seconds=20):
    """The game master's "Unlock Drawing Layer" while a name holds the lock (the menu offers
    "Lock" while nobody holds it): True when done."""
    end = time.time() + seconds
    while time.time() < end:
        if holder(table).startswith("grab"):
            drawing_menu(table.host, SLOT2)
            time.sleep(1)
            if holder(table) == KEPT:  # the lock had gone on meanwhile: "Lock" it was
                drawing_menu(table.host, SLOT2)
                continue
            return True
        time.sleep(0.05)
    return False


def relayed_after(table, points_by_release, within):
    """For each (release time, points): seconds from the release until bob got the stroke (None
    when he never did)."""
    got = {}
    for (kind, first), at in zip(table.watcher.strokes, table.watcher.times):
        if kind == 1 and within[0] <= first[0] < within[2] and within[1] <= first[1] < within[3]:
            got.setdefault(first, at)
    return [got[points[0]] - released if points[0] in got else None for released, points in points_by_release]


def summary(delays, within=None):
    kept = [d for d in delays if d is not None]
    if not kept:
        return "none reached bob"
    return "%d of %d reached bob%s; from release: median %.2f s, longest %.2f s" % (
        len(kept), len(delays), "" if within is None else ", %d within %g s" % (
            sum(1 for d in kept if d <= within), within), statistics.median(kept), max(kept))


def lines(table, text):
    return console(table.host).count(text)


def strokes_every(run, area, every, seconds, first=0, shape=None):
    """Strokes in the area (stroke_in's, or shape's), one every `every` seconds for a while:
    [(release time, points)]."""
    out, start, n = [], time.time(), first
    while time.time() < start + seconds:
        points = (shape or stroke_in)(area, n)
        draw(run, points)
        out.append((time.time(), points))
        n += 1
        time.sleep(max(0.0, start + (n - first) * every - time.time()))
    return out


def hostile(counts=(8, 1)):
    for count in counts:
        with Table(["ann"], holders=HOLDERS + GRABBERS) as table:
            grabbers = Grabbers(table.host.port, count)
            grabbers.start()
            time.sleep(2)
            unlocked = []
            unlock = threading.Thread(target=lambda: (time.sleep(25), unlocked.append(unlock_from_grabber(table, 35))))
            unlock.start()
            drawn = strokes_every(table.players["ann"], ANN, 2.0, 60)
            unlock.join()
            time.sleep(5)
            grabbers.stop = True
            lapses = console(table.host).count("without drawing while others waited")
            print("%d names asking every 50 ms: ann's strokes every 2 s for 60 s: %s; the game master's Unlock at "
                  "25 s: %s; names still at the table: %d of %d; turns that lapsed (host console): %d" %
                  (count, summary(relayed_after(table, drawn, ANN)), "done" if unlocked and unlocked[0] else "not done",
                   grabbers.connected(), count, lapses), flush=True)
            table.compare("against %d names" % count)
            print(table.refusals(), flush=True)


def beside(kinds=("dot", "empty", "outside", "zero"), seconds=60):
    """Ann draws a stroke every 2 s beside the hostile names of each kind, a table each."""
    for kind in kinds:
        names, how = KINDS[kind]
        with Table(["ann"], holders=HOLDERS + [name for name, _ in names]) as table:
            hostile_names = Names(table.host.port, names, **how)
            hostile_names.start()
            time.sleep(2)
            drawn = strokes_every(table.players["ann"], ANN, 2.0, seconds)
            time.sleep(10)
            hostile_names.stop = True
            theirs = not_anns(table)
            print("%s: ann's strokes every 2 s for %d s: %s; their strokes relayed to bob: %d of %d sent; names "
                  "still at the table: %d of %d; lines on the host's console: %d turns held without drawing, %d "
                  "offered turns not taken" %
                  (KIND_TEXT[kind], seconds, summary(relayed_after(table, drawn, ANN), 10), theirs,
                   hostile_names.strokes, hostile_names.connected(), len(names),
                   lines(table, "without drawing while others waited"), lines(table, "did not take its turn")),
                  flush=True)
            table.compare("beside " + KIND_TEXT[kind])
            print(table.refusals(), flush=True)


def not_anns(table):
    """The ink strokes relayed to bob that lie outside ann's part of the map."""
    return sum(1 for kind, first in table.watcher.strokes
               if kind == 1 and not (ANN[0] <= first[0] < ANN[2] and ANN[1] <= first[1] < ANN[3]))


def holders():
    beside(("dot", "empty", "outside", "zero"))


def passers():
    beside(("passers", "passers3"))


def idle():
    beside(("idle",), 90)


def gm(kinds=("grabbers", "dot", "empty", "passers", "passers3", "idle")):
    for kind in kinds:
        names, how = ([(name, GRABBERS_ADDRESS) for name in GRABBERS], {}) if kind == "grabbers" else KINDS[kind]
        with Table(["ann"], holders=HOLDERS + [name for name, _ in names]) as table:
            hostile_names = Names(table.host.port, names, **how)
            hostile_names.start()
            time.sleep(2)
            drawing_menu(table.host, SLOT4)
            drawn = strokes_every(table.host, GM_AREA, 3.0, 60)
            time.sleep(5)
            hostile_names.stop = True
            print("the game master's strokes every 3 s for 60 s against %s: %s" %
                  ("eight names of one address asking every 50 ms" if kind == "grabbers" else KIND_TEXT[kind],
                   summary(relayed_after(table, drawn, GM_AREA))), flush=True)
            drawing_menu(table.host, SLOT4)
            table.compare("the game master against %s" % kind)


def late(drag=7.0):
    """A peer that keeps the lock while it draws: asked at its press, its stroke and give-back at
    its release after the drag, while ann draws (so that she waits meanwhile)."""
    with Table(["ann"], holders=HOLDERS + ["late"]) as table:
        peer, _ = log_in(table.host.port, "late", "127.0.1.1")
        assert peer
        points = [(DOT_AREA[0] + 10 + i * 8, DOT_AREA[1] + 100 + (i % 2) * 4) for i in range(20)]
        kept_drawing = []

        def long_drag():
            time.sleep(3)
            granted = False
            while not granted and not peer.closed:
                peer.send(frame(b"IMGLQ", texts(PATH) + b"\1"))
                frames = peer.until(b"IMGLR", 5)
                granted = bool(frames) and frames[-1][1][-2] == 1
                if not granted:
                    time.sleep(0.1)
            time.sleep(drag)
            peer.send(ink_frame(points) + frame(b"IMGLQ", texts(PATH) + b"\0"))
            kept_drawing.append(granted)
        thread = threading.Thread(target=long_drag)
        thread.start()
        drawn = strokes_every(table.players["ann"], ANN, 2.0, 20)
        thread.join()
        time.sleep(3)
        relayed = sum(1 for kind, first in table.watcher.strokes if kind == 1 and first == points[0])
        drawing = table.compare("a stroke after its drawer's turn ended")
        print("a peer holding the lock from its press through a %.0f s drag while ann draws: granted at the press: "
              "%s; its stroke relayed to bob: %d; in the saved drawing: %s; ann's strokes: %s; host console: %d turns "
              "held without drawing, %d strokes refused" %
              (drag, kept_drawing and kept_drawing[0], relayed, bool(drawing and ink_at(drawing, points)),
               summary(relayed_after(table, drawn, ANN)), lines(table, "without drawing while others waited"),
               lines(table, "Refused a stroke")), flush=True)


def lapse_lines(table):
    return "%d turns held without drawing, %d offered turns not taken" % (
        lines(table, "without drawing while others waited"), lines(table, "did not take its turn"))


TAKERS = [("taker%d" % a, "127.0.4.%d" % (a + 1)) for a in range(20)]


class TurnTakers(threading.Thread):
    """Names that go by what they are told: each asks once; takes each turn offered to it (the
    host says the lock is free to it alone) take_after seconds after the word came; granted, it
    draws one two-pixel segment at once, a new place each time, and keeps the lock until it hears
    another holds it, and then asks again."""

    def __init__(self, port, names, take_after):
        super().__init__(daemon=True)
        self.peers = logged_in(port, names)
        self.take_after, self.strokes, self.stop = take_after, 0, False
        self.take_at = {peer: None for peer in self.peers}
        self.holds = {peer: False for peer in self.peers}

    def run(self):
        ask = frame(b"IMGLQ", texts(PATH) + b"\1")
        for peer in self.peers:
            peer.send(ask)
        while not self.stop:
            for peer, code, payload in arrived(self.peers, 0.01):
                if code == b"IMGLR" and payload[-2] == 1 and payload[-1] == 1:
                    self.holds[peer] = True
                    n, self.strokes = self.strokes, self.strokes + 1
                    x, y = DOT_AREA[0] + n % 180, DOT_AREA[1] + n // 180
                    peer.send(ink_frame([(x, y), (x + 1, y)]))
                elif code == b"IMGNR":
                    holder = payload.split(b"\0")[1]
                    if payload[-1] == 0 and holder == b"":
                        self.take_at[peer] = time.time() + self.take_after
                    elif self.holds[peer]:
                        self.holds[peer] = False
                        peer.send(ask)
            now = time.time()
            for peer in self.peers:
                if self.take_at[peer] is not None and now >= self.take_at[peer]:
                    self.take_at[peer] = None
                    peer.send(ask)


def stroke11(area, n):
    return stroke_in(area, n)[:11]


def takers(seconds=90):
    for take_after in (0.9, 0.0):
        with Table(["ann"], holders=HOLDERS + [name for name, _ in TAKERS]) as table:
            names = TurnTakers(table.host.port, TAKERS, take_after)
            names.start()
            time.sleep(2)
            drawn = strokes_every(table.players["ann"], ANN, 2.0, seconds, shape=stroke11)
            time.sleep(10)
            names.stop = True
            theirs = not_anns(table)
            print("twenty addresses taking every offered turn %s, drawing a segment and keeping the lock: ann's "
                  "11-point strokes every 2 s for %d s: %s; their strokes relayed to bob: %d of %d sent; host console: "
                  "%s" % ("%.1f s late" % take_after if take_after else "at once", seconds,
                          summary(relayed_after(table, drawn, ANN), 10), theirs, names.strokes, lapse_lines(table)),
                  flush=True)
            table.compare("beside twenty addresses taking their turns %s" % ("late" if take_after else "at once"))
            print(table.refusals(), flush=True)


def wait_for(peer, test, seconds=10):
    """Reads the peer's frames until one passes test(code, payload): True, or False in time."""
    end = time.time() + seconds
    while time.time() < end and not peer.closed:
        code, payload = peer.next(max(0.05, end - time.time()))
        if code is not None and test(code, payload):
            return True
    return False


def granted(code, payload):
    return code == b"IMGLR" and payload[-2] == 1 and payload[-1] == 1


def offered(code, payload):
    return code == b"IMGNR" and payload.split(b"\0")[1] == b"" and payload[-1] == 0


def after(pause=30.0, locked_pause=40.0):
    """Strokes sent long after their turn ended, and under the game master's lock."""
    names = {"hA": "127.0.5.1", "hB": "127.0.5.2", "hA2": "127.0.5.3", "hA3": "127.0.5.4"}
    with Table(["ann"], holders=HOLDERS + list(names)) as table:
        peers = {name: log_in(table.host.port, name, address)[0] for name, address in names.items()}
        ask, give = frame(b"IMGLQ", texts(PATH) + b"\1"), frame(b"IMGLQ", texts(PATH) + b"\0")
        hB = peers["hB"]
        area = DOT_AREA

        def line(n):
            return [(area[0] + 10 + i * 8, area[1] + 20 + n * 12) for i in range(12)]

        def turn_ends_under(name, draws):
            """The name takes the lock (drawing a stroke in its turn, or not); hB asks, takes the turn
            offered to it when the name's turn ended, draws and gives the lock back."""
            peer = peers[name]
            peer.send(ask)
            assert wait_for(peer, granted), "%s was not granted the lock" % name
            if draws:
                peer.send(ink_frame(line(len(sent))))
                sent.append(("%s in its turn" % name, line(len(sent))))
            while hB.next(0)[0] is not None:
                pass
            hB.send(ask)

            def takes(code, payload):
                if offered(code, payload):
                    hB.send(ask)
                return granted(code, payload)
            assert wait_for(hB, takes, 10), "hB got no turn"
            hB.send(ink_frame(line(len(sent))) + give)
            sent.append(("hB's", line(len(sent))))
            return time.time()

        sent = []
        refused_before = lines(table, "Refused a stroke")
        ended = turn_ends_under("hA", True)
        time.sleep(max(0.0, ended + pause - time.time()))
        peers["hA"].send(ink_frame(line(len(sent))))
        sent.append(("hA's %.0f s after its turn ended" % pause, line(len(sent))))
        time.sleep(0.5)
        peers["hA"].send(ink_frame(line(len(sent))))
        sent.append(("hA's second, 0.5 s later", line(len(sent))))
        # hA2 holds the lock through a drag; its turn ends before anything of it came; the game
        # master locks the drawing; its stroke comes 3 s after the end.
        ended = turn_ends_under("hA2", False)
        drawing_menu(table.host, SLOT2)
        locked = wait_for(peers["hA2"], lambda c, p: c == b"IMGNR" and p.split(b"\0")[1] == KEPT.encode(), 10)
        time.sleep(max(0.0, ended + 3 - time.time()))
        peers["hA2"].send(ink_frame(line(len(sent))) + give)
        sent.append(("hA2's, its turn ended under its drag, 3 s on, under the game master's lock", line(len(sent))))
        drawing_menu(table.host, SLOT2)
        time.sleep(2)
        # hA3 drew in its turn; the game master locks the drawing; its stroke comes 40 s on.
        ended = turn_ends_under("hA3", True)
        drawing_menu(table.host, SLOT2)
        time.sleep(max(0.0, ended + locked_pause - time.time()))
        peers["hA3"].send(ink_frame(line(len(sent))))
        sent.append(("hA3's %.0f s after its turn ended, under the game master's lock" % locked_pause,
                     line(len(sent))))
        time.sleep(3)
        got = {first for kind, first in table.watcher.strokes if kind == 1}
        for what, points in sent:
            print("  %s stroke: %s" % (what, "relayed to bob" if points[0] in got else "not relayed"), flush=True)
        print("the game master's lock told to hA2: %s; strokes the host refused: %d" %
              (locked, lines(table, "Refused a stroke") - refused_before), flush=True)
        drawing_menu(table.host, SLOT2)
        table.compare("strokes after their turns")


class PartPeer(threading.Thread):
    """A player's program made from the image control's description alone: at the press it asks
    for the lock (unless it knows another holds it: the press is then ignored, and the user
    presses again half a second later) and collects the stroke while the user drags; told another
    holds the lock meanwhile, it ignores the rest of the stroke, release included; told its
    request was refused, it drops the stroke. At the release, holding the lock, it sends the
    stroke and gives the lock back; not answered yet, the stroke waits for the answer. The user
    drags for `drag` seconds, pausing half a second between strokes, for `seconds`."""

    def __init__(self, port, name, address, area, drag, seconds):
        super().__init__(daemon=True)
        self.peer = logged_in(port, [(name, address)])[0]
        self.name, self.area, self.drag, self.seconds = name.encode(), area, drag, seconds
        self.holder, self.locked, self.asks, self.stroke = b"", False, [], None  # None, "drawing", "waits"
        self.drawn, self.sent = 0, []
        self.lost_in_drag = self.dropped = self.refused_free = self.refused_taken = self.refused_give_backs = 0

    def points(self, n):
        x0, y0 = self.area[0] + 5 + (n % 3) * 60, self.area[1] + 5 + (n // 3 * 9) % (self.area[3] - self.area[1] - 10)
        return [(x0 + i * 3, y0 + (i % 3)) for i in range(18)]

    def answered(self, granted_, locked):
        take = self.asks.pop(0) if self.asks else True
        if not granted_:
            if take:
                if locked:
                    self.refused_taken += 1
                else:
                    self.refused_free += 1
            else:
                self.refused_give_backs += 1
            if self.stroke:
                self.dropped += 1
            self.stroke = None
            return
        self.locked, self.holder = bool(locked), self.name if locked else b""
        if locked and self.stroke == "waits":
            self.send_stroke()

    def send_stroke(self):
        points = self.points(len(self.sent))
        self.sent.append(points)
        self.asks.append(False)
        self.peer.send(ink_frame(points, 200) + frame(b"IMGLQ", texts(PATH) + b"\0"))
        self.stroke = None

    def run(self):
        end, next_press, release_at = time.time() + self.seconds, time.time(), 0.0
        while not self.peer.closed:
            for _, code, payload in arrived([self.peer], 0.01):
                if code == b"IMGNR":
                    self.holder, self.locked = payload.split(b"\0")[1], payload[-1] != 0
                elif code == b"IMGLR":
                    self.answered(payload[-2], payload[-1])
            now = time.time()
            by_another = self.locked and self.holder != self.name
            if self.stroke == "drawing" and by_another:
                self.stroke = None
                self.lost_in_drag += 1
                next_press = now + 0.5
            if self.stroke is None and now >= next_press:
                if now >= end:
                    if not self.asks:
                        return
                    continue
                if by_another:
                    next_press = now + 0.5
                    continue
                self.stroke, release_at = "drawing", now + self.drag
                self.asks.append(True)
                self.peer.send(frame(b"IMGLQ", texts(PATH) + b"\1"))
            if self.stroke == "drawing" and now >= release_at:
                self.drawn += 1
                next_press = now + 0.5
                if not self.asks and self.locked and self.holder == self.name:
                    self.send_stroke()
                else:
                    self.stroke = "waits"


def drag(drags=(2.5, 4.0), seconds=60):
    for length in drags:
        with Table(["ann"], holders=HOLDERS + ["part"]) as table:
            peer = PartPeer(table.host.port, "part", "127.0.6.1", DAN, length, seconds)
            peer.start()
            drawn = strokes_every(table.players["ann"], ANN, 2.0, seconds)
            peer.join(30)
            time.sleep(3)
            got = {first for kind, first in table.watcher.strokes if kind == 1}
            relayed = sum(1 for points in peer.sent if points[0] in got)
            drawing = table.compare("a peer holding the lock through drags of %.1f s" % length)
            saved = sum(1 for points in peer.sent if drawing and ink_at(drawing, points))
            print("a peer from the image control's description, strokes of %.1f s for %d s beside ann: %d drawn, %d "
                  "lost in the drag, %d dropped at a refused press; %d sent, %d relayed to bob, %d in the saved "
                  "drawing; presses refused while the lock was free: %d, while another's: %d; give-backs refused: %d; "
                  "ann's strokes: %s; host console: %s" %
                  (length, seconds, peer.drawn, peer.lost_in_drag, peer.dropped, len(peer.sent), relayed, saved,
                   peer.refused_free, peer.refused_taken, peer.refused_give_backs,
                   summary(relayed_after(table, drawn, ANN)), lapse_lines(table)), flush=True)
            print(table.refusals(), flush=True)


def far(delay=1.0, seconds=60, real_link=False):
    """Ann through a proxy holding every byte `delay` seconds each way (or over a real link that
    does), cat beside her."""
    link = FarLink(delay) if real_link else None
    table = (Table(["ann", "cat"], host_addresses={"ann": HOST_ADDRESS}) if link else
             Table(["ann", "cat"], delays={"ann": delay}))
    if link:
        table.players["ann"].binary = link.wrapped(table.players["ann"].binary)
    try:
        far_table(table, delay, seconds, "over a real link" if link else "through a proxy")
    finally:
        if link:
            link.close()


def farlink():
    far(real_link=True)


def far_table(table, delay, seconds, how):
    with table:
        drawn = {}

        def player(name, area):
            drawn[name] = strokes_every(table.players[name], area, 2.0, seconds)
        threads = [threading.Thread(target=player, args=(name, area)) for name, area in (("ann", ANN), ("cat", CAT))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        time.sleep(10)
        print("ann %.1f s away each way (%s), cat beside her, a stroke every 2 s for %d s each: ann's %s; cat's "
              "%s; host console: %s" % (delay, how, seconds, summary(relayed_after(table, drawn["ann"], ANN)),
                                        summary(relayed_after(table, drawn["cat"], CAT)), lapse_lines(table)),
              flush=True)
        table.compare("ann %.1f s away" % delay)
        print(table.refusals(), flush=True)


def household(seconds=10):
    """A name of ann's own address holds the lock; the game master takes it back; ann draws."""
    with Table(["ann"], holders=HOLDERS + ["house"]) as table:
        peer, _ = log_in(table.host.port, "house")
        assert peer
        peer.send(frame(b"IMGLQ", texts(PATH) + b"\1"))
        end = time.time() + 10
        while holder(table) != "house" and time.time() < end:
            time.sleep(0.05)
        held = holder(table) == "house"
        drawing_menu(table.host, SLOT2)
        time.sleep(0.5)
        drawn = strokes_every(table.players["ann"], ANN, 1.0, seconds)
        time.sleep(3)
        print("a name of ann's address held the lock: %s; the game master's Unlock; ann's strokes in the next %d s: %s"
              % (held, seconds, summary(relayed_after(table, drawn, ANN))), flush=True)


def long_stroke(seconds=33.0):
    with Table(["ann", "cat", "dan"]) as table:
        points = []
        for i in range(int(seconds / 0.1)):
            row, step = divmod(i, 60)
            x = 20 + (step if row % 2 == 0 else 59 - step) * 3
            points.append((x, 20 + row * 35 + i % 2))
        drawn = {}

        def others(name, area):
            drawn[name] = strokes_every(table.players[name], area, 0.8, seconds + 1)
        threads = [threading.Thread(target=others, args=(name, area)) for name, area in (("cat", CAT), ("dan", DAN))]
        for t in threads:
            t.start()
        draw(table.players["ann"], points, pause=0.1)
        released = time.time()
        for t in threads:
            t.join()
        time.sleep(5)
        long_delay = relayed_after(table, [(released, points)], ANN)[0]
        drawing = table.compare("one stroke of %.0f s while two draw every 0.8 s" % seconds)
        saved = {name: sum(1 for _, p in drawn[name] if drawing and ink_at(drawing, p)) for name in drawn}
        print("  ann's long stroke: %s, in the saved drawing: %s; cat: %s, %d in the saved drawing; dan: %s, %d in "
              "the saved drawing" %
              ("relayed %.2f s after its release" % long_delay if long_delay is not None else "never relayed",
               bool(drawing and ink_at(drawing, points)), summary(relayed_after(table, drawn["cat"], CAT)), saved["cat"],
               summary(relayed_after(table, drawn["dan"], DAN)), saved["dan"]), flush=True)
        print(table.refusals(), flush=True)


def kept(trials=(10, 60)):
    for locked_for in trials:
        with Table(["ann"]) as table:
            ann = table.players["ann"]
            drawing_menu(table.host, SLOT2)
            time.sleep(2)
            locked = holder(table) == KEPT
            during = strokes_every(ann, ANN, 2.0, locked_for)
            drawing_menu(table.host, SLOT2)
            time.sleep(2)
            after = strokes_every(ann, ANN, 2.0, 6, first=len(during))
            time.sleep(3)
            told = console(ann).count("game master has locked the drawing")
            drawing = table.compare("locked %d s, then unlocked" % locked_for)
            print("  locked: %s; ann's strokes while locked: %d relayed, %d in the saved drawing; after the unlock: "
                  "%s, %d in the saved drawing; lines ann read naming the game master's lock: %d" %
                  (locked, sum(1 for d in relayed_after(table, during, ANN) if d is not None),
                   sum(1 for _, p in during if drawing and ink_at(drawing, p)), summary(relayed_after(table, after, ANN)),
                   sum(1 for _, p in after if drawing and ink_at(drawing, p)), told), flush=True)


def open_own_window(run):
    """The map from the desk's maps list, in a window of the user's own (not one the game master
    shared), in drawing mode."""
    assert open_maps_list(run), "the maps list did not open"
    assert click_until(run, MAP_LINK, lambda: near(pixel(screenshot(run), *on_map(200, 200)), COLOUR, 40))
    menu_path(run, on_map(*MENU_AT), SLOT4, SLOT4)


def own_windows(strokes=10):
    with Table(["ann"]) as table:
        ann, host = table.players["ann"], table.host
        # Ann closes the window the game master shared and opens the map herself.
        click_until(ann, MAP_CLOSE, lambda: not near(pixel(screenshot(ann), *on_map(200, 200)), COLOUR, 40))
        open_own_window(ann)
        drawn = strokes_every(ann, ANN, 1.0, strokes)
        time.sleep(3)
        print("ann in a map window of her own: %s" % summary(relayed_after(table, drawn, ANN)), flush=True)
        # The game master closes the window he shared (the map's windows on the players' screens
        # close with it) and opens the map again, not shared; ann opens hers again.
        click_until(host, MAP_CLOSE, lambda: not near(pixel(screenshot(host), *on_map(200, 200)), COLOUR, 40))
        open_own_window(host)
        if not near(pixel(screenshot(ann), *on_map(200, 200)), COLOUR, 40):
            open_own_window(ann)
        drawn = strokes_every(host, GM_AREA, 1.0, strokes)
        time.sleep(3)
        print("the game master in a map window he did not share: %s" % summary(relayed_after(table, drawn, GM_AREA)),
              flush=True)
        table.compare("in windows of their own")
        print(table.refusals(), flush=True)


# The evening's players: the character each plays, and its token, in a band of its own right of
# the part of the map that screens are compared over, walked between two places.
CHARACTERS = {"ann": "Ada", "cat": "Cora", "dan": "Dell", "eve": "Edda"}
TOKEN_PICTURE = "tokens/shared/goblin.png"
# (The map window gives the map a grid of 48, where a token lands in the middle of a square.)
TOKEN_X, TOKEN_STEP = 456, 48
TOKEN_Y = {"ann": 24, "cat": 120, "dan": 216, "eve": 312}
SLOT0, SLOT1, SLOT6, SLOT7 = (0, -80), (56, -56), (-80, 0), (-56, -56)


def in_area(rnd, area, length):
    """A straight line of the given length at a random place of the area, as (from, to)."""
    x, y = rnd.randrange(area[0] + 5, area[2] - length - 5), rnd.randrange(area[1] + 5, area[3] - length - 5)
    return (x, y), (x + length, y + rnd.randrange(0, length))


def line(start, end, steps=6):
    return [(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            for i in range(steps + 1)]


def remove_pointers(run):
    """Pointers, "Remove Pointers" (the menu offers it: one of the player's pointers is there)."""
    menu_path(run, on_map(*MENU_AT), SLOT7, SLOT1)


def evening(seconds=1200.0):
    """Each player plays a character and, at once with the others, inks strokes (some released
    with Ctrl held), points (both buttons held, alone or with Ctrl, Alt or Shift; and the Pointers
    menu's arrow or cone, out of drawing mode and back), walks its character's token, chats and
    rolls dice."""
    areas = {"ann": ANN, "cat": CAT, "dan": DAN, "eve": EVE}
    tokens = [(TOKEN_PICTURE, TOKEN_X, TOKEN_Y[name], name) for name in areas]
    with Table(list(areas), slow=["dan"], holders=HOLDERS + ["eve"], tokens=tokens,
               characters=CHARACTERS) as table:
        start = time.time()
        drawn = {name: [] for name in areas}
        done = {name: {} for name in areas}

        def player(name):
            rnd = random.Random(name)
            run, area, n, walked = table.players[name], areas[name], 0, 0
            while time.time() < start + seconds:
                choice = rnd.random()
                if choice < 0.6:
                    points = stroke_in(area, n)
                    released_with = "ctrl" if rnd.random() < 0.1 else None
                    draw(run, points, key_at_release=released_with)
                    drawn[name].append((time.time(), points))
                    n += 1
                    what = "strokes released with Ctrl" if released_with else "strokes"
                elif choice < 0.68:
                    key = rnd.choice([None, "ctrl", "alt", "shift"])
                    draw(run, line(*in_area(rnd, area, 60)), pause=0.03, buttons=("1", "3"), key=key)
                    what = "quick pointers" + (" with " + key if key else "")
                elif choice < 0.73:
                    # Out of drawing mode (Drawing, "Exit Drawing Mode"), the Pointers menu's
                    # arrow or cone dragged, now and then all of the player's pointers removed,
                    # and back into drawing mode.
                    menu_path(run, on_map(*MENU_AT), SLOT4, SLOT4)
                    menu_path(run, on_map(*MENU_AT), SLOT7, rnd.choice([SLOT0, SLOT6]))
                    draw(run, line(*in_area(rnd, area, 70)), pause=0.03)
                    if rnd.random() < 0.5:
                        remove_pointers(run)
                    menu_path(run, on_map(*MENU_AT), SLOT4, SLOT4)
                    what = "pointers from the menu"
                elif choice < 0.83:
                    top = TOKEN_Y[name]
                    ends = [(TOKEN_X, top + TOKEN_STEP * (walked % 2)), (TOKEN_X, top + TOKEN_STEP * ((walked + 1) % 2))]
                    draw(run, line(*ends), pause=0.05)
                    walked += 1
                    what = "token moves"
                else:
                    xdotool_on_window(run, "mousemove", "--window", "{window}", str(CHAT_ENTRY[0]), str(CHAT_ENTRY[1]),
                                      "click", "--window", "{window}", "1")
                    dice = choice > 0.95
                    say(run, "/die 2d6" if dice else "a line of the evening")
                    what = "dice" if dice else "chat lines"
                done[name][what] = done[name].get(what, 0) + 1
                time.sleep(rnd.uniform(0.3, 2.0))
            # The player's pointers go before the screens are compared: a quick one first, so
            # that there is one to remove.
            draw(run, line(*in_area(rnd, area, 60)), pause=0.03, buttons=("1", "3"))
            time.sleep(0.5)
            remove_pointers(run)
        threads = [threading.Thread(target=player, args=(name,)) for name in areas]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        time.sleep(8)
        for name in areas:
            print("%s: %s" % (name, ", ".join("%d %s" % (count, what) for what, count in sorted(done[name].items()))),
                  flush=True)
        codes = table.watcher.codes
        print("bob got %d pointers (%d removed) and %d token changes" %
              (codes[b"PNTRR"], codes[b"PNTDR"], sum(n for code, n in codes.items() if code.startswith(b"TOKU"))),
              flush=True)
        waits = []  # (release, relayed or None, name)
        for name, area in areas.items():
            for (released, _), delay in zip(drawn[name], relayed_after(table, drawn[name], area)):
                waits.append((released, None if delay is None else released + delay, name))
        for block in range(int((seconds + 299) // 300)):
            delays = [got - released for released, got, _ in waits
                      if got is not None and start + block * 300 <= released < start + (block + 1) * 300]
            if delays:
                print("minutes %d-%d: %d strokes, median %.2f s from release to bob, longest %.2f s" %
                      (block * 5, block * 5 + 5, len(delays), statistics.median(delays), max(delays)), flush=True)
        never = sum(1 for _, got, _ in waits if got is None)
        changes = table.watcher.holders + [(time.time(), "x")]
        stalls = []
        for (at, who), (until, _) in zip(changes, changes[1:]):
            if who == "" and until - at > 1.5:
                waiting = sorted({name for released, got, name in waits
                                  if released < until - 1.5 and (got is None or got > until)})
                if waiting:
                    stalls.append("%.1f-%.1f s (%s)" % (at - start, until - start, ", ".join(waiting)))
        print("strokes never relayed: %d; waits over 10 s: %d; times the lock was free over 1.5 s while a released "
              "stroke waited: %d%s; host console: %s" %
              (never, sum(1 for r, g, _ in waits if g is not None and g - r > 10), len(stalls),
               (": " + "; ".join(stalls[:10])) if stalls else "", lapse_lines(table)), flush=True)
        table.compare("after the evening")
        print(table.refusals(), flush=True)


def main():
    parts = sys.argv[2:] or ["hostile", "holders", "passers", "idle", "gm", "late", "household", "long", "kept"]
    if "farlink" in parts:
        own_namespace()
    if parts[0] == "evening":
        evening(float(parts[1]) if len(parts) > 1 else 1200.0)
        return
    for part in parts:
        {"hostile": hostile, "holders": holders, "passers": passers, "idle": idle, "gm": gm, "late": late,
         "takers": takers, "after": after, "drag": drag, "far": far, "farlink": farlink, "household": household,
         "long": long_stroke,
         "kept": kept, "own": own_windows, "evening": evening}[part]()


if __name__ == "__main__":
    main()
