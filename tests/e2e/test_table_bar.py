"""The "Starter" table bar in the bottom right corner of the real host, driven with xdotool: its
pool's d20 flung onto the chat rolls and the chat log keeps the result; the hero button opens the
hero's sheet; a bonus typed into its number box and a note jotted into its text line show there."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, HostTest, chat_log, screenshot  # noqa: E402
from starter_screen import (BARE_PAPER, CLIENT_H, CLIENT_W, IN_CHAT, PAPER, click, colour_shows,  # noqa: E402
                            dark_pixels, fling, press, type_text)

# The bar: 300 x 48, 12 from the right edge and 48 above the bottom (over the hot key bar).
BAR = (CLIENT_W - 12 - 300, CLIENT_H - 48 - 48)
POOL_DIE = (BAR[0] + 38 + 36, BAR[1] + 10 + 14)
BONUS = (BAR[0] + 116, BAR[1] + 12, BAR[0] + 148, BAR[1] + 36)
HERO = (BAR[0] + 154 + 10, BAR[1] + 14 + 10)
JOT = (BAR[0] + 180, BAR[1] + 12, BAR[0] + 290, BAR[1] + 36)
RESULT = re.compile(rb"\[1d20 = ([0-9]+)\]")


def centre(box):
    return ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)


class TableBar(HostTest):
    def test_the_bars_dice_bonus_sheet_and_note(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())

        fling(host, POOL_DIE, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: RESULT.search(chat_log(host)), 120), chat_log(host))
        self.assertTrue(1 <= int(RESULT.search(chat_log(host)).group(1)) <= 20, chat_log(host))

        click(host, *HERO)
        self.assertIsNotNone(colour_shows(host, BARE_PAPER, PAPER), "the hero's sheet did not open")

        # The placeholder of the empty line is lighter than typed text; typing darkens more of it.
        before = dark_pixels(screenshot(host), *JOT, step=1)
        click(host, *centre(JOT))
        type_text(host, "ambush at the mill")
        self.assertTrue(host.wait_for(lambda: dark_pixels(screenshot(host), *JOT, step=1) > before + 40, 120),
                        "the note did not show in the bar")

        before = dark_pixels(screenshot(host), *BONUS, step=1)
        click(host, *centre(BONUS))
        type_text(host, "17")
        press(host, "Return")
        self.assertTrue(host.wait_for(lambda: dark_pixels(screenshot(host), *BONUS, step=1) > before, 120),
                        "the bonus did not show in the bar")
        self.keep(screenshot(host))


if __name__ == "__main__":
    unittest.main()
