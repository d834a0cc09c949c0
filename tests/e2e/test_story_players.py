"""A story entry edited by the player who owns it, each program on a display of its own: the
host shares the entry, mira clicks into its empty text, types and leaves edit mode from the
radial menu; the host and bob show her words, and the host saves them."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import read_text  # noqa: E402
from test_chat import host_on_own_display, player_on_own_display  # noqa: E402
from test_formatted_text import DESK_STORY_BUTTON, STORY, TEXT, dark_pixels, placeholder_shown  # noqa: E402
from test_lists import SLOT4, menu_choice  # noqa: E402
from test_sheet_fields import type_text  # noqa: E402
from test_window_sharing import PAPER, click, click_until, near, pixel, screenshot  # noqa: E402

STORY_SHARE = (STORY[2] - 48 + 8, STORY[1] + 6 + 8)
FIRST_LINE = (TEXT[0], TEXT[1], TEXT[0] + 200, TEXT[1] + 30)
DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<story>\r\n\t\t<entry>\r\n\t\t\t<holder name="mira" owner="true" />\r\n'
      '\t\t\t<text type="formattedtext"></text>\r\n\t\t</entry>\r\n\t</story>\r\n</root>\r\n')


class StoryPlayers(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)
        with open(self.host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
            f.write(DB)

    def test_the_owner_edits_the_story_and_everyone_reads_it(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        mira = player_on_own_display(self, host, "mira")
        bob = player_on_own_display(self, host, "bob")
        self.assertTrue(click_until(host, DESK_STORY_BUTTON, lambda: placeholder_shown(screenshot(host))))
        click(host, *STORY_SHARE)
        for run in (mira, bob):
            self.assertTrue(run.wait_for(lambda: near(pixel(screenshot(run), TEXT[0] + 100, TEXT[1] + 100), PAPER),
                                         60))

        click(mira, TEXT[0] + 40, TEXT[1] + 10)
        type_text(mira, "Hello from Mira")
        menu_choice(mira, (TEXT[0] + 100, TEXT[1] + 100), SLOT4)  # Exit Edit Mode
        for run in (host, bob):
            self.assertTrue(run.wait_for(lambda: dark_pixels(screenshot(run), *FIRST_LINE) > 20, 60))
            self.assertFalse(placeholder_shown(screenshot(run)))

        for run in (mira, bob):
            self.assertEqual(run.terminate(), 0, run.output())
        self.assertEqual(host.terminate(), 0, host.output())
        story = re.search(r"<story>.*</story>", read_text(host.campaign_file("db.xml")), re.S).group(0)
        self.assertIn("<p>Hello from Mira", story)


if __name__ == "__main__":
    unittest.main()
