#!/usr/bin/env python3
"""What opening a large map costs the table: the real host of "Starter" with a 4096x4096 campaign
map (a small file of smooth colours, or a large one of noise), "carl" saying a line every 50 ms.
The game master opens the maps list, then the map with a click on its row; the map counts as shown
once the display (read from the X server, not by the program) holds its colours. For each opening:
the seconds until it showed, the host's main thread's processor time from the click to a second
after it showed (beside as long idle), and carl's worst chat round trip meanwhile (beside as long
idle). The map window is closed between rounds (its close button).

Cases (the default: "open"):
  open    as above, the map held by nobody.
  held    the 50 MB map's record is held by bob and carl (shared on an earlier evening) and has
          no grid yet (the map window gives it one as it opens, which the holders are sent): each
          round a new host's first opening, with bob told when the node and when its record (with
          the picture's digest) came.
  share   as held, and the map window's Share pressed while the hourglass shows.
  stroke  as held, the map drawn on before (a noisy drawing file): bob's stroke on the closed map
          right before the game master opens it (the stroke starts the read of its drawing).
  term    as held: SIGTERM while the hourglass shows; how long until the host ended, its status.
  close   as stroke, the map shown, then the game master's "Exit program": how long the window
          stayed, how long the process ran on, and whether the drawing file holds the stroke.
  save    as held, the map with a noisy drawing: "/save" while the hourglass shows and the map
          window closed at once: how long until "Campaign saved." came.
  reveal  as held with a mask: while the hourglass shows, the game master's "Enter Mask Mode", a
          reveal traced on the map, "/save", and the window closed; then whether "Campaign saved."
          came and the mask file holds the reveal. Then the same with "Delete Mask" after the
          reveal: whether a mask file is left.
With "busy" among the arguments the host runs on two cores (taskset) with a busy loop on each
of them ("stroke", "close", "save", "reveal"), or on four with a busy loop on three of them (the
others: the host's other cores busy).

Run under a display after a release build (or any build with app/Quorvik):
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/map_open_bench.py build/release [rounds]
        [cases] [busy]
"""
import hashlib
import os
import signal
import struct
import subprocess
import sys
import threading
import time
import zlib

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 3
CASES = [a for a in sys.argv[2:] if not a.isdigit() and a != "busy"] or ["open"]
BUSY = "busy" in sys.argv[2:]
os.environ["QV_BINARY_DIR"] = BINARY_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from drawing_pace_bench import log_in  # noqa: E402
from hostile_peer import DB, frame, int32, prepared_host, texts  # noqa: E402
from quorvik_run import STARTUP, chat_log, console, pixel, read_png, xdotool_on_window  # noqa: E402
from save_bench import Chatter, main_thread_ms  # noqa: E402
from starter_screen import (MAP_LINK, MAP_SHARE, MAP_WINDOW, click, on_map, open_maps_list, right_click,  # noqa: E402
                            say)
from xgrab import grab  # noqa: E402

SIDE = 4096
# The picture's colour at a point the window shows at 100 percent (between the grid's lines).
PROBE = (21, 21)
RECORD = "image.id-00001"
PATH = RECORD + ".image"
# The desktop's menu: "Exit program" (up) and "Confirm exit" (up again).
DESKTOP_MENU = (800, 650)
# The map's menu: Layers (down right), then "Enter Mask Mode" (right) or "Delete Mask" (down right).
SLOT2, SLOT3 = (80, 0), (56, 56)
# Where the game master reveals: picture points, the map at 100 percent from its top left.
REVEAL = (60, 60, 200, 160)


