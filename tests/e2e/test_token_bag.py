"""Quorvik as a real host: the "Starter" token bag opens from the desk with the places of the
campaign's layout file, a double click opens a folder bag, a token dragged inside the bag keeps
its new place in the layout file, and the next start shows it there."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, BINARY_DIR, QuorvikRun, read_text, screenshot, xdotool_on_window  # noqa: E402
from starter_screen import (BARE_PAPER, DESK_SHEET_BUTTON, DESK_TOKENS_BUTTON, PAPER, SHEET, click_until,  # noqa: E402
                            drag, near, pixel)

# The token area's top-left corner: window 696,12, control 12,12 inside it, area 8,52 inside that.
AREA = (696 + 12 + 8, 12 + 12 + 52)
HERO_BLUE = (60, 110, 170)
FOE_RED = (170, 60, 50)
LAYOUT = ("ruleset/tokens/hero.png::20:20\n"
          "ruleset/tokens/foe.png::120:20\n"
          ":beasts:220:20\n"
          "ruleset/tokens/beasts/bear.png:beasts:20:20\n"
          "ruleset/tokens/beasts/wolf.png:beasts:120:20\n")


def at(x, y):
    """A point of the token area on the screen."""
    return (AREA[0] + x, AREA[1] + y)


def lines(text):
    return sorted(text.splitlines())


class TokenBag(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def open_bag(self, hero=(44, 44)):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        # The hero token's centre (48 pixels, at 20,20 by default) turns blue once the bag is open.
        self.assertTrue(click_until(host, DESK_TOKENS_BUTTON,
                                    lambda: near(pixel(screenshot(host), *at(*hero)), HERO_BLUE)))

    def test_the_bag_keeps_its_layout_between_starts(self):
        host = self.host
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(LAYOUT)

        self.open_bag()
        shot = screenshot(host)
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            import shutil
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"])
        self.assertTrue(near(pixel(shot, *at(144, 44)), FOE_RED))

        # The hero token goes 140 pixels down inside the bag.
        drag(host, at(44, 44), at(44, 184))
        shot = screenshot(host)
        self.assertTrue(near(pixel(shot, *at(44, 184)), HERO_BLUE))
        self.assertTrue(near(pixel(shot, *at(44, 44)), PAPER))

        # A double click on the folder bag shows its tokens; a single one does not.
        xdotool_on_window(host, "windowraise", "{window}", "mousemove", "--window", "{window}",
                          str(at(236, 36)[0]), str(at(236, 36)[1]), "sleep", "0.2", "click", "--repeat", "2",
                          "--delay", "80", "1")
        self.assertTrue(host.wait_for(lambda: not near(pixel(screenshot(host), *at(52, 52)), PAPER), 30))

        self.assertEqual(host.terminate(), 0, host.output())
        moved = LAYOUT.replace("hero.png::20:20", "hero.png::20:160")
        self.assertEqual(lines(read_text(layout_file)), lines(moved))

        # The next start shows the hero where it was left.
        self.open_bag_again(moved)

    def open_bag_again(self, moved):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_TOKENS_BUTTON,
                                    lambda: near(pixel(screenshot(host), *at(44, 184)), HERO_BLUE)))
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(lines(read_text(host.campaign_file("usersettings/tokens_"))), lines(moved))

    def test_a_token_dragged_from_the_bag_onto_the_sheet_becomes_the_characters_token(self):
        host = self.host
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(LAYOUT.replace("hero.png::20:20", "hero.png::200:120"))
        field = (SHEET[0] + 322 + 14, SHEET[1] + 32 + 14)
        self.open_bag((224, 144))
        # The sheet opens beside the bag.
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON,
                                    lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        drag(host, at(224, 144), field)
        # The field shows the hero (scaled to the field), and the bag still holds it.
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *field), HERO_BLUE, 40), 30))
        self.assertTrue(near(pixel(screenshot(host), *at(224, 144)), HERO_BLUE))
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertIn('<token type="token">ruleset/tokens/hero.png</token>', read_text(host.campaign_file("db.xml")))


if __name__ == "__main__":
    unittest.main()
