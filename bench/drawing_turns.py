#!/usr/bin/env python3
"""Turns at the drawing lock through the real programs: the host shows the map of
drawing_together.py and shares it with real player programs driven by xdotool, in drawing mode;
"bob", a peer, watches what is relayed and who holds the lock. Parts, each chosen by name:

  hostile  names of one address (127.0.1.1), logged in as a player's program logs in, ask for the
           lock every 50 ms whenever they do not hold it and never give it back: eight names, then
           one. "ann" draws a stroke every 2 s for 60 s; at 25 s, while a name holds the lock, the
           game master chooses "Unlock Drawing Layer". How many of her strokes reach bob and how
           long after their release; how many names the host kept.
  gm       the game master draws a stroke every 3 s for 60 s on his own map against the eight names:
           how many reach bob.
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
    xvfb-run -a python3 bench/drawing_turns.py build/release [hostile] [gm] [long] [kept] [own] [evening [seconds]]
"""
import os
import random
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from drawing_evening import MAP_CLOSE  # noqa: E402
from drawing_pace_bench import COLOUR  # noqa: E402
from drawing_together import ANN, CAT, HOLDERS, MENU_AT, PATH, SLOT4, Table, draw, ink_at, on_map  # noqa: E402
from hostile_peer import frame, texts  # noqa: E402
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


class Grabbers(threading.Thread):
    """Names of one address that ask for the lock every 50 ms whenever they do not hold it, and
    never give it back."""

    def __init__(self, port, count):
        super().__init__(daemon=True)
        self.peers = []
        for name in GRABBERS[:count]:
            peer, _ = log_in(port, name, GRABBERS_ADDRESS)
            assert peer, "%s was not let in" % name
            self.peers.append(peer)
        self.holds = [False] * count
        self.stop = False

    def run(self):
        ask = frame(b"IMGLQ", texts(PATH) + b"\1")
        while not self.stop:
            began = time.time()
            for n, peer in enumerate(self.peers):
                while not peer.closed:
                    code, payload = peer.next(0.002)
                    if code is None:
                        break
                    if code == b"IMGLR":
                        self.holds[n] = payload[-2] == 1 and payload[-1] == 1
                    elif code == b"IMGNR":
                        self.holds[n] = False
                if not self.holds[n] and not peer.closed:
                    peer.send(ask)
            time.sleep(max(0.0, began + 0.05 - time.time()))

    def connected(self):
        return sum(1 for peer in self.peers if not peer.closed)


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


def summary(delays):
    kept = [d for d in delays if d is not None]
    if not kept:
        return "none reached bob"
    return "%d of %d reached bob; from release: median %.2f s, longest %.2f s" % (
        len(kept), len(delays), statistics.median(kept), max(kept))


def strokes_every(run, area, every, seconds, first=0):
    """Strokes in the area, one every `every` seconds for a while: [(release time, points)]."""
    out, start, n = [], time.time(), first
    while time.time() < start + seconds:
        points = stroke_in(area, n)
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
            unlock = threading.Thread(target=lambda: (time.sleep(25), unlocked.append(unlock_from_grabber(table))))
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


def gm(count=8):
    with Table(["ann"], holders=HOLDERS + GRABBERS) as table:
        grabbers = Grabbers(table.host.port, count)
        grabbers.start()
        time.sleep(2)
        drawing_menu(table.host, SLOT4)
        drawn = strokes_every(table.host, GM_AREA, 3.0, 60)
        time.sleep(5)
        grabbers.stop = True
        print("the game master's strokes every 3 s for 60 s against %d names: %s" %
              (count, summary(relayed_after(table, drawn, GM_AREA))), flush=True)
        drawing_menu(table.host, SLOT4)
        table.compare("the game master against %d names" % count)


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
              "stroke waited: %d%s" % (never, sum(1 for r, g, _ in waits if g is not None and g - r > 10), len(stalls),
                                       (": " + "; ".join(stalls[:10])) if stalls else ""), flush=True)
        table.compare("after the evening")
        print(table.refusals(), flush=True)


def main():
    parts = sys.argv[2:] or ["hostile", "gm", "long", "kept"]
    if parts[0] == "evening":
        evening(float(parts[1]) if len(parts) > 1 else 1200.0)
        return
    for part in parts:
        {"hostile": hostile, "gm": gm, "long": long_stroke, "kept": kept, "own": own_windows, "evening": evening}[part]()


if __name__ == "__main__":
    main()
