#!/usr/bin/env python3
"""A player's pastes that cannot be made, through the real programs: mira, joined to a host, pastes
into her character's notes, each paste followed at once by a chat line of hers.

  plain   her chat line without a paste: how long until the host's chat log holds it
  large   a clipboard text of 20,971,611 bytes from xclip (more than a paste takes): how long
          until her console tells it, and her chat line's time meanwhile
  slow    16 MiB sent 64 KB every 1.5 s by INCR (tests/input/owner): the same
  whole   16 MiB from xclip, as much as a paste takes (it is pasted): her chat line's time

Each case runs three times. Run under a display, with a build that holds the clipboard owner (the
tests' build; the program of another build can be named with QV_PROGRAM_DIR):
    xvfb-run -a python3 bench/paste_bench.py build/asan
"""
import os
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/asan")
os.environ.setdefault("QV_BINARY_DIR", BUILD)
import quorvik_run  # noqa: E402
from quorvik_run import (STARTUP, SlowClipboardOwner, chat_log, console, host_on_own_display,  # noqa: E402
                         keep_screenshot, player_on_own_display, press_held_keys, put_on_clipboard, wait_until,
                         xdotool_on_window)
from starter_screen import (BARE_PAPER, CHAT_ENTRY, DESK_SHEET_BUTTON, PAPER, SHEET, click, click_until,  # noqa: E402
                            near, pixel, screenshot)

NOTES = (SHEET[0] + 96 + 30 + 10, SHEET[1] + 420 + 30 + 6)
STORY = "".join("Night %05d: the keeper saw lights below the old inn again and sent for the watch at once.\n" % i
                for i in range(11600))
TOLD = "Nothing was pasted"


class Bench(unittest.TestCase):
    def runTest(self):
        pass


def chat_line(host, mira, n):
    """Seconds from her Return (the key's command started) until the host's chat log holds her line."""
    text = "Line %d from Mira" % n
    click(mira, *CHAT_ENTRY)
    xdotool_on_window(mira, "type", "--window", "{window}", "--delay", "20", text)
    said = time.time()
    xdotool_on_window(mira, "key", "--window", "{window}", "Return")
    if not wait_until(lambda: text.encode() in chat_log(host), 120, 0.01):
        return float("inf")
    return time.time() - said


def paste(host, mira, n):
    """Pastes into her notes and says a line at once: the line's seconds, and the seconds from the
    paste until her console tells it."""
    told = console(mira).count(TOLD)
    click(mira, *NOTES)
    pasted = time.time()
    press_held_keys(mira, "ctrl+v")
    line = chat_line(host, mira, n)
    wait_until(lambda: console(mira).count(TOLD) > told, 120)
    return line, time.time() - pasted if console(mira).count(TOLD) > told else float("inf")


def main():
    program = os.environ.get("QV_PROGRAM_DIR")
    if program:
        quorvik_run.BINARY_DIR = os.path.abspath(program)
    bench = Bench()
    try:
        host = host_on_own_display(bench)
        host.write_database('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
                            '\t<charsheet>\r\n\t\t<id-00001>\r\n\t\t\t<holder name="mira" owner="true" />\r\n'
                            '\t\t\t<name type="string">Mira</name>\r\n\t\t</id-00001>\r\n\t</charsheet>\r\n</root>\r\n')
        host.start("-l1")
        assert host.wait_for(host.running_ui, STARTUP), host.output()
        mira = player_on_own_display(bench, host, "mira")
        assert click_until(mira, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(mira), *BARE_PAPER), PAPER))
        click(mira, *NOTES)
        n = 0
        plain = []
        for _ in range(3):
            n += 1
            plain.append(chat_line(host, mira, n))
        print("plain: her line in %s s" % ", ".join("%.2f" % s for s in plain))

        quorvik_run.BINARY_DIR = BUILD
        put_on_clipboard(bench, mira, (STORY * 20)[:20971611])
        for case in ("large", "slow"):
            if case == "slow":
                SlowClipboardOwner(bench, mira, (STORY * 16)[:16 << 20], "--piece", "65536", "--every", "1500")
            lines, tolds = [], []
            for _ in range(3):
                n += 1
                line, told = paste(host, mira, n)
                lines.append(line)
                tolds.append(told)
            print("%s: her line in %s s; told after %s s (median line %.2f s)" % (
                case, ", ".join("%.2f" % s for s in lines), ", ".join("%.1f" % s for s in tolds),
                statistics.median(lines)))
        print([line for line in console(mira).splitlines() if TOLD in line])
        put_on_clipboard(bench, mira, (STORY * 16)[:16 << 20])
        click(mira, *NOTES)
        pasted = time.time()
        press_held_keys(mira, "ctrl+v")
        lines = []
        while time.time() - pasted < 30:
            n += 1
            lines.append("%.2f s at %.1f s" % (chat_line(host, mira, n), time.time() - pasted))
        print("whole: her lines after the paste in " + ", ".join(lines))
        keep_screenshot(screenshot(mira), "paste-bench-whole")
    finally:
        bench.doCleanups()


if __name__ == "__main__":
    main()
