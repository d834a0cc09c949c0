"""Quorvik as a real host: the "Starter" character sheet is opened from the desk, a name and a
concept are typed into its string fields (Tab moves between them) and a number into an
attribute field; the screen shows them and the saved campaign holds them."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import QuorvikRun, read_text  # noqa: E402
from test_window_sharing import (BINARY_DIR, DESK_SHEET_BUTTON, PAPER, SHEET, click, click_until, near,  # noqa: E402
                                 pixel, screenshot, xdotool_on_window)

NAME_FIELD = (SHEET[0] + 160, SHEET[1] + 26)
MIGHT_FIELD = (SHEET[0] + 116, SHEET[1] + 112)
BARE_PAPER = (SHEET[0] + 60, SHEET[1] + 254)
NOTES_LINK = (SHEET[0] + 306, SHEET[1] + 270)
ALLY_LINK = (SHEET[0] + 280, SHEET[1] + 270)
# Left of the sheet, where the notes board (centred in the client area) reaches past it.
NOTES_EDGE = (SHEET[0] - 20, SHEET[1] + 300)


def drag(run, start, end):
    steps = ["mousemove", "--window", "{window}", str(start[0]), str(start[1]), "sleep", "0.2", "mousedown", "1"]
    for i in range(1, 6):
        x = start[0] + (end[0] - start[0]) * i // 5
        y = start[1] + (end[1] - start[1]) * i // 5
        steps += ["sleep", "0.1", "mousemove", "--window", "{window}", str(x), str(y)]
    steps += ["sleep", "0.2", "mouseup", "1"]
    xdotool_on_window(run, "windowraise", "{window}", *steps)
    time.sleep(0.5)


def type_text(run, text):
    xdotool_on_window(run, "windowraise", "{window}", "type", "--window", "{window}", "--delay", "120", text)
    time.sleep(0.5)


def press(run, key):
    xdotool_on_window(run, "windowraise", "{window}", "key", "--window", "{window}", key)
    time.sleep(0.5)


class SheetFields(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def test_typing_into_the_sheet_shows_and_saves_the_values(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER))
        before = pixel(screenshot(host), *NAME_FIELD)

        click(host, *NAME_FIELD)
        type_text(host, "Rowan")
        press(host, "Tab")
        type_text(host, "Scout")
        click(host, *MIGHT_FIELD)
        type_text(host, "4")
        click(host, *BARE_PAPER)
        shot = screenshot(host)
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"])
        # Glyphs now cover the spot where the field showed its placeholder or paper.
        self.assertNotEqual(pixel(shot, *NAME_FIELD), before)

        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn('<name type="string">Rowan</name>', saved)
        self.assertIn('<concept type="string">Scout</concept>', saved)
        self.assertIn('<might type="number">4</might>', saved)


    def test_a_link_dropped_on_the_sheet_opens_its_record(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER))
        desktop = pixel(screenshot(host), *NOTES_EDGE)
        # The sheet's notes link is dragged onto its empty "ally" link, which takes it.
        drag(host, NOTES_LINK, ALLY_LINK)
        click(host, *ALLY_LINK)
        shot = screenshot(host)
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"] + ".link.png")
        self.assertNotEqual(pixel(shot, *NOTES_EDGE), desktop, "the notes board opened")

        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn('<ally type="windowreference">', saved)
        self.assertIn("<class>notes</class>", saved)
        self.assertIn("<recordname>notes.board</recordname>", saved)


if __name__ == "__main__":
    unittest.main()
