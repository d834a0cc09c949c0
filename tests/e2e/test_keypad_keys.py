"""The keypad's window shortcut keys in the real host, under its own display and driven by
xdotool: keypad 5 pressed in the character sheet's concept field (it recalls a window) and
keypad 1 held in the chat entry box (it stores one) type nothing; the campaign file and the chat
log written at the end hold only what was typed, and a new start shows the field as kept."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, chat_log, hold_key, host_on_own_display, keep_screenshot, press_keys, read_text, screenshot  # noqa: E402
from starter_screen import (BARE_PAPER as INSIDE, CHAT_ENTRY, DESK_SHEET_BUTTON, PAPER, SHEET, click, click_until,  # noqa: E402
                            near, pixel, type_text)

NAME_FIELD = (SHEET[0] + 160, SHEET[1] + 26)


class Keypad(unittest.TestCase):
    def test_keypad_shortcut_keys_type_nothing(self):
        host = host_on_own_display(self)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(host.wait_for(host.window_id, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *INSIDE), PAPER)))

        # The sheet's concept: typed, End, then keypad 5 (a short press: it recalls slot 4).
        click(host, *NAME_FIELD)
        type_text(host, "Rowan")
        press_keys(host, "Tab")
        type_text(host, "abcd")
        press_keys(host, "End", "KP_5")
        click(host, *INSIDE)
        # The chat entry: keypad 1 held stores the top window in its slot, then a line.
        click(host, *CHAT_ENTRY)
        hold_key(host, "KP_1", 3)
        type_text(host, "after")
        press_keys(host, "Return")
        self.assertTrue(host.wait_for(lambda: b"after" in chat_log(host), 60), chat_log(host))
        keep_screenshot(screenshot(host), "keypad")
        self.assertEqual(host.terminate(), 0, host.output())

        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn('<name type="string">Rowan</name>', saved)
        self.assertIn('<concept type="string">abcd</concept>', saved)
        log = chat_log(host)
        self.assertIn(b'">after</font>', log)
        self.assertNotIn(b"1after", log)

        # Started again, the sheet shows the concept as it was kept.
        os.remove(os.path.join(host.cwd, "trace.log"))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *INSIDE), PAPER)))
        keep_screenshot(screenshot(host), "keypad-again")
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertIn('<concept type="string">abcd</concept>', read_text(host.campaign_file("db.xml")))

if __name__ == "__main__":
    unittest.main()
