#!/usr/bin/env python3
"""What a save costs the real host's main thread while a player draws on maps the game master
shared and has not opened, with "carl" timing his chat beside it. The campaign has eight maps of
4096x4096 held by "ann" and "bob"; ann's program's frames draw one short stroke (the lock taken,
the stroke, the lock given back) on one map, or on each of the eight, and the game master types
"/save" until "Campaign saved." comes (the line comes once the layer files are written); then
"/save" again with no stroke since. For each save: the host's main thread's processor time (from
/proc/<pid>/task/<pid>/schedstat) from "/save" to half a second after the line, beside what it
spends in as long a time right after, the save's wall time, and the worst chat round trip of
"carl", who says a line every 50 ms throughout (beside his worst in that idle time). Then the
first stroke on each map, whose drawing is in its file alone (the host started again: as after the
drawing was let go), one map after the other: the main thread's processor time for the eight
(beside as long idle), the strokes' way to bob, the time until bob's snapshot of the drawing, asked
right after each stroke, is announced (the host has the stroke painted), and carl's worst round
trip.

Run under a display after a release build (or any build with app/Quorvik):
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/save_bench.py build/release
"""
import os
import statistics
import struct
import sys
import threading
import time

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
os.environ["QV_BINARY_DIR"] = BINARY_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from drawing_pace_bench import log_in  # noqa: E402
from hostile_peer import DB, frame, int32, png, prepared_host, texts  # noqa: E402
from quorvik_run import STARTUP, chat_log  # noqa: E402
from starter_screen import say  # noqa: E402

SIDE = 4096
MAPS = 8
IDLE_SECONDS = 5


def path(n):
    return "maps.m%d.image" % n


def maps_xml():
    return "\t<maps>\r\n" + "".join(
        '\t\t<m%d>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/m%d.png</bitmap>\r\n\t\t\t</image>\r\n'
        '\t\t\t<holder name="ann" />\r\n\t\t\t<holder name="bob" />\r\n\t\t</m%d>\r\n' % (n, n, n)
        for n in range(MAPS)) + "\t</maps>\r\n"


def stroke(n, y):
    """ann's program's frames for a short hatching stroke on map n at row y."""
    points = [(40 + i * 3, y + i % 2) for i in range(12)]
    coords = b"".join(struct.pack("<hh", x, py) for x, py in points)
    ink = frame(b"IMSTQ", texts(path(n)) + int32(0) + int32(1) + int32(0) + int32(len(points)) + coords +
                int32(len(points)) + int32(255) * len(points))
    return frame(b"IMGLQ", texts(path(n)) + b"\1") + ink + frame(b"IMGLQ", texts(path(n)) + b"\0")


def main_thread_ms(pid):
    """The processor time of the host's main thread so far, in milliseconds."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        return int(f.read().split()[0]) / 1e6


def main_thread_waited_ms(pid):
    """How long the host's main thread has waited for a core so far, in milliseconds."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        return int(f.read().split()[1]) / 1e6


class Chatter(threading.Thread):
    """bob saying a line every 50 ms: when each went and how long its relay back took."""

    def __init__(self, peer):
        super().__init__(daemon=True)
        self.peer, self.trips, self.stop, self.lost = peer, [], False, 0

    def run(self):
        n = 0
        while not self.stop:
            said = time.time()
            if self.peer.chat("bob at the table %d" % n, 30) is None:
                self.lost += 1
            else:
                self.trips.append((said, time.time() - said))
            n += 1
            time.sleep(max(0.0, 0.05 - (time.time() - said)))

    def worst(self, begin, end):
        during = [trip for said, trip in self.trips if begin <= said + trip and said <= end]
        return max(during) if during else -1.0


def above_idle(pid, action):
    """(the main thread's processor time in ms while the action runs and half a second after,
    that time in as long right after it, wall seconds of the action, when the idle spell began)."""
    cpu, began = main_thread_ms(pid), time.time()
    action()
    took = time.time() - began
    time.sleep(0.5)
    busy, window = main_thread_ms(pid) - cpu, time.time() - began
    quiet, idle_began = main_thread_ms(pid), time.time()
    time.sleep(window)
    return busy, main_thread_ms(pid) - quiet, took, idle_began


