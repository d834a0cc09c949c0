"""Quorvik as a real host on 127.0.0.1 with a player written from the frame layout: the host
opens the "Starter" character sheet from its desk and shares it, the player gets the sheet's
record and WINCR and reports it open (WINVQ), and the host's sheet hears its viewer; the host
closes it for everyone (WINDQ). Then the same with a real player process that downloads the
ruleset at login: the sheet opens and closes on its desktop. Real clicks, and screenshots that
the test reads back."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import QuorvikRun, read_png, read_text, screenshot, xdotool_on_window  # noqa: E402

BINARY_DIR = os.environ["QV_BINARY_DIR"]
CLIENT_W, CLIENT_H = 1024, 768
# Where the Starter windows lie in a 1024x768 client area (their classes place them so).
DESK_SHEET_BUTTON = (12 + 16 + 16, 12 + 16 + 16)
SHEET = (332, 114, 332 + 360, 114 + 540)
SHARE_BUTTON = (SHEET[2] - 48 + 8, SHEET[1] + 6 + 8)
CLOSE_BUTTON = (SHEET[2] - 24 + 8, SHEET[1] + 6 + 8)
PAPER = (236, 226, 200)  # the sheet frame's middle
INSIDE = (SHEET[0] + 60, SHEET[1] + 254)  # bare paper between the sheet's fields


def frame(code, payload):
    return struct.pack("<I", len(payload)) + code + payload


class Peer:
    """A player written from the frame layout: logs in and reads the host's frames."""

    def __init__(self, port, user):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.sock.sendall(frame(b"CONNQ", b"e2e-peer".ljust(20, b"\0") + user.encode() + b"\0\0"))
        self.buffer = b""

    def next_frame(self, code, seconds=30):
        """The payload of the next frame of that code; frames before it are passed over."""
        end = time.time() + seconds
        while time.time() < end:
            while len(self.buffer) >= 9:
                length = struct.unpack("<I", self.buffer[:4])[0]
                if len(self.buffer) < 9 + length:
                    break
                got, payload = self.buffer[4:9], self.buffer[9:9 + length]
                self.buffer = self.buffer[9 + length:]
                if got == code:
                    return payload
            self.sock.settimeout(max(0.1, end - time.time()))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                return None
            self.buffer += data
        return None

    def send(self, code, payload):
        self.sock.sendall(frame(code, payload))

    def close(self):
        self.sock.close()


def click(run, x, y):
    # Other tests share the display and its pointer: raise, move and click in one command.
    xdotool_on_window(run, "windowraise", "{window}", "mousemove", "--window", "{window}", str(x), str(y),
                      "sleep", "0.2", "click", "--window", "{window}", "1")
    time.sleep(0.5)


def click_until(run, point, done, tries=3):
    """Clicks at the point until done() answers (a click can be lost on a shared display)."""
    for _ in range(tries):
        click(run, *point)
        answer = done()
        if answer:
            return answer
    return None


def pixel(shot, x, y):
    width, height, channels, rows = read_png(shot)
    return tuple(rows[y][x * channels:x * channels + 3])


def near(a, b, tolerance=24):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def console(run):
    path = os.path.join(run.data, "console.log")
    return read_text(path) if os.path.exists(path) else ""


class WindowSharing(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def test_the_host_shares_the_character_sheet_with_a_player_and_closes_it(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        peer = Peer(host.port, "anna")
        self.addCleanup(peer.close)
        self.assertIsNotNone(peer.next_frame(b"CONNR"))

        inside = INSIDE
        # The host opens the sheet from its desk and shares it with a click on its share button.
        click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *inside), PAPER))
        shot = screenshot(host)
        self.assertTrue(near(pixel(shot, *inside), PAPER), pixel(shot, *inside))
        record = click_until(host, SHARE_BUTTON, lambda: peer.next_frame(b"DATAR", 10))

        # The player gets the record, then the window in the host's size.
        self.assertIsNotNone(record, console(host))
        self.assertTrue(record.startswith(b"charsheet.hero\0"), record[:40])
        wincr = peer.next_frame(b"WINCR")
        self.assertEqual(wincr, b"charsheet\0charsheet.hero\0" + struct.pack("<ii", 360, 540))

        # It reports the window open: the host's sheet names its viewer.
        peer.send(b"WINVQ", b"charsheet:charsheet.hero\0" + struct.pack("<i", 1))
        self.assertTrue(host.wait_for(lambda: "Viewers of the sheet: anna" in console(host), 30), console(host))
        # A player cannot share a window of a class it has no control of: nothing opens.
        peer.send(b"WINBQ", b"notes\0notes.board\0" + struct.pack("<ii", 420, 340))

        # The host closes it for everyone.
        windq = click_until(host, CLOSE_BUTTON, lambda: peer.next_frame(b"WINDQ", 10))
        self.assertEqual(windq, b"charsheet\0charsheet.hero\0")
        self.assertTrue(host.wait_for(lambda: "The sheet closes" in console(host), 30), console(host))
        shot = screenshot(host)
        self.assertFalse(near(pixel(shot, *inside), PAPER), pixel(shot, *inside))
        self.assertNotIn("Script Error", console(host))

        peer.close()
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_real_player_sees_the_shared_sheet_open_and_close(self):
        host = self.host
        player = QuorvikRun(BINARY_DIR, campaign="Unused")
        self.addCleanup(player.close)
        # The player has no ruleset of its own: it downloads the host's at login.
        shutil.rmtree(os.path.join(player.data, "rulesets", "Starter"))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        player.launch("-c127.0.0.1", "-uanna", "-p%d" % host.port, "-l1")
        self.assertTrue(player.wait_for(player.running_ui, 120), player.output())

        inside = INSIDE
        click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *inside), PAPER))
        self.assertTrue(click_until(host, SHARE_BUTTON,
                                    lambda: host.wait_for(lambda: "Viewers of the sheet: anna" in console(host), 10)),
                        console(host) + console(player))
        shot = screenshot(player)
        self.assertTrue(near(pixel(shot, *inside), PAPER), pixel(shot, *inside))

        # The host closes it for everyone: it goes from the player's desktop too.
        click_until(host, CLOSE_BUTTON, lambda: host.wait_for(lambda: "The sheet closes" in console(host), 10))
        self.assertTrue(player.wait_for(lambda: not near(pixel(screenshot(player), *inside), PAPER), 30))
        self.assertNotIn("Script Error", console(player))
        self.assertEqual(player.terminate(), 0, player.output())
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
