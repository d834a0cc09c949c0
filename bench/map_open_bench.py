#!/usr/bin/env python3
"""What opening a large map costs the table: the real host of "Starter" with a 4096x4096 campaign
map (a small file of smooth colours, or a large one of noise), "carl" saying a line every 50 ms.
The game master opens the maps list, then the map with a click on its row; the map counts as shown
once the display (read from the X server, not by the program) holds its colours. For each opening:
the seconds until it showed, the host's main thread's processor time from the click to a second
after it showed (beside as long idle), and carl's worst chat round trip meanwhile (beside as long
idle). The map window is closed between rounds (its close button).

Run under a display after a release build (or any build with app/Quorvik):
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/map_open_bench.py build/release [rounds]
"""
import os
import struct
import sys
import time
import zlib

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
os.environ["QV_BINARY_DIR"] = BINARY_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from drawing_pace_bench import log_in  # noqa: E402
from hostile_peer import prepared_host  # noqa: E402
from quorvik_run import STARTUP  # noqa: E402
from save_bench import Chatter, main_thread_ms  # noqa: E402
from starter_screen import MAP_LINK, MAP_WINDOW, click, on_map, open_maps_list  # noqa: E402
from xgrab import grab  # noqa: E402

SIDE = 4096
# The picture's colour at a point the window shows at 100 percent (between the grid's lines).
PROBE = (21, 21)


def picture_png(noisy):
    """A 4096x4096 RGB PNG: smooth colours (a small file), or noise (about 50 MB)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    pack = zlib.compressobj(1 if noisy else 9)
    parts = []
    for y in range(SIDE):
        if noisy:
            row = bytearray(os.urandom(3 * SIDE))
        else:
            row = bytearray(b"".join(bytes((x & 0xFF, y & 0xFF, 200)) for x in range(SIDE)))
        # The probed point in a colour of its own.
        if y == PROBE[1]:
            row[3 * PROBE[0]:3 * PROBE[0] + 3] = bytes((250, 20, 250))
        parts.append(pack.compress(b"\0" + bytes(row)))
    data = b"".join(parts) + pack.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)) +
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


def open_once(host, chatter):
    pid = host.process.pid
    cpu, began = main_thread_ms(pid), time.time()
    click(host, *MAP_LINK)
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


def main():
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


if __name__ == "__main__":
    main()
