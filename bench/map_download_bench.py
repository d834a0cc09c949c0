#!/usr/bin/env python3
"""A map's picture on its way to a real player program, through the real programs on 127.0.0.1.
The host's campaign holds 4096x4096 maps whose files are mostly noise; the game master shares
one (a chat line a script on the host reads) and the map's window opens on the player's screen.
The player, "dan", joins through a tap (tests/net/file_line.py): a forwarder that notes when the
picture's request went and when its last byte passed, paces and stalls the host's bytes, and can
answer the picture's request itself.

- speed:MB[:ROUNDS]  rounds of three, interleaved: curl fetching the picture from Python's
  http.server on the same cores; dan's download of it through the real host; and dan's download
  from the tap, which answers the request itself with sendfile (the player's side alone, at the
  line's speed). For dan: seconds from his request to the last byte, to the file whole and
  checked in his cache, and to the map shown on his screen (read from the X server); how long
  after the last byte the map showed; and the longest his window took to answer a window
  manager's ping from the request to a second after it showed (beside as long idle).
- stall:SECONDS:MB   dan's line passes the host's bytes at 4 MB/s and passes nothing at all for
  SECONDS once half of the picture has passed. Seconds from the line coming back to the map
  shown, whether his cache holds the picture's bytes, the transfers the tap saw, and his console's
  lines of file transfers (the first of them is the one his chat shows).
- changed:HOW:MB     dan reads the MB picture at 1 MB/s; when a third has passed the game master's
  picture file is rewritten in place with other noise of the same size (HOW "rewritten") or cut
  to half its length (HOW "truncated"), and shared again. What dan's cache held (the old file,
  the new, or other bytes; looked at every 0.1 s), what the tap saw of the transfers, and when his
  map shows the new picture. With QV_SCREENSHOT_DIR, dan's screen at the end of each.

Run under a display after an optimised build (scripts/bench):
    python3 tests/support/virtual_display.py python3 bench/map_download_bench.py build/bench \\
        [speed:86.6:3 stall:12:86.6 stall:20:86.6 changed:rewritten:10 changed:truncated:10 ...]
"""
import ctypes
import hashlib
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "net"))
import picture_share_bench as share  # noqa: E402
from file_line import FileLine, cache_entry, cache_pack  # noqa: E402
from quorvik_run import console  # noqa: E402
from xgrab import _library, grab, write_png  # noqa: E402

SIDE = 4096
SHOTS = os.environ.get("QV_SCREENSHOT_DIR")
# Where the shared map's window shows its picture on a player's screen of 1024x768.
MAP_AREA = (380, 140, 460, 160)


def sha1(data):
    return hashlib.sha1(data).hexdigest()


class Pinger:
    """A window manager's pings to the player's window, in a process of its own."""

    def __init__(self, run):
        self.pings = []
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "window_ping.py"), run.window_id(),
                                         run.env["DISPLAY"]], stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            sent, answer = line.split()
            self.pings.append((float(sent), None if answer == "lost" else float(answer)))

    def worst(self, begin, end):
        """The longest wait for an answer to a ping that was waiting between begin and end."""
        during = [answer if answer is not None else 60.0 for sent, answer in self.pings
                  if sent <= end and sent + (answer or 60.0) >= begin]
        return max(during) if during else -1.0

    def close(self):
        self.process.kill()
        self.process.wait()


def map_shows(run, reference=None):
    """Whether the player's map window shows noise (a picture, not an empty sheet); with a
    reference (sampled pixels of a picture shown before), noise other than that picture's."""
    x = _library()
    display = x.XOpenDisplay(run.env["DISPLAY"].encode())
    try:
        left, top, width, height = MAP_AREA
        picture = x.XGetImage(display, int(run.known_window or run.window_id()), left, top, width, height,
                              0xFFFFFFFF, 2)
        if not picture:
            return None
        image = picture.contents
        raw = ctypes.string_at(image.data, image.bytes_per_line * height)
        samples = tuple(raw[y * image.bytes_per_line + 4 * xx:y * image.bytes_per_line + 4 * xx + 3]
                        for y in range(0, height, 16) for xx in range(0, width, 20))
    finally:
        x.XCloseDisplay(display)
    if len(set(samples)) <= 40 or samples == reference:
        return None
    return samples


def cache_written(run, length, seconds=120):
    """When the player's cache pack last changed, once it changed after the call, is large enough
    to hold length bytes and has stayed as it is for a second; None when it does not within the
    bound."""
    end, last, changed, moved = time.time() + seconds, "not looked", None, False
    while time.time() < end:
        pack = cache_pack(run.data)
        try:
            stat = os.stat(pack) if pack else None
        except OSError:
            stat = None
        now = (stat.st_ino, stat.st_size, stat.st_mtime_ns) if stat else None
        if now != last:
            moved = moved or last != "not looked"
            last, changed = now, time.time()
        elif moved and stat and stat.st_size >= length and time.time() - changed >= 1:
            return changed
        time.sleep(0.005)
    return None


