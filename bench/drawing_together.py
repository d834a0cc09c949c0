#!/usr/bin/env python3
"""People drawing on one map at the same time through the real programs: the host shows a
2048x2048 map in its map window and shares it; real player programs driven by xdotool draw on it
in drawing mode, and peers that speak as a player's program does (the lock asked for, waited for,
the stroke sent and the lock given back) draw beside them; "bob", a peer, watches what is relayed.
Three parts, each chosen by name:

  together  "ann" and "cat" draw 8 strokes each, one every 0.8 s, at the same moment (several
            rounds); then the game master erases a part of the map while ann, cat and the peer
            "dan" draw. Every stroke and the erase relayed, and in the saved drawing.
  lag       ann joins through a proxy that holds every byte 40 ms each way and draws 80 strokes,
            one a second, while eight peers draw about one a second each: how many of hers reach
            bob.
  clear     the game master's Clear Drawing at moments from 0.3 s before to 0.4 s after the release
            of one of ann's strokes.

After each part (each trial of "clear") the host saves and each real program's screen is held
against the saved drawing: points of its ink missing, points of ink it lacks.

Run under a display after ./scripts/run (or any build with app/Quorvik):
    xvfb-run -a python3 bench/drawing_together.py build/release [together] [lag] [clear]
"""
import collections
import os
import random
import shutil
import struct
import sys
import threading
import time

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
os.environ["QV_BINARY_DIR"] = BINARY_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import virtual_display  # noqa: E402
from drawing_evening import MENU_AT, differing, open_and_share  # noqa: E402
from drawing_pace_bench import PATH, SIDE, log_in, write_map_campaign  # noqa: E402
from drawing_through_lag import DELAY, DelayingProxy  # noqa: E402
from hostile_peer import frame, int32, prepared_host, texts  # noqa: E402
from quorvik_run import STARTUP, QuorvikRun, chat_log, console, read_png, read_text, screenshot, xdotool_on_window  # noqa: E402
from starter_screen import MAP, SLOT4, on_map, say  # noqa: E402
from test_map_table import SLOT6, MapTable, menu_path, offset  # noqa: E402

SLOT5 = (-56, 56)
PEERS = ["p%d" % n for n in range(1, 9)]
HOLDERS = ["ann", "bob", "cat", "dan"] + PEERS


def maps(names=HOLDERS, tokens=()):
    """The map's record, held by the names, with tokens [(picture, x, y, owner)] on it, each its
    owner's alone to move."""
    holders = "".join('\t\t\t<holder name="%s" />\r\n' % name for name in names)
    placed = "".join('\t\t\t\t\t<token><prototype>%s</prototype><id>%d</id><x>%d</x><y>%d</y><orientation>0'
                     '</orientation><owner>%s</owner><unmodifiable /></token>\r\n' % (picture, n + 1, x, y, owner)
                     for n, (picture, x, y, owner) in enumerate(tokens))
    if placed:
        placed = ('\t\t\t\t<tokens>\r\n\t\t\t\t\t<idcounter>%d</idcounter>\r\n' % (len(tokens) + 1) + placed +
                  '\t\t\t\t</tokens>\r\n')
    return ('\t<image>\r\n\t\t<mill>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/Old Mill.png</bitmap>\r\n' +
            placed + '\t\t\t</image>\r\n\t\t\t<name type="string">Mill</name>\r\n' + holders +
            '\t\t</mill>\r\n\t</image>\r\n')


def ink_frame(points, strength=255):
    coords = b"".join(struct.pack("<hh", x, y) for x, y in points)
    return frame(b"IMSTQ", texts(PATH) + int32(0) + int32(1) + int32(0) + int32(len(points)) + coords +
                 int32(len(points)) + int32(strength) * len(points))


def read_stroke(payload):
    """(kind, first point) of a relayed stroke."""
    at = payload.index(b"\0") + 1
    _, kind, _, count = struct.unpack("<iiii", payload[at:at + 16])
    x, y = struct.unpack("<hh", payload[at + 16:at + 20]) if count else (0, 0)
    return kind, (x, y)


