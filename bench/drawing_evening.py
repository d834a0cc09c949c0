#!/usr/bin/env python3
"""A player draws through its real program at a person's pace while the game master shows the
map: the host shows a 2048x2048 map in its map window and shares it; "ann", a real player program
driven by xdotool, enters drawing mode and draws short strokes (12 to 30 points) at 2.5 a second
by the map's top-left corner; "bob", a peer that sends what a player's program sends, watches.
Phases: at 100 % on the corner ann draws in, where the game master erases a part of the map in
the middle; at 100 % with the view dragged to the map's far part (ann's strokes out of it); at
24 % (the whole map in view); the game master's map window closed (ann's shared window goes with
it, and bob draws: his first stroke and the next measured alone, then at a person's pace). For
each phase: the host's processor time (all its threads) per stroke above what it spends
meanwhile without strokes, the frames it draws per stroke (counted by the swap counter preloaded
into it, ./scripts/bench builds it; without it no frames are counted), each stroke's way from
ann's release to bob (median and longest), and strokes that never came; then refusals in either
console, and whether ann is still at the table. At the end the host saves, and ann's screen and
the host's are held against the saved drawing.

Run under a display after ./scripts/bench (or any build with app/Quorvik):
    xvfb-run -a python3 bench/drawing_evening.py build/bench [seconds a phase]
"""
import os
import shutil
import statistics
import sys
import time

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
os.environ["QV_BINARY_DIR"] = BINARY_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import virtual_display  # noqa: E402
from drawing_pace_bench import COLOUR, PATH, SIDE, Watcher, log_in, stroke, write_map_campaign, zoom_out  # noqa: E402
from hostile_peer import frame, prepared_host, texts  # noqa: E402
from quorvik_run import (STARTUP, QuorvikRun, chat_log, console, read_png, read_text, screenshot,  # noqa: E402
                         xdotool_on_window)
from starter_screen import (DESK_MAPS, MAP, MAP_LINK, MAP_SHARE, MAP_WINDOW, SLOT4, click_until, near,  # noqa: E402
                            on_map, pixel, say)
from test_map_table import SLOT6, menu_path  # noqa: E402
from dice_frames_bench import SwapCounter, cpu_seconds  # noqa: E402

PACE = 2.5
MENU_AT = (250, 120)
MAP_CLOSE = (MAP_WINDOW[2] - 24 + 8, MAP_WINDOW[1] + 6 + 8)
# The map's part in the host's view at 100 %: its window's.
VIEW = (MAP_WINDOW[2] - MAP_WINDOW[0] - 28, MAP_WINDOW[3] - MAP_WINDOW[1] - 48)
IDLE_SECONDS = 10
# The part of the map the game master erases, picture coordinates at 100 %.
ERASED = ((30, 30), (230, 30), (230, 180), (30, 180))
# Where ann's strokes lie, and the part of the map both screens are compared over.
COMPARED = (10, 10, 440, 380)


def ann_stroke(ann, n):
    """The n-th hatching stroke, here and there within the map window's view at 100 %."""
    count = 12 + n % 19
    x, y = 20 + (n * 97) % 300, 20 + (n * 61) % 300
    steps = []
    for i in range(count):
        px, py = MAP[0] + x + i * 3, MAP[1] + y + i * (n % 3) + i % 2
        steps += ["mousemove", "--window", "{window}", str(px), str(py)]
        steps += ["mousedown", "1"] if i == 0 else []
        steps += ["sleep", "0.008"]
    xdotool_on_window(ann, *steps, "mouseup", "1")


def host_load(table, seconds):
    """The host's processor time (ms) and frames over the next seconds, doing nothing."""
    pid = table.host.process.pid
    cpu, frames = cpu_seconds(pid), table.frames()
    time.sleep(seconds)
    return (cpu_seconds(pid) - cpu) * 1000, table.frames() - frames


def bob_stroke(table, n):
    """The n-th hatching stroke as bob's program sends it, the lock taken before and given back
    after it, here and there on the map."""
    table.watcher.peer.send(frame(b"IMGLQ", texts(PATH) + b"\1") + stroke(n) + frame(b"IMGLQ", texts(PATH) + b"\0"))


def one_stroke(table, n):
    """The host's processor time (ms) for bob's n-th stroke alone, above what it spends meanwhile
    idle."""
    pid = table.host.process.pid
    idle_ms, _ = host_load(table, IDLE_SECONDS)
    cpu = cpu_seconds(pid)
    bob_stroke(table, n)
    time.sleep(IDLE_SECONDS)
    return (cpu_seconds(pid) - cpu) * 1000 - idle_ms


