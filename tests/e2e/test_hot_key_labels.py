"""A player's hot keys in the real programs (host and player, each under its own display,
driven by xdotool): a die dropped on F2 is kept in the file named after the character; its label,
edited through the key's menu while the player makes another character (which it then speaks
as), stays with the first character's keys. Started again, a character of that name has the key
back, and F2 throws the die with its label into the host's chat."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (STARTUP, chat_log, host_on_own_display, keep_screenshot, player_on_own_display, press_keys,  # noqa: E402
                         read_text, screenshot)
from test_characters import CREATE, NEW_NAME  # noqa: E402
from starter_screen import CHAT_ENTRY, TRAY_D6, click, die_at, fling as drag, right_click, type_text  # noqa: E402

IDENTITIES_BUTTON = (12 + 208 + 16, 12 + 16 + 16)
# The Starter bar: twelve keys 1024 / 12 pixels wide along the bottom 40 pixels.
F2 = (128, 748)


def hot_key_files(run):
    """Every hot key file of the run's data folder, by name, as text."""
    folder = os.path.join(run.data, "usersettings")
    if not os.path.isdir(folder):
        return {}
    return {name: read_text(os.path.join(folder, name)) for name in os.listdir(folder) if name.startswith("hotkeys_")}


def make_character(test, run, host, name):
    """A new character at the table, made in the characters window; the player then speaks as
    it, which the host's chat log shows once the character has its name."""
    click(run, *NEW_NAME)
    type_text(run, name)
    click(run, *CREATE)
    click(run, *CHAT_ENTRY)
    type_text(run, "I am " + name)
    press_keys(run, "Return")
    line = (">%s: I am %s</font>" % (name, name)).encode()
    test.assertTrue(host.wait_for(lambda: line in chat_log(host), 60), chat_log(host))


class HotKeyLabels(unittest.TestCase):
    def test_a_label_edited_while_the_identity_changes_stays_with_its_character(self):
        host = host_on_own_display(self)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        player = player_on_own_display(self, host, "alice")
        self.assertTrue(player.wait_for(player.window_id, STARTUP), player.output())
        # The tray dice settle at their places.
        self.assertTrue(player.wait_for(lambda: die_at(screenshot(player), TRAY_D6), 60))
        click(player, *IDENTITIES_BUTTON)
        make_character(self, player, host, "Ada")
        # A die on F2, kept in the file named after the character.
        drag(player, TRAY_D6, F2)
        self.assertTrue(player.wait_for(lambda: "<die>d6</die>" in hot_key_files(player).get("hotkeys_Ada.xml", ""),
                                        60), (hot_key_files(player), player.output()))
        # Its label is edited through the key's menu ("Edit Label" up and right of the hub); while
        # the edit is under way another character is made, which the player then speaks as.
        right_click(player, *F2)
        click(player, F2[0] + 56, F2[1] - 56)
        type_text(player, "Bow")
        make_character(self, player, host, "Bea")
        self.assertTrue(player.wait_for(lambda: "<description>Bow</description>" in
                                        hot_key_files(player).get("hotkeys_Ada.xml", ""), 60),
                        (hot_key_files(player), player.output()))
        keep_screenshot(screenshot(player), "hotkeys-bea")
        self.assertEqual(player.terminate(), 0, player.output())
        files = hot_key_files(player)
        for name, text in files.items():
            if name != "hotkeys_Ada.xml":
                self.assertNotIn("d6", text, name)
                self.assertNotIn("Bow", text, name)

        # Started again, a character of that name has the key back: F2 throws the die with its
        # label into the host's chat.
        os.remove(os.path.join(player.cwd, "trace.log"))
        self.assertTrue(player.join(host, "alice"), player.output())
        self.assertTrue(player.wait_for(player.window_id, STARTUP), player.output())
        click(player, *IDENTITIES_BUTTON)
        make_character(self, player, host, "Ada")
        keep_screenshot(screenshot(player), "hotkeys-again")
        thrown = re.compile(rb">Ada: Bow</font> \[1d6 = [1-6]\]")
        press_keys(player, "F2")
        self.assertTrue(host.wait_for(lambda: thrown.search(chat_log(host)), 60), chat_log(host))
        self.assertEqual(player.terminate(), 0, player.output())
        self.assertEqual(hot_key_files(player)["hotkeys_Ada.xml"], files["hotkeys_Ada.xml"])


if __name__ == "__main__":
    unittest.main()
