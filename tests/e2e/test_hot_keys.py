"""The hot key bar of the real host under its own virtual display, driven by xdotool: the
character sheet's Might (a number, typed 4) is dragged onto F1, the tray's d6 onto F2 and the
sheet's link to the notes board onto F3; F1 then rolls the number into the chat, F2 throws the
die into the chat; the keys are kept in "usersettings/hotkeys_host.xml", and after a restart F1
rolls again and F3 opens the notes board (whose record the desk made in the first run)."""
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import read_text  # noqa: E402
from test_chat import chat_log, host_on_own_display  # noqa: E402
from test_dice_throw import TRAY_D6, drag  # noqa: E402
from test_sheet_fields import NOTES_EDGE, NOTES_LINK, type_text  # noqa: E402
from test_window_sharing import (DESK_SHEET_BUTTON, INSIDE, PAPER, SHEET, click, click_until, near, pixel,  # noqa: E402
                                 screenshot)

# The Starter bar: twelve keys 1024 / 12 pixels wide along the bottom 40 pixels.
F1 = (42, 748)
F2 = (128, 748)
F3 = (213, 748)
DESK_NOTES_BUTTON = (92, 44)
MIGHT_FIELD = (SHEET[0] + 116, SHEET[1] + 112)
ROLLED = re.compile(rb"\(total 4\)")
THROWN = re.compile(rb"d6=([1-6]) \(total \1\)")


def hot_key_file(run):
    path = os.path.join(run.data, "usersettings", "hotkeys_host.xml")
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def press(run, key):
    run.key(key)
    time.sleep(0.5)


class HotKeys(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)

    def start(self):
        host = self.host
        trace = os.path.join(host.cwd, "trace.log")
        if os.path.exists(trace):
            os.remove(trace)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        self.assertTrue(host.wait_for(host.window_id, 30))
        time.sleep(3)  # the tray dice settle at their places

    def test_dropped_keys_run_from_the_function_keys_and_survive_a_restart(self):
        host = self.host
        self.start()
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *INSIDE), PAPER)))
        desktop = pixel(screenshot(host), *NOTES_EDGE)
        click(host, *MIGHT_FIELD)
        type_text(host, "4")
        click(host, *INSIDE)

        drag(host, MIGHT_FIELD, F1)
        time.sleep(0.5)
        self.assertTrue(host.wait_for(lambda: b"<type>number</type>" in hot_key_file(host), 20), hot_key_file(host))
        drag(host, TRAY_D6, F2)
        self.assertTrue(host.wait_for(lambda: b"<die>d6</die>" in hot_key_file(host), 20), hot_key_file(host))
        self.assertNotIn(b"d6=", chat_log(host))  # the die went onto the key, not into a throw
        drag(host, NOTES_LINK, F3)
        self.assertTrue(host.wait_for(lambda: b"<class>notes</class>" in hot_key_file(host), 20), hot_key_file(host))
        saved = hot_key_file(host)
        self.assertIn(b'\t<bank number="0">\n\t\t<key number="0">\n', saved)
        self.assertIn(b'\t\t<key number="1">\n', saved)
        self.assertIn(b"<number>4</number>", saved)
        self.assertIn(b"<datasource>notes.board</datasource>", saved)
        # The notes board's record is made when the desk first opens it.
        click(host, *DESK_NOTES_BUTTON)
        self.assertTrue(host.wait_for(lambda: pixel(screenshot(host), *NOTES_EDGE) != desktop, 20))

        press(host, "F1")
        self.assertTrue(host.wait_for(lambda: ROLLED.search(chat_log(host)), 30), chat_log(host))
        press(host, "F2")
        self.assertTrue(host.wait_for(lambda: THROWN.search(chat_log(host)), 60), chat_log(host))
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(hot_key_file(host), saved)
        self.assertIn(b"<board", read_text(host.campaign_file("db.xml")).encode())

        self.start()
        desktop = pixel(screenshot(host), *NOTES_EDGE)
        press(host, "F3")
        self.assertNotEqual(pixel(screenshot(host), *NOTES_EDGE), desktop, "the notes board opened")
        rolled = len(ROLLED.findall(chat_log(host)))
        press(host, "F1")
        self.assertTrue(host.wait_for(lambda: len(ROLLED.findall(chat_log(host))) > rolled, 30), chat_log(host))
        self.assertEqual(hot_key_file(host), saved)
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