def until(predicate, seconds, step=0.02):
    end = time.time() + seconds
    while time.time() < end:
        found = predicate()
        if found:
            return found
        time.sleep(step)
    return predicate()


class Table(share.Table):
    """The host with the maps (name, megabytes) in its images folder, and dan joined through a tap
    that passes rate bytes a second (None: all it gets)."""

    def __init__(self, maps, rate=None):
        self.host = share.host_with([])
        self.files = {}
        for name, megabytes in maps:
            self.files[name] = self.host.campaign_file("images/%s.png" % name)
            with open(self.files[name], "wb") as f:
                f.write(share.noise_png(SIDE, int(megabytes * 1e6)))
        self.servers, self.players, self.peers = [], [], []
        self.host.env["DISPLAY"] = self.display()
        self.host.start("-l1")
        assert self.host.wait_for(self.host.running_ui, share.STARTUP), self.host.output()
        self.chatter = share.Chatter(self.host.port)
        self.chatter.start()
        self.dm = share.Counter(self.peer("dm"))
        self.dm.start()
        self.tap = FileLine(self.host.port, rate)
        self.tap.start()
        self.dan = self.player("dan", self.tap.port)
        assert until(self.dan.window_id, 60), "no window"
        self.dan.known_window = self.dan.window_id()
        self.pinger = Pinger(self.dan)

    def share(self, name):
        self.command("share " + name)

    def keep_screen(self, name):
        """dan's screen, into QV_SCREENSHOT_DIR when set."""
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            picture = grab(self.dan.known_window, self.dan.env["DISPLAY"])
            if picture:
                write_png(os.path.join(SHOTS, name + ".png"), *picture)

    def close(self):
        self.pinger.close()
        super().close()