def picture_png(noisy, side=SIDE, grey=None):
    """A side x side PNG: smooth colours (a small file), or noise (about 50 MB for a colour map); a
    grey one (a layer file) of that level, or of noise."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    pack = zlib.compressobj(1 if noisy else 9)
    parts = []
    for y in range(side):
        if grey is not None:
            row = bytearray(os.urandom(side)) if grey == "noise" else bytearray([grey]) * side
            # A noisy drawing leaves the probed point's corner of the picture clear, a mask shows it.
            if y < 64:
                row[:64] = bytes(64) if grey == "noise" else b"\xff" * 64
        elif noisy:
            row = bytearray(os.urandom(3 * side))
        else:
            row = bytearray(b"".join(bytes((x & 0xFF, y & 0xFF, 200)) for x in range(side)))
        # The probed point in a colour of its own.
        if y == PROBE[1] and grey is None:
            row[3 * PROBE[0]:3 * PROBE[0] + 3] = bytes((250, 20, 250))
        parts.append(pack.compress(b"\0" + bytes(row)))
    data = b"".join(parts) + pack.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2 if grey is None else 0, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def shown(host):
    """Whether the map window shows the probed point's colour."""
    window = host.window_id()
    picture = grab(window) if window else None
    if not picture:
        return False
    _, _, rows = picture
    x, y = on_map(*PROBE)
    r, g, b = rows[y][3 * x:3 * x + 3]
    return r > 200 and g < 60 and b > 200


def open_once(host, chatter, during=None):
    pid = host.process.pid
    cpu, began = main_thread_ms(pid), time.time()
    click(host, *MAP_LINK)
    if during:
        during()
    end = began + 120
    while not shown(host) and time.time() < end:
        time.sleep(0.02)
    showed = time.time() - began
    time.sleep(1.0)
    busy, window = main_thread_ms(pid) - cpu, time.time() - began
    quiet, idle_began = main_thread_ms(pid), time.time()
    time.sleep(window)
    idle = main_thread_ms(pid) - quiet
    return showed, busy, idle, chatter.worst(began, began + window), chatter.worst(idle_began, idle_began + window)


class Records(threading.Thread):
    """Reads all bob gets: when the map's node came without its record (its announcement), and
    when with it, and the picture digest it told."""

    def __init__(self, peer):
        super().__init__(daemon=True)
        self.peer, self.stop, self.announced, self.records = peer, False, [], []

    def run(self):
        while not self.stop and not self.peer.closed:
            code, payload = self.peer.next(0.2)
            if code != b"DATAR" or not payload.startswith(PATH.encode() + b"\0"):
                continue
            rest = payload[len(PATH) + 2:]
            rest = rest[rest.index(b"\0") + 1:]
            if not rest:
                self.announced.append(time.time())
            else:
                digest = rest[rest.index(b"\0") + 1:][:20]
                self.records.append((time.time(), digest))


def database(mask=False, drawing=False):
    layers = ("\t\t\t\t<mask>maskedimages/mill.png</mask>\r\n" if mask else "") + \
             ("\t\t\t\t<drawing>drawings/mill.png</drawing>\r\n" if drawing else "")
    record = ("\t<image>\r\n\t\t<id-00001>\r\n\t\t\t<image type=\"image\">\r\n"
              "\t\t\t\t<bitmap>images/Old Mill.png</bitmap>\r\n" + layers + "\t\t\t</image>\r\n"
              "\t\t\t<name type=\"string\">Old Mill</name>\r\n"
              "\t\t\t<holder name=\"bob\" />\r\n\t\t\t<holder name=\"carl\" />\r\n\t\t</id-00001>\r\n\t</image>\r\n")
    return DB.replace("</root>", record + "</root>")


def bob_stroke(y):
    """bob's program's frames for a short stroke on the closed map at row y."""
    points = [(40 + i * 3, y + i % 2) for i in range(12)]
    coords = b"".join(struct.pack("<hh", x, py) for x, py in points)
    ink = frame(b"IMSTQ", texts(PATH) + int32(0) + int32(1) + int32(0) + int32(len(points)) + coords +
                int32(len(points)) + int32(255) * len(points))
    return frame(b"IMGLQ", texts(PATH) + b"\1") + ink + frame(b"IMGLQ", texts(PATH) + b"\0")