def phase(table, seconds, in_the_middle=None, draw=None):
    """Strokes at a person's pace for a while, ann's (or draw(n)'s): (host ms per stroke above
    idle, host frames per stroke above idle, delays of ann's strokes to bob, strokes never relayed
    to him)."""
    ann, watcher, pid = table.ann, table.watcher, table.host.process.pid
    draw = draw or (lambda n: ann_stroke(ann, n))
    idle_ms, idle_frames = host_load(table, IDLE_SECONDS)
    first = len(watcher.strokes)
    cpu, frames = cpu_seconds(pid), table.frames()
    start, sent, n = time.time(), [], 0
    while time.time() < start + seconds:
        draw(n)
        sent.append(time.time())
        n += 1
        if in_the_middle and time.time() > start + seconds / 2:
            in_the_middle()
            in_the_middle = None
        time.sleep(max(0.0, start + n / PACE - time.time()))
    time.sleep(3)
    took = time.time() - start
    busy_ms, drawn = (cpu_seconds(pid) - cpu) * 1000, table.frames() - frames
    per_stroke = (busy_ms - idle_ms * took / IDLE_SECONDS) / max(n, 1)
    frames_per_stroke = (drawn - idle_frames * took / IDLE_SECONDS) / max(n, 1)
    got = [at for at, kind in zip(watcher.strokes[first:], watcher.kinds[first:]) if kind == 1]
    return per_stroke, frames_per_stroke, [b - a for a, b in zip(sent, got)], n - len(got)


def zoom_in_about(host, x, y, notches=8):
    """The wheel on the host's map at a point of its window: the view zooms in about it."""
    for _ in range(notches):
        xdotool_on_window(host, "mousemove", "--window", "{window}", str(MAP[0] + x), str(MAP[1] + y),
                          "click", "--window", "{window}", "4")
        time.sleep(0.2)


