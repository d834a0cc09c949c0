"""Quorvik as a real host: the "Starter" character sheet is opened from the desk, a name and a
concept are typed into its string fields (Tab moves between them) and a number into an
attribute field; the screen shows them and the saved campaign holds them."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, read_text, screenshot, screenshot_when  # noqa: E402
from starter_screen import (ALLY_LINK, BARE_PAPER, DESK_SHEET_BUTTON, MIGHT_FIELD, NAME_FIELD, NOTES_EDGE,  # noqa: E402
                            NOTES_LINK, PAPER, click, click_until, drag, near, pixel, press, type_text)


class SheetFields(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def test_typing_into_the_sheet_shows_and_saves_the_values(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        before = pixel(screenshot(host), *NAME_FIELD)

        click(host, *NAME_FIELD)
        type_text(host, "Rowan")
        press(host, "Tab")
        type_text(host, "Scout")
        click(host, *MIGHT_FIELD)
        type_text(host, "4")
        click(host, *BARE_PAPER)
        # Glyphs now cover the spot where the field showed its placeholder or paper.
        shot = screenshot_when(host, lambda shot: pixel(shot, *NAME_FIELD) != before)
        self.assertTrue(shot, "the name does not show")
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"])

        # (the program handles its input in order: the screenshot came after every key)
        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn('<name type="string">Rowan</name>', saved)
        self.assertIn('<concept type="string">Scout</concept>', saved)
        self.assertIn('<might type="number">4</might>', saved)

    def test_a_link_dropped_on_the_sheet_opens_its_record(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        desktop = pixel(screenshot(host), *NOTES_EDGE)
        # The sheet's notes link is dragged onto its empty "ally" link, which takes it.
        drag(host, NOTES_LINK, ALLY_LINK)
        click(host, *ALLY_LINK)
        shot = screenshot_when(host, lambda shot: pixel(shot, *NOTES_EDGE) != desktop)
        self.assertTrue(shot, "the notes board did not open")
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"] + ".link.png")

        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn('<ally type="windowreference">', saved)
        self.assertIn("<class>notes</class>", saved)
        self.assertIn("<recordname>notes.board</recordname>", saved)


if __name__ == "__main__":
    unittest.main()
