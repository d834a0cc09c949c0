"""The hot key bar of the real host under its own virtual display, driven by xdotool: the
character sheet's Might (a number, typed 4) is dragged onto F1, the tray's d6 onto F2 and the
sheet's link to the notes board onto F3; F1 then rolls the number into the chat, F2 throws the
die into the chat; the keys are kept in "usersettings/hotkeys_host.xml", and after a restart F1
rolls again and F3 opens the notes board (whose record the desk made in the first run)."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, chat_log, host_on_own_display, read_text, screenshot, screenshot_when  # noqa: E402
from starter_screen import (BARE_PAPER, DESK_NOTES_BUTTON, DESK_SHEET_BUTTON, MIGHT_FIELD, NOTES_EDGE,  # noqa: E402
                            NOTES_LINK, PAPER, TRAY_D6, click, click_until, fling, near, pixel, tray_in_place,
                            type_text)

# The Starter bar: twelve keys 1024 / 12 pixels wide along the bottom 40 pixels.
F1 = (42, 748)
F2 = (128, 748)
F3 = (213, 748)
# A number key posts a die box of that total; a thrown die comes back as a die box.
ROLLED = re.compile(rb"</font> \[4\]")
THROWN = re.compile(rb"\[1d6 = [1-6]\]")


def hot_key_file(run):
    path = os.path.join(run.data, "usersettings", "hotkeys_host.xml")
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


class HotKeys(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)

    def start(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        shot = tray_in_place(host)
        self.assertTrue(shot, "the tray dice did not come to rest in their places")
        return shot

    def test_dropped_keys_run_from_the_function_keys_and_survive_a_restart(self):
        host = self.host
        self.start()
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON,
                                    lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        desktop = pixel(screenshot(host), *NOTES_EDGE)
        click(host, *MIGHT_FIELD)
        type_text(host, "4")
        click(host, *BARE_PAPER)

        fling(host, MIGHT_FIELD, F1)
        self.assertTrue(host.wait_for(lambda: b"<type>number</type>" in hot_key_file(host), 60), hot_key_file(host))
        fling(host, TRAY_D6, F2)
        self.assertTrue(host.wait_for(lambda: b"<die>d6</die>" in hot_key_file(host), 60), hot_key_file(host))
        self.assertNotIn(b"[1d6", chat_log(host))  # the die went onto the key, not into a throw
        fling(host, NOTES_LINK, F3)
        self.assertTrue(host.wait_for(lambda: b"<class>notes</class>" in hot_key_file(host), 60), hot_key_file(host))
        saved = hot_key_file(host)
        self.assertIn(b'\t<bank number="0">\n\t\t<key number="0">\n', saved)
        self.assertIn(b'\t\t<key number="1">\n', saved)
        self.assertIn(b"<number>4</number>", saved)
        self.assertIn(b"<datasource>notes.board</datasource>", saved)
        # The notes board's record is made when the desk first opens it.
        click(host, *DESK_NOTES_BUTTON)
        self.assertTrue(screenshot_when(host, lambda shot: pixel(shot, *NOTES_EDGE) != desktop))

        host.key("F1")
        self.assertTrue(host.wait_for(lambda: ROLLED.search(chat_log(host)), 60), chat_log(host))
        host.key("F2")
        self.assertTrue(host.wait_for(lambda: THROWN.search(chat_log(host)), 120), chat_log(host))
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(hot_key_file(host), saved)
        self.assertIn(b"<board", read_text(host.campaign_file("db.xml")).encode())

        desktop = pixel(self.start(), *NOTES_EDGE)
        host.key("F3")
        self.assertTrue(screenshot_when(host, lambda shot: pixel(shot, *NOTES_EDGE) != desktop),
                        "the notes board did not open")
        rolled = len(ROLLED.findall(chat_log(host)))
        host.key("F1")
        self.assertTrue(host.wait_for(lambda: len(ROLLED.findall(chat_log(host))) > rolled, 60), chat_log(host))
        self.assertEqual(hot_key_file(host), saved)
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
