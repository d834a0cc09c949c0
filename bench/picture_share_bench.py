#!/usr/bin/env python3
"""Big maps and handouts on their way to players, through the real programs on 127.0.0.1. The
campaign's "images" folder holds maps of 4096x4096 pixels whose files are mostly noise (an 86 MB,
a 30 MB and a 0.3 MB one). The game master's commands come as chat lines that a script on the host
reads (open a map's window, share it, give a handout to each player in turn); "carl", a player
spoken from the frame layout, says a chat line every 50 ms and times its relay throughout.

- slow:RATE:MB  one real player joins through a forwarder that passes the host's bytes at RATE
  MB/s (all its connections together); the game master shares the MB map with him. Seconds until
  his download is whole and until his map shows it, whether every byte of it passed, and the
  network warnings of host and player.
- four:RATE:MB  four real players, the first through a RATE MB/s forwarder; the game master opens
  the MB map, then shares it. Whether the slow one's download is whole, when each one's map shows
  it, any network warning of any program, and carl's worst round trip from the share on.
- share:MB      four real players at full speed; the game master opens the MB map (then waits),
  then shares it; then nothing happens for as long. The host's main thread's processor time and
  carl's worst round trip for each.
- stall:MB      a player's file connections that move nothing: a request that never ends, and one
  that stops reading the MB map after 64 KB; whether and when the host lets each go.
- handout:MB:N  N players spoken from the frame layout; a script gives a handout of MB megabytes
  of formatted text to each in turn (addHolder). The bytes each received and carl's worst trip.

With QV_PERF=FILE (and QV_PERF_ARGS, say "-g"), perf records the host's main thread over the share
and the handout into FILE.

Run under a display after a release build:
    python3 tests/support/virtual_display.py python3 bench/picture_share_bench.py build/rel \
        [slow:1:30 slow:2:86 four:2:86 share:86 share:0.3 handout:1:8 ...]
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import zlib

BINARY_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/rel")
os.environ["QV_BINARY_DIR"] = BINARY_DIR
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "net"))
import virtual_display  # noqa: E402
from file_line import FileLine  # noqa: E402
from hostile_peer import Peer, frame  # noqa: E402
from join_holding_bench import text  # noqa: E402
from quorvik_run import STARTUP, QuorvikRun, console, pixel, read_png, read_text, screenshot  # noqa: E402
from save_bench import main_thread_ms  # noqa: E402

SIDE = 4096
WARNING = "Could not complete file transfer"
SHOTS = os.environ.get("QV_SCREENSHOT_DIR")

# The host's side of the game master's commands: "open NAME", "share NAME" (the map whose name
# is NAME: its window opened, or opened and shared with everyone) and "handout NAMES" (the
# handout given to each of the players named, one after the other).
SCRIPT = """
					local function picture(name)
						for _, record in pairs(DB.findNode("image").getChildren()) do
							local field = record.getChild("name");
							if field and field.getValue() == name then return record; end
						end
					end
					function onReceiveMessage(messagedata)
						local text = tostring(messagedata.text);
						if not User.isHost() then return; end
						local verb, rest = string.match(text, "^(%a+) (.+)$");
						if verb == "open" or verb == "share" then
							local record = picture(rest);
							if record then
								local window = Interface.openWindow("imagewindow", record.getNodeName());
								if window and verb == "share" then window.share(); end
							end
						elseif verb == "handout" then
							local handout = DB.findNode("handouts.letter");
							for name in string.gmatch(rest, "%S+") do handout.addHolder(name); end
						end
					end

					function onInit()"""


def noise_png(side, size):
    """A PNG of side x side RGB pixels of about size bytes: rows of noise, black rows, and past
    what noise fills, a private chunk that readers skip."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    row_bytes = 1 + 3 * side
    noisy = min(side, size // row_bytes)
    pack = zlib.compressobj(1)
    data = b"".join(pack.compress(b"\0" + os.urandom(row_bytes - 1)) for _ in range(noisy))
    data += b"".join(pack.compress(b"\0" * row_bytes) for _ in range(side - noisy)) + pack.flush()
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
    padding = size - len(head) - len(data) - 36
    extra = chunk(b"skIp", os.urandom(padding)) if padding > 0 else b""
    return head + extra + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def map_name(megabytes):
    return "map%s" % str(megabytes).replace(".", "_")


def host_with(maps, handout_mb=0):
    """A host of a campaign with the maps (megabytes each) in its images folder, the handout,
    and the game master's script; not started."""
    host = QuorvikRun(BINARY_DIR)
    handout = ""
    if handout_mb:
        paragraphs = text(0)
        body = (paragraphs * (1 + int(handout_mb * 1e6) // len(paragraphs)))
        body = body[:body.rfind("</p>", 0, int(handout_mb * 1e6)) + 4]
        handout = '\t<handouts>\r\n\t\t<letter type="formattedtext">%s</letter>\r\n\t</handouts>\r\n' % body
    host.write_database('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n%s</root>\r\n'
                        % handout)
    os.makedirs(host.campaign_file("images"))
    for megabytes in maps:
        with open(host.campaign_file("images/%s.png" % map_name(megabytes)), "wb") as f:
            f.write(noise_png(SIDE, int(megabytes * 1e6)))
    chat = os.path.join(host.data, "rulesets", "Starter", "windows", "chat.xml")
    source = read_text(chat)
    with open(chat, "w", encoding="latin-1") as f:
        f.write(source.replace("function onInit()", SCRIPT.strip("\n").lstrip(), 1))
    return host


# carl, in a process of his own (the readers of big transfers here would hold his thread): a
# chat line every 50 ms, and for each one that came back when it went and how long it took.
CHATTER = """
import sys, time
sys.path.insert(0, sys.argv[1])
from hostile_peer import Peer, frame
carl = Peer(int(sys.argv[2]), "carl")
code, payload = carl.next(60)
assert code == b"CONNR" and payload[:3] == b"\\x02\\x02\\x00", (code, payload)
carl.send(frame(b"CON2Q"))
print("ready", flush=True)
n = 0
while True:
    said = time.time()
    if carl.chat("carl at the table %d" % n, 30) is None:
        print("lost", flush=True)
    else:
        print("%.6f %.6f" % (said, time.time() - said), flush=True)
    carl.seen.clear()
    n += 1
    time.sleep(max(0.0, 0.05 - (time.time() - said)))
"""


class Chatter(threading.Thread):
    """carl's round trips as his process tells them."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.trips, self.lost = [], 0
        self.process = subprocess.Popen([sys.executable, "-c", CHATTER, os.path.join(HERE, "..", "tests", "e2e"),
                                         str(port)], stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "ready"

    def run(self):
        for line in self.process.stdout:
            if line.startswith("lost"):
                self.lost += 1
            else:
                said, trip = map(float, line.split())
                self.trips.append((said, trip))

    def close(self):
        self.process.kill()
        self.process.wait()

    def worst(self, begin, end):
        during = [trip for said, trip in self.trips if begin <= said + trip and said <= end]
        return max(during) if during else -1.0


class PacedForwarder(FileLine):
    """Passes a player's connections to the host's port; what the host sends goes on at rate bytes
    a second, all connections together, as through one slow line."""

    @property
    def files(self):
        """Each file reply: [its length, the body bytes of it that passed, whether it ended]."""
        with self.lock:
            return [[r["length"], r["passed"], r["end"] is not None] for r in self.requests
                    if r["length"] is not None]


class Table:
    """The host and its players for one measurement; closed at the end."""

    def __init__(self, maps=(), handout_mb=0):
        self.host = host_with(maps, handout_mb)
        self.servers, self.players, self.peers = [], [], []
        self.host.env["DISPLAY"] = self.display()
        self.host.start("-l1")
        assert self.host.wait_for(self.host.running_ui, STARTUP), self.host.output()
        self.chatter = Chatter(self.host.port)
        self.chatter.start()
        # The game master's commands come as dm's chat lines; all dm gets is read and dropped.
        self.dm = Counter(self.peer("dm"))
        self.dm.start()

    def display(self):
        display, server = virtual_display.start()
        self.servers.append(server)
        return display

    def peer(self, name):
        peer = Peer(self.host.port, name)
        code, payload = peer.next(60)
        assert code == b"CONNR" and payload[:3] == b"\x02\x02\x00", (code, payload)
        peer.send(frame(b"CON2Q"))
        self.peers.append(peer)
        return peer

    def player(self, name, port=None):
        """A real player program on a display of its own, joined through port (the host's)."""
        run = QuorvikRun(BINARY_DIR, campaign="Unused")
        self.players.append(run)
        run.env["DISPLAY"] = self.display()
        shutil.rmtree(os.path.join(run.data, "rulesets", "Starter"))
        run.launch("-c127.0.0.1", "-u" + name, "-p%d" % (port or self.host.port), "-l1")
        assert run.wait_for(run.running_ui, STARTUP), run.output()
        assert self.host.wait_for(lambda: "'%s' connected" % name in console(self.host), 120), console(self.host)
        return run

    def command(self, line):
        """The game master's command, as a chat line of dm's."""
        self.dm.peer.send(frame(b"CHATQ", b"dm\0chatfont\0" + line.encode("latin-1") + b"\0\0\0"))

    def warnings(self):
        return {run.process.args[2][2:] if run is not self.host else "host": console(run).count(WARNING)
                for run in [self.host] + self.players}

    def shot(self, run, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            shutil.copy(screenshot(run), os.path.join(SHOTS, name + ".png"))

    def close(self):
        self.chatter.close()
        self.dm.stop = True
        for peer in self.peers:
            peer.close()
        for run in self.players + [self.host]:
            run.close()
        for server in self.servers:
            virtual_display.stop(server)


def wait(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return predicate()


def map_shows(run):
    """Whether the map window (at its place on a screen of 1024x768) shows the picture's noise
    rather than an empty sheet with an hourglass; the screenshot's path."""
    shot = screenshot(run)
    width, height, channels, rows = read_png(shot)
    seen = {bytes(pixel(rows, channels, x, y)) for x in range(380, 840, 23) for y in range(140, 300, 17)}
    return len(seen) > 40, shot


def shown_after(run, began, seconds=180):
    """Seconds from began until the player's map shows the picture; None when it does not."""
    end = time.time() + seconds
    while time.time() < end:
        shows, _ = map_shows(run)
        if shows:
            return time.time() - began
        time.sleep(1)
    return None


def whole(forwarder):
    return [f for f in forwarder.files if f[0] > 1000000 and f[1] == f[0]]


def slow(rate, megabytes):
    table = Table([megabytes])
    try:
        forwarder = PacedForwarder(table.host.port, rate * 1e6)
        forwarder.start()
        dan = table.player("dan", forwarder.port)
        time.sleep(3)
        began = time.time()
        table.command("share " + map_name(megabytes))
        done = wait(lambda: whole(forwarder) or any(f[2] for f in forwarder.files if f[0] > 1000000) or
                    WARNING in console(dan), megabytes / rate * 3 + 60)
        took = time.time() - began
        shown = shown_after(dan, began)
        table.shot(dan, "slow_%s_%s" % (rate, megabytes))
        files = [f for f in forwarder.files if f[0] > 1000000]
        print("slow: %g MB/s, %g MB map: %s after %.1f s (%s); his map shows it %s; network warnings %s" %
              (rate, megabytes, "whole" if done and whole(forwarder) else "NOT whole", took,
               ", ".join("%d of %d bytes" % (f[1], f[0]) for f in files) or "no file",
               "after %.1f s" % shown if shown else "NOT", table.warnings()), flush=True)
    finally:
        table.close()


def four(rate, megabytes):
    table = Table([megabytes])
    try:
        forwarder = PacedForwarder(table.host.port, rate * 1e6)
        forwarder.start()
        players = [table.player("dan", forwarder.port)] + [table.player(n) for n in ("eve", "fay", "gil")]
        # The map opened on the host first: what its opening costs is not the share's.
        table.command("open " + map_name(megabytes))
        time.sleep(10)
        began = time.time()
        table.command("share " + map_name(megabytes))
        done = wait(lambda: whole(forwarder) or WARNING in console(players[0]), megabytes / rate * 3 + 60)
        took = time.time() - began
        worst = table.chatter.worst(began, time.time())
        shown = {player.process.args[2][2:]: shown_after(player, began) for player in players}
        for player in players:
            table.shot(player, "four_%s" % player.process.args[2][2:])
        print("four: dan at %g MB/s, %g MB map: dan's download %s after %.1f s; the map shows on %s; network "
              "warnings %s; carl's worst chat round trip until dan's download ended %.0f ms" %
              (rate, megabytes, "whole" if done and whole(forwarder) else "NOT whole", took,
               ", ".join("%s's by %.0f s" % (n, t) if t else "NOT %s's" % n for n, t in shown.items()),
               table.warnings(), worst * 1000), flush=True)
    finally:
        table.close()


def share(megabytes):
    table = Table([megabytes])
    try:
        for name in ("dan", "eve", "fay", "gil"):
            table.player(name)
        time.sleep(3)
        pid = table.host.process.pid
        for verb, settle in (("open", 10), ("share", 30), ("idle", 30)):
            # QV_PERF=file: the main thread's samples of the share, for perf report.
            perf = subprocess.Popen(["perf", "record", "-g", "-t", str(pid), "-o", os.environ["QV_PERF"]],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) \
                if verb == "share" and os.environ.get("QV_PERF") else None
            cpu, began = main_thread_ms(pid), time.time()
            if verb != "idle":
                table.command("%s %s" % (verb, map_name(megabytes)))
            time.sleep(settle)
            if perf:
                perf.send_signal(signal.SIGINT)
                perf.wait()
            slowest = sorted(((trip, said - began) for said, trip in table.chatter.trips
                              if began <= said + trip and said <= time.time()), reverse=True)[:3]
            print("share: %g MB map, %-5s host main thread %.0f ms in %.0f s; carl's worst chat round trip %.0f ms "
                  "(the slowest: %s)" %
                  (megabytes, verb, main_thread_ms(pid) - cpu, time.time() - began,
                   table.chatter.worst(began, time.time()) * 1000,
                   ", ".join("%.0f ms at %.1f s" % (trip * 1000, at) for trip, at in slowest)), flush=True)
        print("share: network warnings %s; carl's lines lost %d" % (table.warnings(), table.chatter.lost), flush=True)
    finally:
        table.close()


def file_request(port, path, whole=True):
    """A file connection of its own; the request's head ends only when whole."""
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"\xff\xff\xff\xffFILEXGET /" + path.encode("latin-1") + b" HTTP/1.0\r\n" +
              (b"User-Agent:Zarnith (Mozilla)\r\nAccept:*/*\r\n\r\n" if whole else b""))
    return s


def stall(megabytes):
    """Connections that move nothing: a request that never ends, and a reader that stops after
    64 KB of the MB map; when the host lets each go."""
    table = Table([megabytes])
    try:
        table.player("dan")
        table.command("share " + map_name(megabytes))
        time.sleep(15)
        path = "campaign/images/%s.png" % map_name(megabytes)
        began = time.time()
        unfinished, stopped = file_request(table.host.port, path, False), file_request(table.host.port, path)
        stopped.settimeout(30)
        got = b""
        while len(got) < 65536:
            got += stopped.recv(65536 - len(got))
        unfinished.settimeout(120)
        ended = unfinished.recv(1) == b"" and time.time() - began
        # The reader comes back after the host has had time to let it go, and reads all that is
        # still on its way.
        time.sleep(max(0.0, began + 30 - time.time()))
        stopped.settimeout(10)
        end = "nothing more for 10 s"
        try:
            while True:
                chunk = stopped.recv(1 << 20)
                if not chunk:
                    end = "a clean end"
                    break
                got += chunk
        except socket.timeout:
            pass
        except ConnectionResetError:
            end = "a reset"
        head, body = got.split(b"\r\n\r\n", 1)
        length = int(head.split(b"Content-Length:")[1].split(b"\r\n")[0])
        print("stall: a request that never ends let go after %.1f s; a reader that stopped after 64 KB of the %g MB "
              "picture: %s (%d of %d bytes reached it, then %s)" %
              (ended, megabytes, "let go" if len(body) < length else "NOT let go", len(body), length, end), flush=True)
    finally:
        table.close()


class Counter(threading.Thread):
    """A logged-in player that counts the bytes it gets and reads no frame of them (reading them
    would hold the chat observer's thread in this process)."""

    def __init__(self, peer):
        super().__init__(daemon=True)
        self.peer, self.bytes, self.stop = peer, len(peer.data), False
        peer.data = b""
        peer.sock.settimeout(0.2)

    def run(self):
        buffer = bytearray(1 << 16)
        while not self.stop:
            try:
                got = self.peer.sock.recv_into(buffer)
            except socket.timeout:
                continue
            except OSError:
                return
            if not got:
                return
            self.bytes += got


def handout(megabytes, count):
    table = Table(handout_mb=megabytes)
    try:
        names = ["p%d" % n for n in range(count)]
        counters = [Counter(table.peer(name)) for name in names]
        for counter in counters:
            counter.start()
        time.sleep(3)
        before = [c.bytes for c in counters]
        perf = subprocess.Popen(["perf", "record"] + os.environ.get("QV_PERF_ARGS", "").split() + ["-t", str(table.host.process.pid), "-o", os.environ["QV_PERF"]],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) \
            if os.environ.get("QV_PERF") else None
        began = time.time()
        table.command("handout " + " ".join(names))
        time.sleep(10)
        if perf:
            perf.send_signal(signal.SIGINT)
            perf.wait()
        sent = [c.bytes - b for c, b in zip(counters, before)]
        for counter in counters:
            counter.stop = True
        slowest = sorted(((trip, said - began) for said, trip in table.chatter.trips if began <= said + trip),
                         reverse=True)[:3]
        time.sleep(10)
        print("handout: %g MB to %d players one at a time: %.1f MB sent (%s MB each); carl's worst chat round trip "
              "%.0f ms (the slowest: %s; %.0f ms in as long idle after)" %
              (megabytes, count, sum(sent) / 1e6, "/".join("%.1f" % (s / 1e6) for s in sent),
               table.chatter.worst(began, began + 10) * 1000,
               ", ".join("%.0f ms at %.1f s" % (trip * 1000, at) for trip, at in slowest),
               table.chatter.worst(began + 10, time.time()) * 1000), flush=True)
    finally:
        table.close()


def main():
    runs = sys.argv[2:] or ["slow:1:30", "slow:2:86", "four:2:86", "share:86", "share:0.3", "handout:1:8"]
    for run in runs:
        kind, *numbers = run.split(":")
        {"slow": slow, "four": four, "share": share, "handout": handout, "stall": stall}[kind](
            *[float(n) if "." in n or kind != "handout" else int(n) for n in numbers])


if __name__ == "__main__":
    main()