def curl_seconds(folder, name):
    """curl's seconds for the file from Python's http.server on 127.0.0.1, written to a file."""
    port = socket.socket()
    port.bind(("127.0.0.1", 0))
    number = port.getsockname()[1]
    port.close()
    server = subprocess.Popen([sys.executable, "-m", "http.server", "-b", "127.0.0.1", "-d", folder, str(number)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        until(lambda: socket.socket().connect_ex(("127.0.0.1", number)) == 0, 30, 0.05)
        target = tempfile.mktemp(prefix="curl-")
        out = subprocess.run(["curl", "-s", "-o", target, "-w", "%{time_total}",
                              "http://127.0.0.1:%d/%s.png" % (number, name)], capture_output=True, text=True)
        size = os.path.getsize(target)
        os.remove(target)
        assert size == os.path.getsize(os.path.join(folder, name + ".png")), size
        return float(out.stdout)
    finally:
        server.kill()
        server.wait()


def player_download(table, name, served):
    """dan's download of the map as the game master shares it: seconds from the request to the
    last byte, to the file whole in the cache, to the map shown; the window's worst ping."""
    path = "campaign/images/%s.png" % name
    if served:
        table.tap.serve[path] = table.files[name]
    with open(table.files[name], "rb") as f:
        digest = sha1(f.read())
    before = map_shows(table.dan)
    table.share(name)
    reply = until(lambda: table.tap.replies(path), 60)
    assert reply, "no request for %s" % path
    asked = reply[0]["asked"]
    written = {}
    watcher = threading.Thread(
        target=lambda: written.update(at=cache_written(table.dan, os.path.getsize(table.files[name]))))
    watcher.start()
    # The new map's window opens over the last one: its picture is other noise.
    shown_at = until(lambda: map_shows(table.dan, before) and time.time(), 120)
    watcher.join()
    cached_at = written["at"]
    last = reply[0]["last"]
    time.sleep(1)
    worst = table.pinger.worst(asked, (shown_at or time.time()) + 1)
    held = cache_entry(table.dan.data, path)
    assert held is not None and sha1(held) == digest, "the cache holds %s" % (held if held is None else (len(held), sha1(held), digest))
    return {"last": last - asked if last else None, "cached": cached_at - asked if cached_at else None,
            "shown": shown_at - asked if shown_at else None, "after": shown_at - last if shown_at and last else None,
            "worst": worst}


def speed(megabytes, rounds=3):
    names = ["round%d_%s_%s" % (n, mode, str(megabytes).replace(".", "_"))
             for n in range(rounds) for mode in ("host", "line")]
    table = Table([(name, megabytes) for name in names])
    try:
        folder = os.path.dirname(table.files[names[0]])
        time.sleep(3)
        quiet_began = time.time()
        time.sleep(5)
        idle = table.pinger.worst(quiet_began, time.time())
        print("speed: %g MB 4096x4096 map; dan's window answers a ping within %.0f ms while idle" %
              (megabytes, idle * 1000), flush=True)
        for n in range(rounds):
            curl = curl_seconds(folder, names[2 * n])
            results = {}
            for mode, name in (("host", names[2 * n]), ("line", names[2 * n + 1])):
                results[mode] = player_download(table, name, mode == "line")
                time.sleep(2)
            for mode, r in results.items():
                print("speed: round %d, curl %.2f s; dan from %s: last byte %.2f s, whole and checked in his cache "
                      "%.2f s (%.1fx curl), shown %.2f s (%.2f s after the last byte); his window's longest answer "
                      "%.0f ms" % (n + 1, curl, "the host" if mode == "host" else "a source at the line's speed",
                                   r["last"], r["cached"], r["cached"] / curl, r["shown"], r["after"],
                                   r["worst"] * 1000), flush=True)
        print("speed: network warnings %s" % table.warnings(), flush=True)
    finally:
        table.close()


def noise_of_length(length):
    """A 4096x4096 PNG of other noise, of exactly length bytes (a private chunk makes up the rest)."""
    picture = share.noise_png(SIDE, length - 200000)
    missing = length - len(picture) - 12
    assert missing >= 0, missing
    body = os.urandom(missing)
    chunk = struct.pack(">I", missing) + b"skIp" + body + struct.pack(">I", zlib.crc32(b"skIp" + body) & 0xFFFFFFFF)
    # After the signature and the header chunk.
    return picture[:33] + chunk + picture[33:]


def held_as(held, digests):
    """What the cache holds, by the name of the file of that digest."""
    if held is None:
        return "nothing"
    return next((name for name, digest in digests.items() if sha1(held) == digest), "OTHER BYTES")


def transfers(table, path):
    return ["%s after %d of %s bytes" % (r["end"], r["passed"], r["length"]) for r in table.tap.replies(path)]


def told(table):
    """dan's console lines of file transfers (his chat shows the first and a last one)."""
    return [line.split("] ", 1)[-1] for line in console(table.dan).splitlines() if "file transfer" in line]


def one_map(kind, megabytes, rate):
    """A table of one map of that size, dan on a line of that rate; the map's name, the path he asks
    for it by and its file's bytes."""
    name = "%s_%s" % (kind, str(megabytes).replace(".", "_"))
    table = Table([(name, megabytes)], rate=rate)
    with open(table.files[name], "rb") as f:
        return table, name, "campaign/images/%s.png" % name, f.read()


def stall(seconds, megabytes):
    table, name, path, picture = one_map("stalled", megabytes, 4e6)
    try:
        digest = sha1(picture)
        # A quiet table: what dan's chat is told stays on his screen.
        table.chatter.close()
        time.sleep(3)
        table.tap.stall_after = (int(megabytes * 1e6 / 2), seconds)
        began = time.time()
        table.share(name)
        until(lambda: table.tap.stalled, megabytes / 4 + seconds + 120, 0.2)
        came_back = table.tap.stalled[0][1] if table.tap.stalled else None
        shown_at = until(lambda: map_shows(table.dan) and time.time(), 180, 0.2)
        table.keep_screen("stall_%d" % seconds)
        print("stall: %g MB at 4 MB/s, the line passed nothing for %d s from %.1f s into the download: the map shows "
              "%s; his cache holds %s; transfers %s; his console: %s" %
              (megabytes, seconds, came_back - seconds - began if came_back else -1,
               "%.1f s after the line came back" % (shown_at - came_back) if shown_at and came_back else "NOT",
               held_as(cache_entry(table.dan.data, path), {"the picture": digest}), transfers(table, path),
               told(table)), flush=True)
    finally:
        table.close()


def changed(how, megabytes):
    table, name, path, old = one_map("changing", megabytes, 1e6)
    try:
        table.chatter.close()
        new = noise_of_length(len(old)) if how == "rewritten" else old[:len(old) // 2]
        digests = {"the old file": sha1(old), "the new file": sha1(new)}
        time.sleep(3)
        table.share(name)
        until(lambda: table.tap.replies(path) and table.tap.replies(path)[0]["passed"] > len(old) // 3, 120, 0.05)
        with open(table.files[name], "r+b") as f:
            if how == "rewritten":
                f.write(new)
            else:
                f.truncate(len(new))
        changed_at = time.time()
        # The game master shares the map again: the host announces what the file is now.
        table.share(name)
        seen = set()

        def look():
            seen.add(held_as(cache_entry(table.dan.data, path), digests))
            return "the new file" in seen and map_shows(table.dan) and time.time()
        shown_at = until(look, 120, 0.1)
        table.keep_screen("changed_%s" % how)
        print("changed: %g MB picture %s while dan read it at 1 MB/s: his cache held %s; transfers %s; the new "
              "picture shows %s; his console: %s" %
              (megabytes, how, sorted(seen), transfers(table, path),
               "%.1f s after the change" % (shown_at - changed_at) if shown_at else "NOT", told(table)), flush=True)
    finally:
        table.close()


def main():
    for run in sys.argv[2:] or ["speed:86.6:3", "stall:12:86.6", "stall:20:86.6", "changed:rewritten:10",
                                "changed:truncated:10"]:
        kind, *args = run.split(":")
        if kind == "speed":
            speed(float(args[0]), int(args[1]) if len(args) > 1 else 3)
        elif kind == "stall":
            stall(int(args[0]), float(args[1]))
        elif kind == "changed":
            changed(args[0], float(args[1]))


if __name__ == "__main__":
    main()