class Busy:
    """Busy loops pinned to cores, and the host's process pinned to its cores."""

    def __init__(self, host_cores, loop_cores):
        self.host_cores, self.loops = host_cores, []
        for core in loop_cores:
            self.loops.append(subprocess.Popen(["taskset", "-c", str(core), "sh", "-c", "while :; do :; done"]))

    def pin(self, pid):
        subprocess.run(["taskset", "-a", "-p", "-c", ",".join(map(str, self.host_cores)), str(pid)],
                       check=True, stdout=subprocess.DEVNULL)

    def stop(self):
        for loop in self.loops:
            loop.kill()
            loop.wait()


def busy_for(case):
    if not BUSY:
        return None
    # One loop on each of the host's two cores; or the host's other three cores of four busy.
    return (Busy([0, 1], [0, 1]) if case in ("stroke", "close", "reveal", "save") else
            Busy([0, 1, 2, 3], [1, 2, 3]))


def held_host(case, picture, drawing, mask):
    host = prepared_host(binary_dir=BINARY_DIR)
    os.makedirs(host.campaign_file("images"), exist_ok=True)
    with open(host.campaign_file("images/Old Mill.png"), "wb") as f:
        f.write(picture)
    if drawing:
        os.makedirs(host.campaign_file("drawings"), exist_ok=True)
        with open(host.campaign_file("drawings/mill.png"), "wb") as f:
            f.write(drawing)
    if mask:
        os.makedirs(host.campaign_file("maskedimages"), exist_ok=True)
        with open(host.campaign_file("maskedimages/mill.png"), "wb") as f:
            f.write(mask)
    host.write_database(database(mask=mask is not None, drawing=drawing is not None))
    return host


def saved_row(path, y):
    """A row of grey levels of a layer file."""
    width, _, channels, rows = read_png(path, 10)
    return [pixel(rows, channels, x, y)[0] for x in range(width)]


def hourglass_then(host, action):
    """Runs the action a moment after the click, while the map is still being read."""
    def during():
        time.sleep(0.1)
        if shown(host):
            print("  (the map showed before the action)", flush=True)
        action()
    return during