def timed_save(host, chatter):
    """(main thread ms, as long idle, wall seconds, carl's worst round trip, that in as long idle, ms
    the main thread waited for a core in both spells) of one "/save"."""
    said = chat_log(host).count(b"Campaign saved.")

    def save():
        say(host, "/save")
        assert host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > said, 600), "no save"
    began, waited = time.time(), main_thread_waited_ms(host.process.pid)
    busy, idle, took, idle_began = above_idle(host.process.pid, save)
    waited = main_thread_waited_ms(host.process.pid) - waited
    return (busy, idle, took, chatter.worst(began, began + took), chatter.worst(idle_began, idle_began + took),
            waited)


def answers(peer, code, count, seconds=120):
    """Waits for that many frames of the code; the frames read."""
    got, end = [], time.time() + seconds
    while len([c for c, _ in got if c == code]) < count and time.time() < end:
        c, payload = peer.next(max(0.1, end - time.time()))
        if c is None:
            break
        got.append((c, payload))
    return got


def host_with_maps():
    host = prepared_host(binary_dir=BINARY_DIR)
    with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
        f.write(DB.replace("</root>", maps_xml() + "</root>"))
    os.makedirs(host.campaign_file("images"))
    picture = png(SIDE, SIDE)
    for n in range(MAPS):
        with open(host.campaign_file("images/m%d.png" % n), "wb") as f:
            f.write(picture)
    return host


def start(host):
    """The host started, with ann drawing, bob watching and carl chatting."""
    host.start("-l1")
    assert host.wait_for(host.running_ui, STARTUP), host.output()
    ann, bob = log_in(host.port, "ann"), log_in(host.port, "bob")
    chatter = Chatter(log_in(host.port, "carl"))
    chatter.start()
    time.sleep(IDLE_SECONDS)
    return ann, bob, chatter


def saves(host, ann, chatter, maps, row):
    for n in range(maps):
        ann.send(stroke(n, row))
        answers(ann, b"IMGLR", 2)
    time.sleep(3)
    drawn = timed_save(host, chatter)
    again = timed_save(host, chatter)
    for what, (busy, idle, took, worst, calm, waited) in (("after one stroke on each", drawn),
                                                          ("again, no stroke since", again)):
        print("%d map%s of %dx%d, save %-24s host main thread %7.1f ms (%.1f ms in as long idle); \"Campaign "
              "saved.\" after %.2f s; carl's worst chat round trip meanwhile %.0f ms (%.0f ms in as long idle); "
              "the main thread waited %.0f ms for a core in both" %
              (maps, "s" if maps > 1 else " ", SIDE, SIDE, what, busy, idle, took, worst * 1000, calm * 1000, waited),
              flush=True)


def first_strokes(host, ann, bob, chatter):
    """The first stroke on each map, whose drawing is in its file alone, one map after the other."""
    ways, painted = [], []

    def draw():
        for n in range(MAPS):
            began = time.time()
            ann.send(stroke(n, 600))
            if any(c == b"IMSTR" for c, _ in answers(bob, b"IMSTR", 1)):
                ways.append(time.time() - began)
            bob.send(frame(b"IMSSQ", texts(path(n)) + int32(0)))
            for code, payload in answers(bob, b"IMSSR", 1):
                if code == b"IMSSR":
                    painted.append(time.time() - began)
                    # Fetched, as a player's program does: the next answer is not held back.
                    bob.send(frame(b"IMSAQ", payload[payload.index(b"\0") + 5:]))
    began = time.time()
    busy, idle, took, idle_began = above_idle(host.process.pid, draw)
    print("first stroke on each of %d maps of %dx%d whose drawing is in its file alone: host main thread %.1f ms "
          "a stroke (%.1f ms in as long idle); to bob after %.0f ms at most; bob's snapshot holding it announced "
          "after %.0f ms (median), %.0f ms at most; carl's worst chat round trip meanwhile %.0f ms (%.0f ms in as "
          "long idle)" %
          (MAPS, SIDE, SIDE, busy / MAPS, idle / MAPS, max(ways) * 1000, statistics.median(painted) * 1000,
           max(painted) * 1000, chatter.worst(began, began + took) * 1000,
           chatter.worst(idle_began, idle_began + took) * 1000), flush=True)


def main():
    host = host_with_maps()
    try:
        ann, bob, chatter = start(host)
        saves(host, ann, chatter, 1, 200)
        saves(host, ann, chatter, MAPS, 300)
        chatter.stop = True
        assert host.terminate() == 0, host.output()
        ann, bob, chatter = start(host)
        first_strokes(host, ann, bob, chatter)
        chatter.stop = True
        print("carl's lines lost: %d" % chatter.lost, flush=True)
    finally:
        host.close()


if __name__ == "__main__":
    main()
