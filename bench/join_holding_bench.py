#!/usr/bin/env python3
"""A real player joins holding much: the game master gave her a character of about N MB of
formatted texts (each under the megabyte a text may hold). The player joins through a recording
relay on 127.0.0.1, which reads every frame the host sends her game connection; she then leaves
and joins again with the files in her cache.

For each join: seconds from her login (CONNQ) and from her ready (CON2Q) to her last record and
to the token library that follows the records; the host's processor time over the join; the
host's resident memory and its peak (VmHWM) after loading and after each join. Each join is
checked: every text she was sent, joined from its pieces, is the host's text byte for byte, her
records come in the order of a whole share, she is still connected five seconds later, neither
console says that a text was dropped or a peer let go. A screenshot of her desktop after the
first join and of the character's sheet is kept in the bench's folder (printed).

Run under a display after a release build (scripts/run's build/release, or ./scripts/bench):
    python3 tests/support/virtual_display.py python3 bench/join_holding_bench.py build/release [MB ...]
"""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from quorvik_run import STARTUP, QuorvikRun, console, free_port, screenshot  # noqa: E402
from starter_screen import DESK_SHEET_BUTTON, click  # noqa: E402

PLAYER = "mira"
# The play button of the first row of the player's characters window (the window at 600,60).
PLAY_FIRST = (600 + 272, 60 + 60)
TALE = " ".join(["The long tale of the road goes on and on, past the mill and the river, into the hills "
                 "where nobody goes but the shepherds and their dogs."] * 3)
# A text of about 0.95 MB as the host sends it: within the megabyte a player takes of one text.
PARAGRAPHS = 2300


def paragraph(text, n, sent):
    # A run read from a file ends in a space; the host sends it so.
    return "<p>Text %d paragraph %05d: %s%s</p>%s" % (text, n, TALE, " " if sent else "", "\n" if sent else "")


def text(n, sent=False):
    return "".join(paragraph(n, i, sent) for i in range(PARAGRAPHS))


def text_names(megabytes):
    count = max(1, round(megabytes * 1e6 / len(text(0, True))))
    return ["notes"] + ["lore%03d" % n for n in range(1, count)]


def write_campaign(host, names):
    fields = "".join('\t\t\t<%s type="formattedtext">%s</%s>\r\n' % (name, text(i), name)
                     for i, name in enumerate(names))
    with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n\t<charsheet>\r\n'
                '\t\t<id-00001>\r\n\t\t\t<holder name="%s" owner="true" />\r\n'
                '\t\t\t<name type="string">Ilsa</name>\r\n%s\t\t</id-00001>\r\n\t</charsheet>\r\n'
                '</root>\r\n' % (PLAYER, fields))


def frames_of(buffer):
    """Complete frames at the front of the bytes as (code, payload), and the rest."""
    out = []
    while len(buffer) >= 9:
        length = int.from_bytes(buffer[:4], "little")
        if len(buffer) < 9 + length:
            break
        out.append((bytes(buffer[4:9]), bytes(buffer[9:9 + length])))
        del buffer[:9 + length]
    return out


class Relay:
    """Passes every connection to the host's port on; of the game connection (the one that logs
    in) it keeps the host's frames with the time each arrived, and the times of the player's
    CONNQ and CON2Q."""

    def __init__(self, host_port):
        self.host_port = host_port
        self.port = free_port()
        self.listener = socket.create_server(("127.0.0.1", self.port))
        self.frames = []
        self.times = {}
        self.lock = threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def reset(self):
        with self.lock:
            self.frames = []
            self.times = {}

    def accept(self):
        while True:
            player, _ = self.listener.accept()
            host = socket.create_connection(("127.0.0.1", self.host_port))
            state = {"game": False}
            threading.Thread(target=self.pass_on, args=(player, host, state, True), daemon=True).start()
            threading.Thread(target=self.pass_on, args=(host, player, state, False), daemon=True).start()

    def pass_on(self, source, target, state, from_player):
        buffer = bytearray()
        while True:
            try:
                data = source.recv(1 << 16)
            except OSError:
                data = b""
            if not data:
                for s in (source, target):
                    try:
                        s.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
                return
            now = time.time()
            if from_player and not state["game"] and data[4:9] == b"CONNQ":
                state["game"] = True
            if state["game"]:
                buffer += data
                for code, payload in frames_of(buffer):
                    with self.lock:
                        if from_player:
                            self.times.setdefault(code, now)
                        else:
                            self.frames.append((now, code, payload))
            target.sendall(data)


