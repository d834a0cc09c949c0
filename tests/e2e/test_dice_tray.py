"""The dice tray and the die field with the real mouse on a real host of "Starter": "Roll 4" from
the tray d6's radial menu holds four d6 that land together in one chat line; "Arrange dice" from
the desktop's menu brings the thrown tray d6 back; the Luck number dragged onto the tray becomes
a modifier of the next result; the sheet's own dice dragged from its die field onto the chat are
thrown there."""
import os
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_chat import chat_log, host_on_own_display  # noqa: E402
from test_dice_throw import EMPTY_DESKTOP, TRAY_D6, IN_CHAT, die_at, drag, red_pixels  # noqa: E402
from test_window_sharing import (DESK_SHEET_BUTTON, PAPER, SHEET, click, click_until, near, pixel,  # noqa: E402
                                 screenshot, xdotool_on_window)

# The tray menu opens on the d6; its slots lie 80 pixels around the origin and the program keeps
# them 15 pixels inside the 768-pixel-high client area, so the origin moves up by 30 (and the
# pointer with it).
MENU_ORIGIN = (TRAY_D6[0], 768 - 15 - 80)
CHAT = (13, 338, 311, 754)  # inside the chat window's frame
ROLL_4 = (MENU_ORIGIN[0] + 80, MENU_ORIGIN[1])  # slot 2, right of the hub
LUCK_FIELD = (SHEET[0] + 290, SHEET[1] + 236)
DICE_FIELD = (SHEET[0] + 202, SHEET[1] + 400)
BARE_PAPER = (SHEET[0] + 60, SHEET[1] + 254)
# "Arrange dice": slot 6 of the desktop's menu, left of its hub.
ARRANGE_DICE = (EMPTY_DESKTOP[0] - 80, EMPTY_DESKTOP[1])
# The chat log's form of a die box: the count and the first die, the modifier, the total.
FOUR_D6 = re.compile(rb"</font> \[4d6 = ([0-9]+)\]")
LUCKY_D6 = re.compile(rb"Luck</font> \[1d6\+3 = ([0-9]+)\]")
SHEET_DICE = re.compile(rb"</font> \[3d6 = ([0-9]+)\]")


def carry_and_click(run, start, end):
    """Moves the pointer from start to end in steps (the held dice follow it) and clicks there."""
    steps = []
    for step in range(1, 11):
        x = start[0] + (end[0] - start[0]) * step // 10
        y = start[1] + (end[1] - start[1]) * step // 10
        steps += ["mousemove", "--window", "{window}", str(x), str(y), "sleep", "0.05"]
    xdotool_on_window(run, "windowraise", "{window}", *steps, "mousedown", "1", "sleep", "0.1", "mouseup", "1")


class DiceTray(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)

    def keep(self, name):
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(screenshot(self.host), os.environ["QV_KEEP_SCREENSHOT"] + name + ".png")

    def test_the_tray_menu_the_tray_drop_and_the_die_field(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        self.assertTrue(host.wait_for(host.window_id, 30))
        time.sleep(3)  # the tray dice settle at their places

        # "Roll 4" from the d6's menu: four d6 in the hand, thrown together over the chat.
        xdotool_on_window(host, "windowraise", "{window}", "mousemove", "--window", "{window}", str(TRAY_D6[0]),
                          str(TRAY_D6[1]), "sleep", "0.2", "click", "--window", "{window}", "3")
        time.sleep(0.5)
        self.keep("menu")
        xdotool_on_window(host, "mousemove", "--window", "{window}", str(ROLL_4[0]), str(ROLL_4[1]), "sleep",
                          "0.2", "click", "--window", "{window}", "1")
        time.sleep(0.5)
        carry_and_click(host, ROLL_4, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: FOUR_D6.search(chat_log(host)), 60), chat_log(host))
        # The dice rolled inside the chat window, where the tray d6 now rests.
        time.sleep(3)
        self.assertGreater(red_pixels(screenshot(host), CHAT), 100)

        # The tray d6 rests in the chat until the desktop's menu arranges the dice.
        time.sleep(3)
        self.assertFalse(die_at(screenshot(host), TRAY_D6))
        xdotool_on_window(host, "mousemove", "--window", "{window}", str(EMPTY_DESKTOP[0]), str(EMPTY_DESKTOP[1]),
                          "sleep", "0.2", "click", "--window", "{window}", "3")
        time.sleep(0.5)
        click(host, *ARRANGE_DICE)
        self.assertTrue(host.wait_for(lambda: die_at(screenshot(host), TRAY_D6), 10))

        # The sheet's Luck of 3 dropped on the tray counts in the next throw.
        click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER))
        click(host, *LUCK_FIELD)
        xdotool_on_window(host, "type", "--window", "{window}", "--delay", "120", "3")
        click(host, *BARE_PAPER)
        self.keep("luck")
        drag(host, LUCK_FIELD, TRAY_D6)
        time.sleep(1)
        self.keep("dropped")
        drag(host, TRAY_D6, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: LUCKY_D6.search(chat_log(host)), 60), chat_log(host))
        total = int(LUCKY_D6.search(chat_log(host)).group(1))
        self.assertTrue(4 <= total <= 9, total)

        # The die field's dice (two d6 and a "hit") dragged onto the chat.
        self.keep("sheet")
        drag(host, DICE_FIELD, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: SHEET_DICE.search(chat_log(host)), 60), chat_log(host))
        self.keep("thrown")

        # The modifier was used once: the later throws carry none.
        self.assertEqual(chat_log(host).count(b"Luck"), 1, chat_log(host))
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
