"""The dice tray and the die field with the real mouse on a real host of "Starter": "Roll 4" from
the tray d6's radial menu holds four d6 that land together in one chat line; "Arrange dice" from
the desktop's menu brings the thrown tray d6 back; the Luck number dragged onto the tray becomes
a modifier of the next result, shown in the modifier box until then; the sheet's own dice dragged from its die field onto the chat are
thrown there."""
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, chat_log, host_on_own_display, screenshot, screenshot_when  # noqa: E402
from quorvik_run import xdotool_on_window  # noqa: E402
from starter_screen import (ABOVE_THE_ENTRY, BARE_PAPER, CHAT, DESK_SHEET_BUTTON, EMPTY_DESKTOP,  # noqa: E402
                            IN_CHAT, PAPER, SHEET, TRAY_D6, area, click, click_until, die_at, fling, near, pixel,
                            red_pixels, right_click, steady, tray_in_place)

# The tray menu opens on the d6; its slots lie 80 pixels around the origin and the program keeps
# them 15 pixels inside the 768-pixel-high client area, so the origin moves up by 30 (and the
# pointer with it).
MENU_ORIGIN = (TRAY_D6[0], 768 - 15 - 80)
ROLL_4 = (MENU_ORIGIN[0] + 80, MENU_ORIGIN[1])  # slot 2, right of the hub
LUCK_FIELD = (SHEET[0] + 290, SHEET[1] + 236)
DICE_FIELD = (SHEET[0] + 202, SHEET[1] + 400)
# "Arrange dice": slot 6 of the desktop's menu, left of its hub.
ARRANGE_DICE = (EMPTY_DESKTOP[0] - 80, EMPTY_DESKTOP[1])
# The chat log's form of a die box: the count and the first die, the modifier, the total.
FOUR_D6 = re.compile(rb"</font> \[4d6 = ([0-9]+)\]")
LUCKY_D6 = re.compile(rb"Luck</font> \[1d6\+3 = ([0-9]+)\]")
SHEET_DICE = re.compile(rb"</font> \[3d6 = ([0-9]+)\]")
# The modifier box's paper base left of the tray (Starter's base at 352,-82, 36 across), inside
# its ring and clear of the total's digits.
MODIFIER_BASE = (358, 768 - 82 + 12)
BASE_PAPER = (236, 226, 200)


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
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        desktop = tray_in_place(host)
        self.assertTrue(desktop, "the tray dice did not come to rest in their places")

        # "Roll 4" from the d6's menu: four d6 in the hand, thrown together over the chat.
        right_click(host, *TRAY_D6)
        hub = (MENU_ORIGIN[0] - 30, MENU_ORIGIN[1] - 30, MENU_ORIGIN[0] + 30, MENU_ORIGIN[1] + 30)
        self.assertTrue(screenshot_when(host, lambda shot: area(shot, hub) != area(desktop, hub)), "no tray menu")
        self.keep("menu")
        xdotool_on_window(host, "mousemove", "--window", "{window}", str(ROLL_4[0]), str(ROLL_4[1]), "sleep",
                          "0.2", "click", "--window", "{window}", "1")
        # The four dice are in the hand, at the pointer.
        hand = (ROLL_4[0] - 40, ROLL_4[1] - 40, ROLL_4[0] + 40, ROLL_4[1] + 40)
        self.assertTrue(screenshot_when(host, lambda shot: red_pixels(shot, hand) > 100), "no dice in the hand")
        carry_and_click(host, ROLL_4, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: FOUR_D6.search(chat_log(host)), 120), chat_log(host))
        # The dice rolled inside the chat window, where the tray d6 now rests.
        self.assertTrue(steady(host, ABOVE_THE_ENTRY, lambda shot: red_pixels(shot, CHAT) > 100))

        # The tray d6 rests in the chat until the desktop's menu arranges the dice.
        shot = screenshot(host)
        self.assertFalse(die_at(shot, TRAY_D6))
        right_click(host, *EMPTY_DESKTOP)
        hub = (EMPTY_DESKTOP[0] - 30, EMPTY_DESKTOP[1] - 30, EMPTY_DESKTOP[0] + 30, EMPTY_DESKTOP[1] + 30)
        self.assertTrue(screenshot_when(host, lambda now: area(now, hub) != area(shot, hub)), "no desktop menu")
        click(host, *ARRANGE_DICE)
        self.assertTrue(screenshot_when(host, lambda shot: die_at(shot, TRAY_D6)))

        # The sheet's Luck of 3 dropped on the tray counts in the next throw.
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        click(host, *LUCK_FIELD)
        xdotool_on_window(host, "type", "--window", "{window}", "--delay", "120", "3")
        click(host, *BARE_PAPER)
        self.keep("luck")
        self.assertFalse(near(pixel(screenshot(host), *MODIFIER_BASE), BASE_PAPER))
        fling(host, LUCK_FIELD, TRAY_D6)
        # The modifier box shows the number until the throw takes it.
        self.assertTrue(screenshot_when(host, lambda shot: near(pixel(shot, *MODIFIER_BASE), BASE_PAPER)))
        self.keep("dropped")
        fling(host, TRAY_D6, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: LUCKY_D6.search(chat_log(host)), 120), chat_log(host))
        self.assertTrue(screenshot_when(host, lambda shot: not near(pixel(shot, *MODIFIER_BASE), BASE_PAPER)))
        total = int(LUCKY_D6.search(chat_log(host)).group(1))
        self.assertTrue(4 <= total <= 9, total)

        # The die field's dice (two d6 and a "hit") dragged onto the chat.
        self.keep("sheet")
        fling(host, DICE_FIELD, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: SHEET_DICE.search(chat_log(host)), 120), chat_log(host))
        self.keep("thrown")

        # The modifier was used once: the later throws carry none.
        self.assertEqual(chat_log(host).count(b"Luck"), 1, chat_log(host))
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