def held_round(case, n, picture, drawing, mask):
    host = held_host(case, picture, drawing, mask)
    busy = busy_for(case)
    try:
        host.start("-l1")
        if busy:
            busy.pin(host.process.pid)
        assert host.wait_for(host.running_ui, STARTUP), host.output()
        bob = log_in(host.port, "bob")
        records = Records(bob)
        records.start()
        chatter = Chatter(log_in(host.port, "carl"))
        chatter.start()
        time.sleep(3)
        assert open_maps_list(host), "no maps list"
        digest = hashlib.sha1(picture).digest()
        if case == "term":
            began = time.time()
            click(host, *MAP_LINK)
            time.sleep(0.1)
            reading = not shown(host)
            signalled = time.time()
            host.process.send_signal(signal.SIGTERM)
            status = host.ended(600)
            ended = time.time() - signalled
            reports = [m for m in ("AddressSanitizer", "runtime error:", "LeakSanitizer") if m in host.output()]
            print("held 4096x4096 map of %.1f MB, round %d: SIGTERM %s; the host ended %.2f s later with status "
                  "%s%s; carl's worst chat round trip before %.0f ms" %
                  (len(picture) / 1e6, n, "while the hourglass showed" if reading else "after the map showed",
                   ended, status, " (%s)" % ", ".join(reports) if reports else "",
                   chatter.worst(began, signalled) * 1000), flush=True)
            return
        if case == "save":
            began = time.time()
            click(host, *MAP_LINK)
            time.sleep(0.1)
            reading = not shown(host)
            said = chat_log(host).count(b"Campaign saved.")
            asked = time.time()
            say(host, "/save")
            # The window's close button, top right.
            click(host, MAP_WINDOW[2] - 24 + 8, MAP_WINDOW[1] + 6 + 8)
            told = host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > said, 600)
            print("held 4096x4096 map of %.1f MB with a noisy drawing, round %d: /save %s, the map closed at once: "
                  "\"Campaign saved.\" %s after %.2f s; carl's worst chat round trip %.0f ms" %
                  (len(picture) / 1e6, n, "while the hourglass showed" if reading else "after the map showed",
                   "told" if told else "NOT told", time.time() - asked, chatter.worst(began, time.time()) * 1000),
                  flush=True)
            chatter.stop = True
            records.stop = True
            assert host.terminate() == 0, host.output()
            return
        if case in ("stroke", "close"):
            bob.send(bob_stroke(300 + n))
        during = None
        if case == "share":
            during = hourglass_then(host, lambda: click(host, *MAP_SHARE))
        clicked = time.time()
        showed, spent, idle, worst, calm = open_once(host, chatter, during)
        told = [t - clicked for t, d in records.records if d == digest]
        print("held 4096x4096 map of %.1f MB, %s, round %d: shown after %.2f s; host main thread %.0f ms (%.0f ms in "
              "as long idle); carl's worst chat round trip %.0f ms (%.0f ms in as long idle); bob got the node after "
              "%s s and its record with the file's digest after %s s%s" %
              (len(picture) / 1e6, case, n, showed, spent, idle, worst * 1000, calm * 1000,
               "%.2f" % (records.announced[0] - clicked) if records.announced else "-",
               "%.2f" % told[0] if told else "-",
               "" if all(d == digest for _, d in records.records) else " (and another digest)"), flush=True)
        if case == "close":
            time.sleep(2)
            for step in range(2):
                right_click(host, DESKTOP_MENU[0], DESKTOP_MENU[1] - 80 * step)
            began = time.time()
            right_click(host, DESKTOP_MENU[0], DESKTOP_MENU[1] - 160)
            while host.window_id() and time.time() < began + 600:
                time.sleep(0.05)
            gone = time.time() - began
            status = host.ended(600)
            ended = time.time() - began
            row = saved_row(host.campaign_file("drawings/mill.png"), 300 + n)
            drawn = all(row[x] == 255 for x in (46, 52, 58, 64))
            print("  Exit program: the window went after %.2f s, the host ended after %.2f s with status %s; the "
                  "drawing file holds bob's stroke: %s; console: %s" %
                  (gone, ended, status, drawn,
                   [l for l in console(host).splitlines() if "being saved" in l]), flush=True)
            return
        chatter.stop = True
        records.stop = True
        assert host.terminate() == 0, host.output()
    finally:
        if busy:
            busy.stop()
        host.close()