def record(payload):
    path_end = payload.index(b"\0")
    owner_end = payload.index(b"\0", path_end + 2)
    return payload[:path_end].decode("latin-1"), payload[owner_end + 1:]


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def processor_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def join_once(host, relay, player, names, label, shots):
    relay.reset()
    seen = {run: len(console(run).splitlines()) for run in (host, player)}
    cpu = processor_seconds(host.process.pid)
    player.launch("-c127.0.0.1", "-u" + PLAYER, "-p%d" % relay.port, "-l1")

    def library():
        with relay.lock:
            return any(code == b"TLIBR" for _, code, _ in relay.frames)

    if not player.wait_for(library, STARTUP):
        raise RuntimeError("no token library came: " + console(host)[-2000:] + player.output())
    host_cpu = processor_seconds(host.process.pid) - cpu
    time.sleep(5)
    alive = player.process.poll() is None
    with relay.lock:
        frames = list(relay.frames)
        times = dict(relay.times)
    ready = times[b"CON2Q"]
    records = [(t, *record(p)) for t, c, p in frames if c == b"DATAR" and t >= ready]
    library_at = next(t for t, c, _ in frames if c == b"TLIBR")
    texts = {}
    order = []
    for _, path, value in records:
        if not order or order[-1] != path:
            order.append(path)
        if path.startswith("charsheet.id-00001.") and path.split(".")[-1] in names:
            texts[path] = texts.get(path, b"") + value[1:-1]
    # The record, then its children in key order: the texts and the name, and what the sheet
    # added when it was open before (its default fields).
    children = set(p for p in order[1:]) | set("charsheet.id-00001.%s" % n for n in names + ["name"])
    expected_order = ["charsheet.id-00001"] + sorted(children)
    if order != expected_order:
        print("order:", order[:8], "...", order[-4:])
    differing = [n for i, n in enumerate(names)
                 if texts.get("charsheet.id-00001.%s" % n, b"").decode("latin-1") != text(i, True)]
    complete = not differing
    if differing:
        got = texts.get("charsheet.id-00001.%s" % differing[0], b"").decode("latin-1")
        want = text(names.index(differing[0]), True)
        at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        print("%s differs at %d: %r against %r" % (differing[0], at, got[at - 20:at + 40], want[at - 20:at + 40]))
    sent = sum(len(v) for v in texts.values())
    dropped = [line for run in (host, player) for line in console(run).splitlines()[seen[run]:]
               if "not reading" in line or "stays as it was" in line or "'%s' disconnected" % PLAYER in line]
    print("%s: %d texts, %.1f MB of text; login->last record %.2f s, ready->last record %.2f s, "
          "login->token library %.2f s; host processor %.2f s; host resident %d MB, peak %d MB; "
          "order %s, texts %s, connected 5 s later %s, dropped or let go: %s"
          % (label, len(names), sent / 1e6, records[-1][0] - times[b"CONNQ"], records[-1][0] - ready,
             library_at - times[b"CONNQ"], host_cpu, status_kb(host.process.pid, "VmRSS") // 1024,
             status_kb(host.process.pid, "VmHWM") // 1024, "as a whole share" if order == expected_order else
             "DIFFERS", "byte for byte" if complete else "DIFFER", alive, dropped or "none"), flush=True)
    if shots is not None:
        shots.append(screenshot(player))
        click(player, *PLAY_FIRST)
        time.sleep(2)
        click(player, *DESK_SHEET_BUTTON)
        time.sleep(3)
        shots.append(screenshot(player))
    return order == expected_order and complete and alive and not dropped


def measure(binary_dir, megabytes, keep):
    names = text_names(megabytes)
    host = QuorvikRun(binary_dir)
    player = QuorvikRun(binary_dir, campaign="Unused")
    shutil.rmtree(os.path.join(player.data, "rulesets", "Starter"))
    try:
        write_campaign(host, names)
        host.start("-l1")
        if not host.wait_for(host.running_ui, STARTUP):
            raise RuntimeError("the host did not start: " + host.output())
        print("%d MB: host loaded: resident %d MB, peak %d MB" % (
            megabytes, status_kb(host.process.pid, "VmRSS") // 1024, status_kb(host.process.pid, "VmHWM") // 1024),
            flush=True)
        relay = Relay(host.port)
        shots = []
        ok = join_once(host, relay, player, names, "%d MB first join" % megabytes, shots)
        for shot in shots:
            kept = os.path.join(keep, "%dmb-%s" % (megabytes, os.path.basename(shot)))
            shutil.copy(shot, kept)
            print("screenshot", kept)
        print("player ended with", player.terminate(), flush=True)
        ok = join_once(host, relay, player, names, "%d MB rejoin" % megabytes, None) and ok
        print("player ended with", player.terminate(), "host ended with", host.terminate(), flush=True)
        return ok
    finally:
        player.close()
        host.close()


def main():
    binary_dir = os.path.abspath(sys.argv[1])
    sizes = [int(a) for a in sys.argv[2:]] or [20, 40]
    keep = tempfile.mkdtemp(prefix="qvjoinholding-")
    ok = all([measure(binary_dir, mb, keep) for mb in sizes])
    print("all joins whole" if ok else "SOME JOIN WAS NOT WHOLE")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
