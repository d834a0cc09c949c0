#!/usr/bin/env python3
"""Saves that race what the real host is still writing, on a 4096x4096 map "ann" holds whose
drawing file is noise (each save's file takes the host's workers a second or more to write):

- close saves: ann erases a square, the game master types "/save", ann erases another square and
  the game master types "/save" again at once (both lines in one typing, or one after the other),
  then a third "/save" later; then ten erase-and-save pairs a few tenths of a second apart. Every
  "/save" must say "Campaign saved."; every erase must be in the drawing's file after a normal end
  and after the next start and end.
- a closed map's first stroke: the host started again (the map's drawing is in its file alone), ann
  erases a square and the game master saves at once; when "Campaign saved." comes the file must hold
  the erase; then the host is killed (SIGKILL) during the next save and started again: the erase
  must still be in the file.

Run under a display after a release build (or any build with app/Quorvik):
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/save_race_bench.py build/release
"""
import os
import signal
import struct
import sys
import time
import zlib

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
os.environ["QV_BINARY_DIR"] = BINARY_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from drawing_pace_bench import log_in  # noqa: E402
from hostile_peer import DB, frame, int32, png, prepared_host, texts  # noqa: E402
from quorvik_run import STARTUP, chat_log, read_png, read_text  # noqa: E402
from save_bench import answers  # noqa: E402
from quorvik_run import xdotool_on_window  # noqa: E402

SIDE = 4096
PATH = "maps.m.image"
DRAWING = "drawings/noise.png"
SQUARE = 24
MAPS = ('\t<maps>\r\n\t\t<m>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/m.png</bitmap>\r\n'
        '\t\t\t\t<drawing>%s</drawing>\r\n\t\t\t</image>\r\n\t\t\t<holder name="ann" />\r\n\t\t</m>\r\n'
        '\t</maps>\r\n' % DRAWING)


def noise_png():
    """A 4096x4096 grey PNG of noise that is never 0: any erase shows."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    pack = zlib.compressobj(1)
    never_zero = bytes([1]) + bytes(range(1, 256))
    data = b"".join(pack.compress(b"\0" + os.urandom(SIDE).translate(never_zero)) for _ in range(SIDE)) + pack.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def square(n):
    """The corner of the nth erased square."""
    return (64 + (n % 40) * 96, 64 + (n // 40) * 96)


def erase(n):
    """ann's program's frames erasing the nth square: the lock taken, the polygon, the lock back."""
    x, y = square(n)
    points = [(x, y), (x + SQUARE, y), (x + SQUARE, y + SQUARE), (x, y + SQUARE)]
    coords = b"".join(struct.pack("<hh", px, py) for px, py in points)
    polygon = frame(b"IMSTQ", texts(PATH) + int32(0) + int32(2) + int32(1) + int32(len(points)) + coords)
    return frame(b"IMGLQ", texts(PATH) + b"\1") + polygon + frame(b"IMGLQ", texts(PATH) + b"\0")


def erased(host, squares):
    """Which of the squares the drawing's file (as db.xml names it) holds erased."""
    database = read_text(host.campaign_file("db.xml"))
    name = database.split("<drawing>")[1].split("</drawing>")[0]
    _, _, channels, rows = read_png(host.campaign_file(name), 1)
    return [n for n in squares
            if all(rows[square(n)[1] + dy][(square(n)[0] + dx) * channels] == 0 for dx in (2, 12, 20)
                   for dy in (2, 12, 20))]


def save(host):
    """Types "/save": a Return pressed while the host is busy can come before the line's letters
    (xdotool's typing, not a person's): a second Return sends a line the first left, and does
    nothing on an empty one."""
    xdotool_on_window(host, "type", "--window", "{window}", "--delay", "10", "/save")
    xdotool_on_window(host, "key", "--window", "{window}", "Return", "sleep", "0.15", "key", "--window", "{window}",
                      "Return")


def saved_count(host):
    return chat_log(host).count(b"Campaign saved.")


def wait_saved(host, count, seconds=300):
    return host.wait_for(lambda: saved_count(host) >= count, seconds)


def draw(ann, n):
    ann.send(erase(n))
    # The host took the stroke: its answers to the lock requests come after it.
    answers(ann, b"IMGLR", 2)


def start(host):
    host.start("-l1")
    assert host.wait_for(host.running_ui, STARTUP), host.output()
    return log_in(host.port, "ann")


def close_saves(host):
    ann = start(host)
    said = saved_count(host)
    drawn = []
    # Two saves a few tenths of a second apart, twice.
    for _ in range(2):
        n = len(drawn)
        draw(ann, n)
        save(host)
        draw(ann, n + 1)
        save(host)
        drawn += [n, n + 1]
        said += 2
    time.sleep(1)
    save(host)
    said += 1
    ok = wait_saved(host, said, 120)
    if not ok:
        print(chat_log(host)[-1500:].decode("latin-1"), flush=True)
    print("two pairs of saves 0.2-0.4 s apart and one after: %d of %d \"Campaign saved.\"; erased in the file: "
          "%d of %d" % (saved_count(host) - (said - 5), 5, len(erased(host, drawn)) if ok else -1, len(drawn)),
          flush=True)
    # Ten erase-and-save pairs a few tenths of a second apart.
    for i in range(10):
        n = len(drawn)
        draw(ann, n)
        save(host)
        drawn.append(n)
        said += 1
        time.sleep(0.1 + 0.05 * i)
    ok = wait_saved(host, said)
    print("ten erase-and-save pairs 0.1-0.6 s apart: \"Campaign saved.\" %d of %d; erased in the file: %d of %d" %
          (10 - max(0, said - saved_count(host)), 10, len(erased(host, drawn)) if ok else -1, len(drawn)),
          flush=True)
    assert host.terminate() == 0, host.output()
    print("after a normal end: erased %d of %d" % (len(erased(host, drawn)), len(drawn)), flush=True)
    start(host)
    assert host.terminate() == 0, host.output()
    print("after a start and end: erased %d of %d" % (len(erased(host, drawn)), len(drawn)), flush=True)
    return drawn


def closed_map_stroke(host, drawn):
    ann = start(host)
    time.sleep(2)
    n = len(drawn)
    said = saved_count(host)
    began = time.time()
    ann.send(erase(n))
    save(host)
    assert wait_saved(host, said + 1), "no save"
    at_line = n in erased(host, [n])
    print("closed map's first stroke, /save at once: \"Campaign saved.\" after %.2f s, the file held the erase "
          "then: %s" % (time.time() - began, at_line), flush=True)
    answers(ann, b"IMGLR", 2)
    # Another erase and a save, killed while it is written.
    draw(ann, n + 1)
    save(host)
    time.sleep(0.3)
    host.process.send_signal(signal.SIGKILL)
    host.process.wait()
    start(host)
    assert host.terminate() == 0, host.output()
    print("killed during the next save, started again: the confirmed erase is in the file: %s" %
          (n in erased(host, [n])), flush=True)


def main():
    host = prepared_host(binary_dir=BINARY_DIR)
    host.write_database(DB.replace("</root>", MAPS + "</root>"))
    os.makedirs(host.campaign_file("images"))
    os.makedirs(host.campaign_file("drawings"))
    with open(host.campaign_file("images/m.png"), "wb") as f:
        f.write(png(SIDE, SIDE))
    with open(host.campaign_file(DRAWING), "wb") as f:
        f.write(noise_png())
    drawn = close_saves(host)
    closed_map_stroke(host, drawn)


if __name__ == "__main__":
    main()
