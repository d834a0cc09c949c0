#!/usr/bin/env python3
"""A person drawing on a map while the real host shows it: the game master's host shows a
2048x2048 map in its map window (at 100 %, then zoomed out to 20 % with the wheel), and a player
draws short strokes (12 to 30 points) at 2.35 a second, taking the drawing lock before each and
giving it back after it, as its program does; a second player watches. First the map is not
shown (the window closed), then shown at each zoom. For each: the host's processor time (all its
threads) per stroke above what it spends meanwhile without strokes, the stroke's way to the
watching player (median and longest), and whether any stroke was refused or the drawer let go.

Run under a display after ./scripts/bench (or any build with app/Quorvik):
    xvfb-run -a python3 bench/drawing_pace_bench.py build/bench [seconds]
"""
import os
import statistics
import struct
import sys
import threading
import time
import zlib

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
os.environ["QV_BINARY_DIR"] = BINARY_DIR
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from hostile_peer import DB, Peer, console, frame, int32, prepared_host, texts  # noqa: E402
from quorvik_run import STARTUP, screenshot, xdotool_on_window  # noqa: E402
from starter_screen import DESK_MAPS, MAP, MAP_LINK, click_until, near, on_map, pixel  # noqa: E402

SIDE = 2048
COLOUR = (90, 140, 60)
PATH = "image.mill.image"
PACE = 2.35
MAPS = ('\t<image>\r\n\t\t<mill>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/Old Mill.png</bitmap>\r\n'
        '\t\t\t</image>\r\n\t\t\t<name type="string">Mill</name>\r\n'
        '\t\t\t<holder name="ann" />\r\n\t\t\t<holder name="bob" />\r\n\t\t</mill>\r\n\t</image>\r\n')


def solid_png(width, height, rgb):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    pack = zlib.compressobj(9)
    row = b"\0" + bytes(rgb) * width
    data = b"".join(pack.compress(row) for _ in range(height)) + pack.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def host_cpu_seconds(pid):
    """User and system time of the process and all its threads so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stroke(n):
    """The n-th hatching stroke: 12 to 30 points a few pixels apart, here and there on the map."""
    count = 12 + n % 19
    x, y = 40 + (n * 97) % 1900, 40 + (n * 61) % 1900
    points = [(x + i * 4, y + i * (n % 3) + i % 2) for i in range(count)]
    coords = b"".join(struct.pack("<hh", px, py) for px, py in points)
    return frame(b"IMSTQ", texts(PATH) + int32(0) + int32(1) + int32(0) + int32(count) + coords + int32(count) +
                 int32(255) * count)


def log_in(port, name):
    peer = Peer(port, name)
    code, payload = peer.next(60)
    assert code == b"CONNR" and payload[:3] == b"\x02\x02\x00", (code, payload)
    peer.send(frame(b"CON2Q"))
    return peer


class Watcher(threading.Thread):
    """Reads all a player gets: when each relayed stroke came, and of which kind (1 ink)."""

    def __init__(self, peer):
        super().__init__(daemon=True)
        self.peer, self.strokes, self.kinds, self.stop = peer, [], [], False

    def run(self):
        while not self.stop and not self.peer.closed:
            code, payload = self.peer.next(0.2)
            if code == b"IMSTR":
                at = payload.index(b"\0") + 1
                self.kinds.append(struct.unpack("<i", payload[at + 4:at + 8])[0])
                self.strokes.append(time.time())


def phase(host, ann, watcher, seconds):
    """Idle for a while, then strokes at a person's pace: (cpu ms per stroke, delays, refused)."""
    pid = host.process.pid
    start = time.time()
    cpu = host_cpu_seconds(pid)
    time.sleep(seconds / 2)
    idle = (host_cpu_seconds(pid) - cpu) / (time.time() - start)
    sent, first = [], len(watcher.strokes)
    start, cpu = time.time(), host_cpu_seconds(pid)
    n = 0
    while time.time() < start + seconds:
        ann.send(frame(b"IMGLQ", texts(PATH) + b"\1") + stroke(n) + frame(b"IMGLQ", texts(PATH) + b"\0"))
        sent.append(time.time())
        n += 1
        time.sleep(max(0.0, start + n / PACE - time.time()))
    time.sleep(2)
    busy = (host_cpu_seconds(pid) - cpu) / (time.time() - start)
    got = watcher.strokes[first:]
    delays = [b - a for a, b in zip(sent, got)]
    per_stroke = (busy - idle) * (time.time() - start) / max(n, 1) * 1000
    return per_stroke, delays, n - len(got), idle * 1000


def write_map_campaign(host, maps=MAPS):
    """The host's campaign before it starts: the maps given, their picture a plain colour."""
    with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
        f.write(DB.replace("</root>", maps + "</root>"))
    os.makedirs(host.campaign_file("images"))
    with open(host.campaign_file("images/Old Mill.png"), "wb") as f:
        f.write(solid_png(SIDE, SIDE, COLOUR))


def zoom_out(host, notches):
    for _ in range(notches):
        xdotool_on_window(host, "mousemove", "--window", "{window}", str(MAP[0] + 200), str(MAP[1] + 150),
                          "click", "--window", "{window}", "5")
        time.sleep(0.2)


def main():
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    host = prepared_host(binary_dir=BINARY_DIR)
    try:
        write_map_campaign(host)
        host.start("-l1")
        assert host.wait_for(host.running_ui, STARTUP), host.output()
        ann, bob = log_in(host.port, "ann"), log_in(host.port, "bob")
        watcher, drawer = Watcher(bob), Watcher(ann)
        watcher.start()
        drawer.start()
        results = [("map not shown",) + phase(host, ann, watcher, seconds)]
        click_until(host, DESK_MAPS, lambda: True)
        shown = click_until(host, MAP_LINK, lambda: near(pixel(screenshot(host), *on_map(200, 200)), COLOUR, 40))
        assert shown, "the map window did not open"
        results.append(("shown at 100 %",) + phase(host, ann, watcher, seconds))
        zoom_out(host, 8)
        results.append(("shown at 20 %",) + phase(host, ann, watcher, seconds))
        for what, per_stroke, delays, lost, idle in results:
            print("%-14s %6.2f ms of host processor time a stroke (idle %.1f ms/s); to the other player: "
                  "median %.3f s, longest %.3f s; %d strokes not passed on" %
                  (what, per_stroke, idle, statistics.median(delays) if delays else -1,
                   max(delays) if delays else -1, lost))
        print("drawer still connected: %s; console refusals: %d" %
              (not ann.closed, console(host).count("Refused")))
        watcher.stop = drawer.stop = True
    finally:
        host.close()


if __name__ == "__main__":
    main()
