"""Quorvik as a real host: a record link is dragged with xdotool from the notes board onto the
"Ally" link of the character sheet, another window (moved aside first, as the board comes to
the front when the drag starts on it); the sheet takes the link, saves it, and a click on it
opens the linked record's sheet. Screenshots read back."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, read_text, screenshot, screenshot_when  # noqa: E402
from starter_screen import (ALLY_LINK, BARE_PAPER, DESK_NOTES_BUTTON, DESK_SHEET_BUTTON, NAME_BOX, PAPER,  # noqa: E402
                            area, click, click_until, drag, near, pixel)

# The notes board is centred in the 1024x768 client area; its rival link lies in the strip
# left of the sheet, which opens over the board. The sheet is then moved to the right, clear
# of the board, which comes to the front when the drag starts on it.
BOARD = ((1024 - 420) // 2, (768 - 340) // 2)
RIVAL_LINK = (BOARD[0] + 16, BOARD[1] + 160)
MOVE = 330
MOVED_ALLY_LINK = (ALLY_LINK[0] + MOVE, ALLY_LINK[1])
ALLY_ICON = (MOVED_ALLY_LINK[0] - 10, MOVED_ALLY_LINK[1] - 10, MOVED_ALLY_LINK[0] + 10, MOVED_ALLY_LINK[1] + 10)
MOVED_PAPER = (BARE_PAPER[0] + MOVE, BARE_PAPER[1])
DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<charsheet>\r\n\t\t<hero>\r\n\t\t\t<name type="string">Rowan of the Long Road</name>\r\n'
      '\t\t</hero>\r\n\t</charsheet>\r\n</root>\r\n')


class LinkBetweenWindows(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)
        self.host.write_database(DB)

    def test_a_link_dragged_from_the_board_onto_the_sheet_opens_its_record(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        desktop = pixel(screenshot(host), *RIVAL_LINK)
        self.assertTrue(click_until(host, DESK_NOTES_BUTTON,
                                    lambda: not near(pixel(screenshot(host), *RIVAL_LINK), desktop, 8)))
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON,
                                    lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        self.assertFalse(near(pixel(screenshot(host), *RIVAL_LINK), desktop, 8), "the board's link is in sight")
        drag(host, BARE_PAPER, MOVED_PAPER)
        hero = screenshot_when(host, lambda shot: near(pixel(shot, *MOVED_PAPER), PAPER))
        self.assertTrue(hero, "the sheet moved")

        drag(host, RIVAL_LINK, MOVED_ALLY_LINK)
        click(host, *MOVED_ALLY_LINK)
        # The hero's Ally link shows the linked icon in place of its empty one, and the rival's
        # sheet opened where the hero's was, over the board.
        shot = screenshot_when(host, lambda shot: area(shot, NAME_BOX) != area(hero, NAME_BOX) and
                               near(pixel(shot, *BARE_PAPER), PAPER))
        self.assertTrue(shot, "the rival's sheet opened")
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(hero, os.environ["QV_KEEP_SCREENSHOT"] + ".hero.png")
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"])
        self.assertTrue(area(shot, ALLY_ICON) != area(hero, ALLY_ICON), "the ally link took the record")

        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn('<ally type="windowreference">', saved)
        self.assertIn("<class>charsheet</class>", saved)
        self.assertIn("<recordname>charsheet.rival</recordname>", saved)


if __name__ == "__main__":
    unittest.main()