class Watcher(threading.Thread):
    """All that bob gets: each relayed stroke's kind and first point, in order, and when it came;
    who holds the drawing lock from when (the holder's name, "" for none); how many frames of
    each code."""

    def __init__(self, peer):
        super().__init__(daemon=True)
        self.peer, self.strokes, self.times, self.holders, self.stop = peer, [], [], [], False
        self.codes = collections.Counter()

    def run(self):
        while not self.stop and not self.peer.closed:
            code, payload = self.peer.next(0.2)
            if code is None:
                continue
            self.codes[code] += 1
            if code == b"IMSTR":
                self.strokes.append(read_stroke(payload))
                self.times.append(time.time())
            elif code == b"IMGNR":
                holder = payload.split(b"\0")[1].decode("latin-1")
                self.holders.append((time.time(), holder if payload[-1] else ""))

    def count(self, within, first=0, kind=1):
        return sum(1 for k, (x, y) in self.strokes[first:]
                   if k == kind and within[0] <= x < within[2] and within[1] <= y < within[3])


class HonestDrawer(threading.Thread):
    """A peer drawing as a player's program does: it asks for the lock, waits for the answer, sends
    its stroke and gives the lock back; refused, it asks again once the host says the lock is free.
    Short strokes in its area, one every `every` seconds (give or take a third), until stopped."""

    def __init__(self, port, name, area, every):
        super().__init__(daemon=True)
        self.peer = log_in(port, name)
        self.name, self.area, self.every = name, area, every
        self.stop, self.sent, self.refused = False, 0, 0
        self.random = random.Random(name)

    def answer(self, seconds):
        """The next IMGLR (granted, locked), reading all else; None when none came."""
        end = time.time() + seconds
        while time.time() < end and not self.peer.closed:
            code, payload = self.peer.next(0.2)
            if code == b"IMGLR":
                return payload[-2], payload[-1]
        return None

    def wait_until_free(self, seconds):
        end = time.time() + seconds
        while time.time() < end and not self.peer.closed:
            code, payload = self.peer.next(0.2)
            if code == b"IMGNR" and payload.endswith(b"\0\0"):
                return

    def run(self):
        next_at = time.time() + self.random.uniform(0, self.every)
        while not self.stop and not self.peer.closed:
            while time.time() < next_at and not self.stop:
                self.peer.next(max(0.01, min(0.2, next_at - time.time())))
            if self.stop:
                return
            self.draw_once()
            next_at += self.every * self.random.uniform(0.67, 1.33)

    def draw_once(self):
        granted = False
        while not granted and not self.stop and not self.peer.closed:
            self.peer.send(frame(b"IMGLQ", texts(PATH) + b"\1"))
            got = self.answer(30)
            granted = bool(got and got[0])
            if not granted:
                self.refused += 1
                self.wait_until_free(2)
        if not granted:
            return
        x = self.random.randrange(self.area[0], self.area[2] - 40)
        y = self.random.randrange(self.area[1], self.area[3] - 10)
        points = [(x + i * 6, y + (i % 2) * 3) for i in range(6)]
        self.peer.send(ink_frame(points) + frame(b"IMGLQ", texts(PATH) + b"\0"))
        self.answer(30)
        self.sent += 1


def draw(run, points, pause=0.02, buttons=("1",), key=None, key_at_release=None):
    """Presses on the first point, moves through the others `pause` apart and lets go, in one
    command: with the left button, or the buttons given (pressed in order, let go the other way
    round); with a key ("ctrl", "alt", "shift") held from the press, or pressed just before the
    release (key_at_release), until after it."""
    steps = ["keydown", key] if key else []
    for i, (x, y) in enumerate(points):
        steps += ["mousemove", "--window", "{window}", str(MAP[0] + x), str(MAP[1] + y)]
        if i == 0:
            for button in buttons:
                steps += ["mousedown", button]
        steps += ["sleep", str(pause)]
    steps += ["keydown", key_at_release] if key_at_release else []
    for button in reversed(buttons):
        steps += ["mouseup", button]
    steps += ["keyup", key or key_at_release] if key or key_at_release else []
    xdotool_on_window(run, *steps)


