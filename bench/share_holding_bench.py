#!/usr/bin/env python3
"""A game master gives or shares a big record with players who are at the table: the real host,
real players each joined through a recording relay on 127.0.0.1 that reads every frame the host
sends her game connection.

- give: the game master opens the hero's sheet (about N MB of formatted texts, each under the
  megabyte a text may hold) and types one player's name into its Player field, as Starter gives a
  character: the record becomes hers and the sheet opens on her desktop.
- share: the game master opens the story entry (about N MB of chapters besides its text) and
  shares it with every player.

For each: seconds from the game master's click to each player's last text whole and to her last
record; the host's processor time over it; the host's resident memory and its peak (VmHWM). Each is
checked: every text each player was sent, joined from its pieces, is the host's byte for byte, the
window (WINCR) comes after the record's last node, each player is still connected five seconds
later, and neither console says that a peer was let go.

Run under a display after a release build (scripts/run's build/release, or ./scripts/bench):
    python3 tests/support/virtual_display.py python3 bench/share_holding_bench.py build/release \
        [give:MB | share:MB:PLAYERS ...]     (default: give:20 give:40 share:20:4)
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from join_holding_bench import Relay, processor_seconds, record, status_kb, text, text_names  # noqa: E402
from quorvik_run import STARTUP, QuorvikRun, console, screenshot  # noqa: E402
from starter_screen import (BARE_PAPER, DESK_SHEET_BUTTON, DESK_STORY_BUTTON, PAPER, SHEET_PLAYER_FIELD,  # noqa: E402
                            STORY_SHARE, STORY_TITLE_PAPER, click, click_until, near, pixel, type_text)

HERO_RECORD = "charsheet.hero"
STORY_RECORD = "story.entry"


def write_campaign(host, hero_names, story_names):
    def fields(names):
        return "".join('\t\t\t<%s type="formattedtext">%s</%s>\r\n' % (name, text(i), name)
                       for i, name in enumerate(names))
    with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
                '\t<charsheet>\r\n\t\t<hero>\r\n\t\t\t<name type="string">Ilsa</name>\r\n%s\t\t</hero>\r\n'
                '\t</charsheet>\r\n\t<story>\r\n\t\t<entry>\r\n\t\t\t<title type="string">The long road</title>\r\n'
                '%s\t\t</entry>\r\n\t</story>\r\n</root>\r\n' % (fields(hero_names), fields(story_names)))


def story_names(megabytes):
    # Chapters beside the entry's text, which stays empty: the game master's window lays out none of them.
    return ["chapter%03d" % n for n in range(len(text_names(megabytes)))]


class Player:
    def __init__(self, binary_dir, host, name):
        self.name = name
        self.run = QuorvikRun(binary_dir, campaign="Unused")
        shutil.rmtree(os.path.join(self.run.data, "rulesets", "Starter"))
        self.relay = Relay(host.port)

    def join(self, host):
        self.run.launch("-c127.0.0.1", "-u" + self.name, "-p%d" % self.relay.port, "-l1")

        def library():
            with self.relay.lock:
                return any(code == b"TLIBR" for _, code, _ in self.relay.frames)
        if not self.run.wait_for(library, STARTUP):
            raise RuntimeError("%s did not join: %s" % (self.name, console(host)[-2000:]))

    def frames(self):
        with self.relay.lock:
            return list(self.relay.frames)

    def texts_whole(self, top, names, since):
        """Whether every text of the record came in full (its last piece) after since."""
        last = set()
        for t, code, payload in self.frames():
            if t >= since and code == b"DATAR":
                path, value = record(payload)
                if path.startswith(top + ".") and value[:1] == b"\1":
                    last.add(path)
        return all("%s.%s" % (top, n) in last for n in names)

    def check(self, top, names, since):
        """(seconds to the last text whole, seconds to the last record, window after the
        record, texts byte for byte) for what came after since."""
        pieces = {}
        finished = {}
        last_record = since
        window = None
        for t, code, payload in self.frames():
            if t < since:
                continue
            if code == b"DATAR":
                path, value = record(payload)
                if path == top or path.startswith(top + "."):
                    last_record = t
                    window = None
                if path.startswith(top + "."):
                    field = path[len(top) + 1:]
                    if field in names:
                        # A text sent again starts after the last piece of the one before.
                        pieces[field] = pieces.get(field, b"") + value[1:-1]
                        if value[:1] == b"\1":
                            finished[field] = (t, pieces.pop(field))
            elif code == b"WINCR" and payload.split(b"\0")[1].decode("latin-1") == top and window is None:
                window = t
        whole = all(finished.get(n, (0, b""))[1].decode("latin-1") == text(i, True) for i, n in enumerate(names))
        last_text = max((t for t, _ in finished.values()), default=since)
        return last_text - since, last_record - since, window is not None, whole

    def close(self):
        self.run.close()


def measure(binary_dir, kind, megabytes, count):
    hero = text_names(megabytes) if kind == "give" else text_names(1)
    story = story_names(megabytes) if kind == "share" else story_names(1)
    host = QuorvikRun(binary_dir)
    players = []
    try:
        write_campaign(host, hero, story)
        host.start("-l1")
        if not host.wait_for(host.running_ui, STARTUP):
            raise RuntimeError("the host did not start: " + host.output())
        players = [Player(binary_dir, host, "mira" if n == 0 else "player%d" % n) for n in range(count)]
        for player in players:
            player.join(host)
        time.sleep(2)
        top, names = (HERO_RECORD, hero) if kind == "give" else (STORY_RECORD, story)
        seen = len(console(host).splitlines())
        rss = status_kb(host.process.pid, "VmRSS") // 1024
        if kind == "give":
            if not click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)):
                raise RuntimeError("the sheet did not open")
            click(host, *SHEET_PLAYER_FIELD)
            type_text(host, players[0].name)
            trigger = BARE_PAPER
        else:
            if not click_until(host, DESK_STORY_BUTTON,
                               lambda: near(pixel(screenshot(host), *STORY_TITLE_PAPER), PAPER)):
                raise RuntimeError("the story did not open")
            trigger = STORY_SHARE
        cpu = processor_seconds(host.process.pid)
        since = time.time()
        click(host, *trigger)
        for player in players:
            host.wait_for(lambda: player.texts_whole(top, names, since) or player.run.process.poll() is not None,
                          600)
        host_cpu = processor_seconds(host.process.pid) - cpu
        time.sleep(5)
        dropped = [line for line in console(host).splitlines()[seen:]
                   if "not reading" in line or "disconnected" in line]
        ok = not dropped
        label = "%s %d MB%s" % (kind, megabytes, " with %d players" % count if kind == "share" else "")
        for player in players:
            last_text, last_record, window, whole = player.check(top, names, since)
            alive = player.run.process.poll() is None
            ok = ok and whole and window and alive
            print("%s: %s: last text whole %.2f s, last record %.2f s after the click; window after the "
                  "record %s; texts %s; connected 5 s later %s"
                  % (label, player.name, last_text, last_record, window, "byte for byte" if whole else "DIFFER",
                     alive), flush=True)
        print("%s: %d texts, %.1f MB to each; host processor %.2f s; host resident %d MB before, %d MB after, "
              "peak %d MB; dropped or let go: %s"
              % (label, len(names), len(names) * len(text(0, True)) / 1e6, host_cpu, rss,
                 status_kb(host.process.pid, "VmRSS") // 1024, status_kb(host.process.pid, "VmHWM") // 1024,
                 dropped or "none"), flush=True)
        for player in players:
            player.run.terminate()
        host.terminate()
        return ok
    finally:
        for player in players:
            player.close()
        host.close()


def main():
    binary_dir = os.path.abspath(sys.argv[1])
    runs = sys.argv[2:] or ["give:20", "give:40", "share:20:4"]
    ok = True
    for run in runs:
        parts = run.split(":")
        kind, megabytes = parts[0], int(parts[1])
        count = int(parts[2]) if len(parts) > 2 else 1
        ok = measure(binary_dir, kind, megabytes, count) and ok
    print("every record whole, every player stayed" if ok else "SOME PLAYER DID NOT GET IT ALL OR WAS LET GO")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
