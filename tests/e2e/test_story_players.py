"""A story entry edited by the player who owns it, each program on a display of its own: the
host shares the entry, mira clicks into its empty text, types and leaves edit mode from the
radial menu; the host and bob show her words, and the host saves them."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (STARTUP, host_on_own_display, player_on_own_display, read_text, screenshot,  # noqa: E402
                         screenshot_when)
from starter_screen import (DESK_STORY_BUTTON, PAPER, SLOT4, STORY_SHARE, TEXT, click, click_until,  # noqa: E402
                            dark_pixels, menu_choice, near, pixel, placeholder_shown, type_text)

FIRST_LINE = (TEXT[0], TEXT[1], TEXT[0] + 200, TEXT[1] + 30)
DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<story>\r\n\t\t<entry>\r\n\t\t\t<holder name="mira" owner="true" />\r\n'
      '\t\t\t<text type="formattedtext"></text>\r\n\t\t</entry>\r\n\t</story>\r\n</root>\r\n')


class StoryPlayers(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)
        self.host.write_database(DB)

    def test_the_owner_edits_the_story_and_everyone_reads_it(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        mira = player_on_own_display(self, host, "mira")
        bob = player_on_own_display(self, host, "bob")
        self.assertTrue(click_until(host, DESK_STORY_BUTTON, lambda: placeholder_shown(screenshot(host))))
        click(host, *STORY_SHARE)
        for run in (mira, bob):
            self.assertTrue(screenshot_when(run, lambda shot: near(pixel(shot, TEXT[0] + 100, TEXT[1] + 100), PAPER)),
                            run.root)

        # A click into the empty text enters edit mode.
        self.assertTrue(click_until(mira, (TEXT[0] + 40, TEXT[1] + 10),
                                    lambda: not placeholder_shown(screenshot(mira))))
        type_text(mira, "Hello from Mira")
        menu_choice(mira, (TEXT[0] + 100, TEXT[1] + 100), SLOT4)  # Exit Edit Mode
        for run in (host, bob):
            shot = screenshot_when(run, lambda shot: dark_pixels(shot, *FIRST_LINE) > 20)
            self.assertTrue(shot, run.root)
            self.assertFalse(placeholder_shown(shot))

        for run in (mira, bob):
            self.assertEqual(run.terminate(), 0, run.output())
        self.assertEqual(host.terminate(), 0, host.output())
        story = re.search(r"<story>.*</story>", read_text(host.campaign_file("db.xml")), re.S).group(0)
        self.assertIn("<p>Hello from Mira", story)


if __name__ == "__main__":
    unittest.main()