def hatch(left, top, n, count=15):
    """The n-th short stroke of an area 180 wide: a slanted line of count points."""
    x, y = left + 10 + (n * 37) % 120, top + 10 + (n * 23) % 200
    return [(x + i * 3, y + i * 2 + i % 2) for i in range(count)]


class Table:
    """The host showing the map and sharing it, real player programs in drawing mode on it (joined
    through a proxy of 80 ms round trip for those named in slow, of the delay each way given for
    those named in delays) and bob watching; all ended on
    leaving. Tokens as maps() takes them lie on the map (their pictures the host's shared ones);
    each player named in characters plays a character of that name, made at the table before
    the map is shared."""

    def __init__(self, players, slow=(), holders=HOLDERS, tokens=(), characters=None, delays=None,
                 host_addresses=None):
        # Each slow player's proxy holds every byte this long each way.
        self.delays = dict(delays or {}, **{name: DELAY for name in slow})
        self.names, self.slow, self.holders = players, set(self.delays), holders
        # The host's address as a player's program joins it (127.0.0.1 by default).
        self.host_addresses = host_addresses or {}
        self.tokens, self.characters = tokens, characters or {}
        self.servers, self.proxies, self.drawers = [], [], []
        self.host = prepared_host(binary_dir=BINARY_DIR)
        self.players = {name: QuorvikRun(BINARY_DIR, campaign="Unused") for name in players}

    def __enter__(self):
        host = self.host
        try:
            for run in [host] + list(self.players.values()):
                display, server = virtual_display.start()
                self.servers.append(server)
                run.env["DISPLAY"] = display
            write_map_campaign(host, maps(self.holders, self.tokens))
            for picture in {token[0] for token in self.tokens}:
                os.makedirs(os.path.dirname(os.path.join(host.data, picture)), exist_ok=True)
                shutil.copy(os.path.join(BINARY_DIR, "data", picture), os.path.join(host.data, picture))
            host.start("-l1")
            assert host.wait_for(host.running_ui, STARTUP), host.output()
            for name, run in self.players.items():
                port = host.port
                if name in self.slow:
                    proxy = DelayingProxy(host.port, self.delays[name])
                    proxy.start()
                    self.proxies.append(proxy)
                    port = proxy.port
                run.launch("-c" + self.host_addresses.get(name, "127.0.0.1"), "-u" + name, "-p%d" % port, "-l1")
            for name, run in self.players.items():
                assert run.wait_for(run.running_ui, STARTUP), run.output()
                assert host.wait_for(lambda: "'%s' connected" % name in console(host), 60), console(host)
            for name, character in self.characters.items():
                MapTable().play_a_character(self.players[name], host, character)
            self.watcher = Watcher(log_in(host.port, "bob"))
            self.watcher.start()
            open_and_share(host, list(self.players.values()))
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *_):
        for drawer in self.drawers:
            drawer.stop = True
        if hasattr(self, "watcher"):
            self.watcher.stop = True
        for run in self.players.values():
            run.close()
        self.host.close()
        for server in self.servers:
            virtual_display.stop(server)

    def peers(self, names, area, every):
        drawers = [HonestDrawer(self.host.port, name, area, every) for name in names]
        self.drawers += drawers
        for drawer in drawers:
            drawer.start()
        return drawers

    def compare(self, what):
        """The host saves; each screen against the saved drawing: [(who, missing, extra)]."""
        host = self.host
        said = chat_log(host).count(b"Campaign saved.")
        say(host, "/save")
        assert host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > said, 120)
        db = read_text(host.campaign_file("db.xml"))
        drawing = None
        if "<drawing>" in db:
            drawing = read_png(host.campaign_file(db.split("<drawing>")[1].split("</drawing>")[0]))
        time.sleep(2)
        out = []
        kept = os.environ.get("QV_SCREENSHOT_DIR")
        self.compared = getattr(self, "compared", 0) + 1
        for who, run in list(self.players.items()) + [("the game master", host)]:
            shot = screenshot(run)
            if kept:
                shutil.copy(shot, os.path.join(kept, "%02d-%s.png" % (self.compared, who.split()[-1])))
            if drawing:
                missing, extra = differing(shot, drawing)
            else:
                _, _, channels, rows = read_png(shot)
                missing, extra = 0, sum(1 for y in range(10, 380) for x in range(10, 440)
                                        if max(rows[on_map(x, y)[1]][on_map(x, y)[0] * channels:
                                                                     on_map(x, y)[0] * channels + 3]) < 40)
            out.append((who, missing, extra))
        print("%s: %s" % (what, "; ".join("%s's screen %d points of ink missing, %d extra" % o for o in out)),
              flush=True)
        return drawing

    def refusals(self):
        host = self.host
        lines = [line for line in console(host).splitlines() if "Refused" in line]
        kept = sum(console(run).count("could not be kept") for run in self.players.values())
        return "host console refusals: %d%s; strokes not kept (lines on the players' consoles): %d" % (
            len(lines), (" (first: %s)" % lines[0]) if lines else "", kept)


