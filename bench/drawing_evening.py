#!/usr/bin/env python3
"""A player draws through its real program at a person's pace while the game master shows the
map: the host shows a 2048x2048 map in its map window and shares it; "ann", a real player program
driven by xdotool, enters drawing mode and draws short strokes (12 to 30 points) at 2.5 a second,
first while the host shows the map at 20 %, then at 100 %, where the game master erases a part
of the map in the middle; "bob", a peer that sends what a player's program sends, watches. For
each phase: each stroke's way from ann's release to bob (median and longest), strokes that never
came, refusals in either console, and whether ann is still at the table. At the end the host
saves, and ann's screen and the host's are held against the saved drawing.

Run under a display after ./scripts/run (or any build with app/Quorvik):
    xvfb-run -a python3 bench/drawing_evening.py build/release [seconds a phase]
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
from drawing_pace_bench import COLOUR, MAPS, SIDE, Watcher, log_in, solid_png, zoom_out  # noqa: E402
from hostile_peer import DB, prepared_host  # noqa: E402
from quorvik_run import (STARTUP, QuorvikRun, chat_log, console, read_png, read_text, screenshot,  # noqa: E402
                         xdotool_on_window)
from starter_screen import (DESK_MAPS, MAP, MAP_LINK, MAP_SHARE, SLOT4, click_until, near, on_map, pixel,  # noqa: E402
                            say)
from test_map_table import SLOT6, menu_path  # noqa: E402

PACE = 2.5
MENU_AT = (250, 120)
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


def phase(ann, watcher, seconds, in_the_middle=None):
    """Strokes at a person's pace for a while: (delays of ann's strokes, strokes never relayed)."""
    first = len(watcher.strokes)
    start, sent, n = time.time(), [], 0
    while time.time() < start + seconds:
        ann_stroke(ann, n)
        sent.append(time.time())
        n += 1
        if in_the_middle and time.time() > start + seconds / 2:
            in_the_middle()
            in_the_middle = None
        time.sleep(max(0.0, start + n / PACE - time.time()))
    time.sleep(3)
    got = [at for at, kind in zip(watcher.strokes[first:], watcher.kinds[first:]) if kind == 1]
    return [b - a for a, b in zip(sent, got)], n - len(got)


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


class DrawingTable:
    """The host showing the map and sharing it, ann's real program in drawing mode on it (joined
    through the port given, the host's own by default) and bob watching; all ended on leaving."""

    def __init__(self, port_for_ann=None):
        self.port_for_ann = port_for_ann
        self.servers = []
        self.host = prepared_host(binary_dir=BINARY_DIR)
        self.ann = QuorvikRun(BINARY_DIR, campaign="Unused")

    def __enter__(self):
        host, ann = self.host, self.ann
        try:
            for run in (host, ann):
                display, server = virtual_display.start()
                self.servers.append(server)
                run.env["DISPLAY"] = display
            with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
                f.write(DB.replace("</root>", MAPS + "</root>"))
            os.makedirs(host.campaign_file("images"))
            with open(host.campaign_file("images/Old Mill.png"), "wb") as f:
                f.write(solid_png(SIDE, SIDE, COLOUR))
            host.start("-l1")
            assert host.wait_for(host.running_ui, STARTUP), host.output()
            ann.launch("-c127.0.0.1", "-uann", "-p%d" % (self.port_for_ann or host.port), "-l1")
            assert ann.wait_for(ann.running_ui, STARTUP), ann.output()
            assert host.wait_for(lambda: "'ann' connected" in console(host), 60), console(host)
            self.watcher = Watcher(log_in(host.port, "bob"))
            self.watcher.start()

            # The game master opens the map and shares it: ann's program shows it; ann draws.
            click_until(host, DESK_MAPS, lambda: True)
            assert click_until(host, MAP_LINK, lambda: near(pixel(screenshot(host), *on_map(200, 200)), COLOUR, 40))
            assert click_until(host, MAP_SHARE, lambda: near(pixel(screenshot(ann), *on_map(200, 200)), COLOUR, 40))
            menu_path(ann, on_map(*MENU_AT), SLOT4, SLOT4)
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *_):
        if hasattr(self, "watcher"):
            self.watcher.stop = True
        self.ann.close()
        self.host.close()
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
        zoom_out(host, 8)
        results.append(("shown at 20 %",) + phase(ann, watcher, seconds))
        # Back to 100 % about the map's corner, so that the view starts there again.
        for _ in range(8):
            xdotool_on_window(host, "mousemove", "--window", "{window}", str(MAP[0] + 2), str(MAP[1] + 2),
                              "click", "--window", "{window}", "4")
            time.sleep(0.2)
        results.append(("shown at 100 %, an erase in the middle",) + phase(ann, watcher, seconds, lambda: erase(host)))
        for what, delays, lost in results:
            print("%-40s %d strokes; to the other player: median %.3f s, longest %.3f s; %d not passed on" %
                  (what, len(delays), statistics.median(delays), max(delays), lost), flush=True)
        print("erases relayed: %d" % sum(1 for kind in watcher.kinds if kind != 1))
        table.report_refusals()
        table.compare_with_saved_drawing()


if __name__ == "__main__":
    main()
