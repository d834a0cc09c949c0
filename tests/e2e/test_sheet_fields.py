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


if __name__ == "__main__":
    unittest.main()
