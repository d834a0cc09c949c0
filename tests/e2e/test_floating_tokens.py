"""Quorvik as a real host: a token dragged from the "Starter" token bag onto the empty desktop
lies there as a floating token, and dragged again it moves to where it is dropped."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, host_on_own_display, screenshot  # noqa: E402
from starter_screen import DESK_TOKENS_BUTTON, click_until, drag, near, pixel  # noqa: E402
from test_token_bag import LAYOUT  # noqa: E402

# The bag's token area on the screen, as in test_token_bag.
AREA = (696 + 12 + 8, 12 + 12 + 52)
HERO = (AREA[0] + 44, AREA[1] + 44)
HERO_BLUE = (60, 110, 170)
# Empty desktop between the desk, the bag and the chat.
FIRST = (480, 420)
SECOND = (560, 260)


class FloatingTokens(unittest.TestCase):
    def setUp(self):
        # A display of its own: the clicks on the bag's button must reach this program alone.
        self.host = host_on_own_display(self)

    def test_a_token_dropped_on_the_desktop_floats_there_and_moves_when_dragged(self):
        host = self.host
        # The hero in the bag's first place, and every other entry placed beside it: one left
        # to a random place may lie over it.
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(LAYOUT)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_TOKENS_BUTTON, lambda: near(pixel(screenshot(host), *HERO), HERO_BLUE)))
        self.assertFalse(near(pixel(screenshot(host), *FIRST), HERO_BLUE))

        drag(host, HERO, FIRST)
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *FIRST), HERO_BLUE), 180))
        # The bag keeps its token.
        self.assertTrue(near(pixel(screenshot(host), *HERO), HERO_BLUE))

        drag(host, FIRST, SECOND)
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *SECOND), HERO_BLUE), 180))
        shot = screenshot(host)
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"])
        self.assertFalse(near(pixel(shot, *FIRST), HERO_BLUE))
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
