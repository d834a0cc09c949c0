"""Quorvik as a real host with the "Starter" notes board: the game master opens the notes from the
desk, right-clicks the window, picks "Delete Record" and "Confirm Delete" from its menu with real
clicks. The window goes, the program goes on running (under the sanitizers: nothing it freed is
touched), ends normally, and the saved campaign no longer holds the notes board."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, QuorvikRun, pixel, read_png, read_text, screenshot, xdotool_on_window  # noqa: E402

BINARY_DIR = os.environ["QV_BINARY_DIR"]
# The desk's notes button and the notes window (420 x 340, centred in the 1024 x 768 client area).
DESK_NOTES_BUTTON = (12 + 64 + 16, 12 + 16 + 16)
NOTES = (302, 214, 302 + 420, 214 + 340)
# Bare frame left of the page, away from its pins and its link: the menu opens here.
MENU_AT = (NOTES[0] + 14, NOTES[1] + 236)
# The radial menu's slots lie 80 pixels from their level's centre: slot 2 (east) is "Delete Record",
# whose own level opens there; its slot 0 (north) is "Confirm Delete".
DELETE_RECORD = (MENU_AT[0] + 80, MENU_AT[1])
CONFIRM_DELETE = (DELETE_RECORD[0], DELETE_RECORD[1] - 80)
PAPER = (236, 226, 200)  # the sheet frame's middle
RECORD = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n\t<notes>\r\n\t\t<board>\r\n'
          '\t\t\t<page type="string">Pick up the lantern</page>\r\n\t\t</board>\r\n\t</notes>\r\n</root>\r\n')


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def paper_at(shot, point):
    _, _, channels, rows = read_png(shot)
    return near(pixel(rows, channels, *point), PAPER)


def click(run, point, button=1):
    """Raises the program's window, moves the pointer there and clicks, in one command."""
    xdotool_on_window(run, "windowraise", "{window}", "mousemove", "--window", "{window}", str(point[0]),
                      str(point[1]), "click", "--window", "{window}", str(button))


def until(run, act, done, tries=5):
    """Acts until the screen shows it took (a click can be lost while the window settles); the
    screenshot that showed it, or None."""
    for _ in range(tries):
        act()
        shot = screenshot(run)
        if done(shot):
            return shot
    return None


class DeleteRecord(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def test_the_notes_window_deletes_its_own_record_from_its_menu(self):
        host = self.host
        host.write_database(RECORD)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(until(host, lambda: click(host, DESK_NOTES_BUTTON), lambda shot: paper_at(shot, MENU_AT)),
                        "the notes window did not open")
        before_menu = screenshot(host)
        _, _, channels, rows = read_png(before_menu)
        behind_slot = pixel(rows, channels, *DELETE_RECORD)

        def menu_shown(shot):
            _, _, c, r = read_png(shot)
            return pixel(r, c, *DELETE_RECORD) != behind_slot

        self.assertTrue(until(host, lambda: click(host, MENU_AT, 3), menu_shown), "no radial menu opened")
        click(host, DELETE_RECORD)
        click(host, CONFIRM_DELETE)

        def window_gone():
            # A use of what the deletion freed ends the program (the sanitizers) at the next frame,
            # possibly while a screenshot is taken: the check below then shows its report.
            if host.process.poll() is not None:
                return True
            try:
                return not paper_at(screenshot(host), MENU_AT)
            except AssertionError:
                return False

        self.assertTrue(host.wait_for(window_gone, 120), "the notes window is still open")
        self.assertIsNone(host.process.poll(), host.output())
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(screenshot(host), os.environ["QV_KEEP_SCREENSHOT"])
        # The program goes on: the desk opens the notes anew.
        self.assertTrue(until(host, lambda: click(host, DESK_NOTES_BUTTON), lambda shot: paper_at(shot, MENU_AT)),
                        "the notes window did not open again")
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertNotIn("AddressSanitizer", host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertNotIn("Pick up the lantern", saved)


if __name__ == "__main__":
    unittest.main()