def ink_at(drawing, points):
    """Whether the saved drawing has ink on the middle point of a stroke."""
    _, _, channels, rows = drawing
    x, y = points[len(points) // 2]
    return any(rows[y + dy][(x + dx) * channels] for dy in (-1, 0, 1) for dx in (-1, 0, 1))


ANN, CAT, DAN = (10, 10, 200, 240), (230, 10, 420, 240), (10, 260, 420, 370)


def together(rounds=3):
    with Table(["ann", "cat"]) as table:
        watcher = table.watcher
        for r in range(rounds):
            first = len(watcher.strokes)
            strokes = {"ann": [hatch(ANN[0], ANN[1], n + 8 * r) for n in range(8)],
                       "cat": [hatch(CAT[0], CAT[1], n + 8 * r) for n in range(8)]}

            def player(name):
                start = time.time()
                for n, points in enumerate(strokes[name]):
                    time.sleep(max(0.0, start + n * 0.8 - time.time()))
                    draw(table.players[name], points)
            threads = [threading.Thread(target=player, args=(name,)) for name in strokes]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            time.sleep(3)
            drawing = table.compare("two players at once, round %d" % (r + 1))
            kept = {name: sum(1 for points in strokes[name] if drawing and ink_at(drawing, points)) for name in strokes}
            print("  relayed to bob: ann %d of 8, cat %d of 8; in the saved drawing: ann %d, cat %d" %
                  (watcher.count(ANN, first), watcher.count(CAT, first), kept["ann"], kept["cat"]), flush=True)

        # The game master erases a part of the map where ann and cat draw, while they and dan draw.
        first = len(watcher.strokes)
        dan = table.peers(["dan"], DAN, 0.5)[0]
        host = table.host
        menu_path(host, on_map(*MENU_AT), SLOT4, SLOT4)
        menu_path(host, on_map(*MENU_AT), SLOT4, SLOT6)
        drawn = {}

        def player(name, area):
            start = time.time()
            drawn[name] = 0
            for n in range(10):
                time.sleep(max(0.0, start + n * 0.6 - time.time()))
                draw(table.players[name], hatch(area[0], area[1], 100 + n))
                drawn[name] += 1
        threads = [threading.Thread(target=player, args=(name, area)) for name, area in (("ann", ANN), ("cat", CAT))]
        for t in threads:
            t.start()
        time.sleep(2)
        corners = [(120, 60), (330, 60), (330, 200), (120, 200), (120, 60)]
        sides = [(a[0] + (b[0] - a[0]) * i // 6, a[1] + (b[1] - a[1]) * i // 6)
                 for a, b in zip(corners, corners[1:]) for i in range(6)]
        draw(host, sides + corners[-1:], pause=0.03)
        for t in threads:
            t.join()
        dan.stop = True
        time.sleep(3)
        menu_path(host, on_map(*MENU_AT), SLOT4, SLOT4)
        print("the game master erases while three draw: erases relayed %d of 1; strokes relayed: ann %d of %d, "
              "cat %d of %d, dan %d of %d" % (watcher.count((0, 0, SIDE, SIDE), first, kind=2),
                                              watcher.count(ANN, first), drawn["ann"], watcher.count(CAT, first),
                                              drawn["cat"], watcher.count(DAN, first), dan.sent), flush=True)
        table.compare("after the erase")
        print(table.refusals(), flush=True)


def lag(strokes=80):
    with Table(["ann"], slow=["ann"]) as table:
        watcher = table.watcher
        others = table.peers(PEERS, DAN, 1.0)
        time.sleep(3)
        first = len(watcher.strokes)
        start = time.time()
        for n in range(strokes):
            time.sleep(max(0.0, start + n * 1.0 - time.time()))
            draw(table.players["ann"], hatch(ANN[0], ANN[1], n) if n % 2 else hatch(CAT[0], CAT[1], n))
        time.sleep(5)
        for drawer in others:
            drawer.stop = True
        time.sleep(3)
        mine = watcher.count(ANN, first) + watcher.count(CAT, first)
        print("ann through 80 ms among eight others: %d of %d of her strokes reached bob; the others sent %d "
              "strokes (%d of their requests refused while another drew)" %
              (mine, strokes, sum(d.sent for d in others), sum(d.refused for d in others)), flush=True)
        table.compare("at the end")
        print(table.refusals(), flush=True)


def clear(offsets=tuple(n / 40 for n in range(-18, 17))):
    with Table(["ann"]) as table:
        host = table.host
        ann = table.players["ann"]
        drawing_menu = offset(on_map(*MENU_AT), SLOT4)
        # Dan draws a little before each trial, so that there is a drawing to clear.
        dan = HonestDrawer(host.port, "dan", DAN, 1.0)
        for n, at in enumerate(offsets):
            dan.draw_once()
            time.sleep(1)
            # A stroke of 0.6 s; the game master's menu is open on its Drawing part meanwhile, and
            # "Clear Drawing" is clicked at its moment.
            menu_path(host, on_map(*MENU_AT), SLOT4)
            points = [(40 + i * 12, 40 + n * 25 + i % 3) for i in range(31)]
            pause = 0.02
            started = time.time()
            ended = []
            stroke = threading.Thread(target=lambda: (draw(ann, points, pause), ended.append(time.time() - started)))
            stroke.start()
            # Where the release falls: the command's own start-up, then the moves and their pauses.
            time.sleep(max(0.0, started + 0.05 + len(points) * pause * 1.0 + at - time.time()))
            xdotool_on_window(host, "windowraise", "{window}", "mousemove", "--window", "{window}",
                              str(offset(drawing_menu, SLOT5)[0]), str(offset(drawing_menu, SLOT5)[1]),
                              "click", "--window", "{window}", "3")
            clicked = time.time() - started
            stroke.join()
            time.sleep(2)
            drawing = table.compare("Clear Drawing %+.2f s from the release (the click's command ended at %.2f s, the "
                                    "stroke's at %.2f s)" % (at, clicked, ended[0]))
            print("  the stroke is in the saved drawing: %s" % bool(drawing and ink_at(drawing, points)), flush=True)
        print(table.refusals(), flush=True)


def main():
    parts = sys.argv[2:] or ["together", "lag", "clear"]
    for part in parts:
        {"together": together, "lag": lag, "clear": clear}[part]()


if __name__ == "__main__":
    main()