def reveal_round(n, picture, mask, delete):
    host = held_host("reveal", picture, None, mask)
    busy = busy_for("reveal")
    try:
        host.start("-l1")
        if busy:
            busy.pin(host.process.pid)
        assert host.wait_for(host.running_ui, STARTUP), host.output()
        assert open_maps_list(host), "no maps list"
        menu_at = on_map(300, 200)
        left, top, right, bottom = REVEAL
        saved = chat_log(host).count(b"Campaign saved.")

        def reveal():
            # Layers, then "Enter Mask Mode", and a polygon traced.
            for point in (menu_at, (menu_at[0] + SLOT3[0], menu_at[1] + SLOT3[1]),
                          (menu_at[0] + SLOT3[0] + SLOT2[0], menu_at[1] + SLOT3[1] + SLOT2[1])):
                right_click(host, *point)
            corners = [on_map(left, top), on_map(right, top), on_map(right, bottom), on_map(left, bottom),
                       on_map(left, top + 2)]
            commands = ["mousemove", "--window", "{window}", str(corners[0][0]), str(corners[0][1]), "sleep", "0.2",
                        "mousedown", "1"]
            for a, b in zip(corners, corners[1:]):
                for i in range(1, 7):
                    commands += ["mousemove", "--window", "{window}", str(a[0] + (b[0] - a[0]) * i // 6),
                                 str(a[1] + (b[1] - a[1]) * i // 6), "sleep", "0.05"]
            commands += ["mouseup", "1"]
            xdotool_on_window(host, *commands)
            if delete:
                for point in (menu_at, (menu_at[0] + SLOT3[0], menu_at[1] + SLOT3[1]),
                              (menu_at[0] + 2 * SLOT3[0], menu_at[1] + 2 * SLOT3[1])):
                    right_click(host, *point)
            read = not shown(host)
            say(host, "/save")
            # The window's close button, top right.
            click(host, MAP_WINDOW[2] - 24 + 8, MAP_WINDOW[1] + 6 + 8)
            return read
        click(host, *MAP_LINK)
        time.sleep(0.3)
        during = not shown(host)
        still = reveal()
        told = host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > saved, 300)
        masks = os.listdir(host.campaign_file("maskedimages"))
        if delete:
            print("reveal then Delete Mask, round %d, %s: \"Campaign saved.\" %s; mask files left: %s" %
                  (n, "the hourglass showing" if during and still else "(the map had shown)",
                   "told" if told else "NOT told", masks), flush=True)
        else:
            row = saved_row(host.campaign_file("maskedimages/mill.png"), (top + bottom) // 2)
            print("reveal, /save and close, round %d, %s: \"Campaign saved.\" %s; the mask file holds the reveal: "
                  "%s (hidden beside it: %s)" %
                  (n, "the hourglass showing" if during and still else "(the map had shown)",
                   "told" if told else "NOT told",
                   row[(left + right) // 2] == 255, row[right + 40] == 0), flush=True)
        assert host.terminate() == 0, host.output()
    finally:
        if busy:
            busy.stop()
        host.close()


def open_rounds():
    for noisy in (False, True):
        host = prepared_host(binary_dir=BINARY_DIR)
        images = host.campaign_file("images")
        os.makedirs(images, exist_ok=True)
        picture = picture_png(noisy)
        with open(os.path.join(images, "Old Mill.png"), "wb") as f:
            f.write(picture)
        try:
            host.start("-l1")
            assert host.wait_for(host.running_ui, STARTUP), host.output()
            chatter = Chatter(log_in(host.port, "carl"))
            chatter.start()
            time.sleep(3)
            for n in range(ROUNDS):
                assert open_maps_list(host), "no maps list"
                showed, busy, idle, worst, calm = open_once(host, chatter)
                print("4096x4096 map of %.1f MB, opening %d: shown after %.2f s; host main thread %.0f ms (%.0f ms "
                      "in as long idle); carl's worst chat round trip %.0f ms (%.0f ms in as long idle)" %
                      (len(picture) / 1e6, n + 1, showed, busy, idle, worst * 1000, calm * 1000), flush=True)
                # The window's close button, top right.
                click(host, MAP_WINDOW[2] - 24 + 8, MAP_WINDOW[1] + 6 + 8)
                time.sleep(3)
            chatter.stop = True
            assert host.terminate() == 0, host.output()
        finally:
            host.cleanup() if hasattr(host, "cleanup") else None


def main():
    picture = None
    for case in CASES:
        if case == "open":
            open_rounds()
            continue
        picture = picture or picture_png(True)
        if case == "reveal":
            mask = picture_png(False, grey=0)
            for n in range(1, ROUNDS + 1):
                reveal_round(n, picture, mask, False)
                reveal_round(n, picture, mask, True)
            continue
        drawing = picture_png(True, grey="noise") if case in ("stroke", "close", "save") else None
        for n in range(1, ROUNDS + 1):
            held_round(case, n, picture, drawing, None)


if __name__ == "__main__":
    main()