def pan(host, dx, dy, times):
    """The game master drags the map with the middle button, by (dx, dy) each time."""
    x, y = MAP[0] + VIEW[0] // 2, MAP[1] + VIEW[1] // 2
    for _ in range(times):
        steps = ["mousemove", "--window", "{window}", str(x), str(y), "mousedown", "2"]
        for i in range(1, 9):
            steps += ["sleep", "0.03", "mousemove", "--window", "{window}", str(x + dx * i // 8), str(y + dy * i // 8)]
        xdotool_on_window(host, *steps, "sleep", "0.05", "mouseup", "2")
        time.sleep(0.2)


def erase(host):
    """The game master enters drawing mode, turns it to erasing and erases a part of the map."""
    menu_path(host, on_map(*MENU_AT), SLOT4, SLOT4)
    menu_path(host, on_map(*MENU_AT), SLOT4, SLOT6)
    corners = [on_map(x, y) for x, y in ERASED + ERASED[:1]]
    steps = ["mousemove", "--window", "{window}", str(corners[0][0]), str(corners[0][1]), "mousedown", "1"]
    for x, y in corners[1:]:
        steps += ["sleep", "0.05", "mousemove", "--window", "{window}", str(x), str(y)]
    xdotool_on_window(host, *steps, "sleep", "0.05", "mouseup", "1")
    menu_path(host, on_map(*MENU_AT), SLOT4, SLOT4)


def differing(shot, drawing):
    """(ink the saved drawing has that the screen lacks, ink the screen shows that the drawing
    lacks), in points of the compared part: both none when the screen shows the drawing."""
    _, _, channels, rows = drawing
    _, _, shot_channels, shot_rows = read_png(shot)
    missing = extra = 0
    for y in range(COMPARED[1], COMPARED[3]):
        for x in range(COMPARED[0], COMPARED[2]):
            sx, sy = on_map(x, y)
            darkest = max(shot_rows[sy][sx * shot_channels:sx * shot_channels + 3])
            if rows[y][x * channels] >= 200 and darkest > 100:
                missing += 1
            elif darkest < 40 and not any(rows[y + dy][(x + dx) * channels] for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                extra += 1
    return missing, extra


def open_and_share(host, players):
    """The game master opens the map and shares it until each player's program shows it; each
    player then takes the pen."""
    click_until(host, DESK_MAPS, lambda: True)
    assert click_until(host, MAP_LINK, lambda: near(pixel(screenshot(host), *on_map(200, 200)), COLOUR, 40))
    for run in players:
        assert click_until(host, MAP_SHARE, lambda: near(pixel(screenshot(run), *on_map(200, 200)), COLOUR, 40))
    for run in players:
        menu_path(run, on_map(*MENU_AT), SLOT4, SLOT4)


class DrawingTable:
    """The host showing the map and sharing it, ann's real program in drawing mode on it (joined
    through the port given, the host's own by default) and bob watching; all ended on leaving."""

    def __init__(self, port_for_ann=None):
        self.port_for_ann = port_for_ann
        self.servers = []
        self.host = prepared_host(binary_dir=BINARY_DIR)
        self.ann = QuorvikRun(BINARY_DIR, campaign="Unused")
        self.swaps = SwapCounter(BINARY_DIR)
        if os.path.exists(self.swaps.library):
            self.host.env = self.swaps.env(self.host.env)

    def frames(self):
        """The frames the host has shown so far."""
        return self.swaps.frames()

    def __enter__(self):
        host, ann = self.host, self.ann
        try:
            for run in (host, ann):
                display, server = virtual_display.start()
                self.servers.append(server)
                run.env["DISPLAY"] = display
            write_map_campaign(host)
            host.start("-l1")
            assert host.wait_for(host.running_ui, STARTUP), host.output()
            ann.launch("-c127.0.0.1", "-uann", "-p%d" % (self.port_for_ann or host.port), "-l1")
            assert ann.wait_for(ann.running_ui, STARTUP), ann.output()
            assert host.wait_for(lambda: "'ann' connected" in console(host), 60), console(host)
            self.watcher = Watcher(log_in(host.port, "bob"))
            self.watcher.start()

            open_and_share(host, [ann])
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *_):
        if hasattr(self, "watcher"):
            self.watcher.stop = True
        self.ann.close()
        self.host.close()
        self.swaps.close()
        for server in self.servers:
            virtual_display.stop(server)

    def report_refusals(self):
        host, ann = self.host, self.ann
        print("ann still at the table: %s; host console refusals: %d; ann's console lines of refusals: %d" %
              (ann.process.poll() is None and "disconnected" not in console(host), console(host).count("Refused"),
               console(ann).count("not take")), flush=True)

    def compare_with_saved_drawing(self):
        """The host saves; each screen's ink against the saved drawing."""
        host = self.host
        said = chat_log(host).count(b"Campaign saved.")
        say(host, "/save")
        assert host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > said, 120)
        db = read_text(host.campaign_file("db.xml"))
        name = db.split("<drawing>")[1].split("</drawing>")[0]
        drawing = read_png(host.campaign_file(name))
        kept = os.environ.get("QV_SCREENSHOT_DIR")
        if kept:
            shutil.copy(host.campaign_file(name), os.path.join(kept, "drawing.png"))
        time.sleep(2)
        for who, run in (("ann", self.ann), ("the game master", host)):
            shot = screenshot(run)
            if kept:
                shutil.copy(shot, os.path.join(kept, "%s.png" % who.split()[-1]))
            missing, extra = differing(shot, drawing)
            print("%s's screen against the saved drawing: %d points of its ink missing, %d points of ink it "
                  "lacks" % (who, missing, extra), flush=True)


def main():
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 300
    with DrawingTable() as table:
        host, ann, watcher = table.host, table.ann, table.watcher
        results = []
        results.append(("shown at 100 %, in view, an erase in the middle",) +
                       phase(table, seconds, lambda: erase(host)))
        # The game master drags his view to the map's far part: ann's strokes lie out of it.
        pan(host, -VIEW[0] // 2, -VIEW[1] // 2, 4)
        results.append(("shown at 100 %, strokes out of view",) + phase(table, seconds))
        pan(host, VIEW[0] // 2, VIEW[1] // 2, 4)
        zoom_out(host, 8)
        results.append(("shown at 24 %, strokes in view",) + phase(table, seconds))
        # The game master closes the map (the window he shared goes from ann's screen too); bob,
        # who holds the map, draws on it: his first stroke and the next alone, then strokes at a
        # person's pace.
        assert click_until(host, MAP_CLOSE, lambda: not near(pixel(screenshot(host), *on_map(200, 200)), COLOUR, 40))
        closed_first, closed_second = one_stroke(table, 1000), one_stroke(table, 1001)
        results.append(("map closed (bob's strokes)",) + phase(table, seconds, draw=lambda n: bob_stroke(table, n)))
        # Shown again, back at 100 % about the map's corner, and shared with that view.
        assert click_until(host, MAP_LINK, lambda: near(pixel(screenshot(host), *on_map(200, 200)), COLOUR, 40))
        zoom_in_about(host, 2, 2)
        assert click_until(host, MAP_SHARE, lambda: near(pixel(screenshot(ann), *on_map(200, 200)), COLOUR, 40))
        for what, per_stroke, frames, delays, lost in results:
            relayed = ("to the other player: median %.3f s, longest %.3f s; %d not passed on" %
                       (statistics.median(delays), max(delays), lost)) if delays else "(his own, not relayed to him)"
            print("%-48s %d strokes; host %.2f ms of processor time and %.2f frames a stroke; %s" %
                  (what, len(delays) + lost, per_stroke, frames, relayed), flush=True)
        print("map closed: bob's first stroke took the host %.0f ms of processor time, his second %.0f ms" %
              (closed_first, closed_second))
        print("erases relayed: %d" % sum(1 for kind in watcher.kinds if kind != 1))
        table.report_refusals()
        table.compare_with_saved_drawing()


if __name__ == "__main__":
    main()
