"""The story editor of the real host (its own display, xdotool): a story entry with a list
nested in a list item and a paragraph inside a chat frame, each with text after it. In edit
mode, Backspace at the start of that text joins only it to the block before; the saved campaign
holds every word, and a new start shows the entry as kept."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, host_on_own_display, keep_screenshot, press_keys, read_text, screenshot  # noqa: E402
from test_formatted_text import database  # noqa: E402
from starter_screen import DESK_STORY_BUTTON, PAPER, STORY, TEXT, click, click_until, near, pixel, right_click  # noqa: E402


class StoryEditor(unittest.TestCase):
    def test_backspace_after_a_nested_block_joins_only_its_text(self):
        host = host_on_own_display(self)
        with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
            f.write(database("<list><li>Xray<list><li>Alpha</li></list>Yankee</li></list>"
                             "<frame><p>Aye</p>Bee</frame>"))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        paper = (STORY[0] + 24, STORY[3] - 30)
        self.assertTrue(click_until(host, DESK_STORY_BUTTON, lambda: near(pixel(screenshot(host), *paper), PAPER)))
        # "Enter Edit Mode" is the bottom slot of the text's radial menu.
        menu = (TEXT[0] + 80, TEXT[1] + 60)
        right_click(host, *menu)
        click(host, menu[0], menu[1] + 80)
        keep_screenshot(screenshot(host), "story-before")
        # In edit mode a click puts the cursor before the character under it: the start of "Bee"
        # (after the frame's paragraph), Backspace; then the start of "Yankee" (after the list
        # nested in its item), Backspace. A mark is typed after each.
        click(host, TEXT[0] + 8, TEXT[1] + 113)
        press_keys(host, "BackSpace", "at")
        click(host, TEXT[0] + 31, TEXT[1] + 52)
        press_keys(host, "BackSpace", "exclam")
        keep_screenshot(screenshot(host), "story-edited")
        right_click(host, *menu)
        click(host, menu[0], menu[1] + 80)  # "Exit Edit Mode", where the other was
        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn("Xray", saved)
        self.assertIn("Alpha !Yankee", saved)
        self.assertIn("Aye @Bee", saved)

        # Started again, the story shows the joined text as it was kept.
        os.remove(os.path.join(host.cwd, "trace.log"))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_STORY_BUTTON, lambda: near(pixel(screenshot(host), *paper), PAPER)))
        keep_screenshot(screenshot(host), "story-again")
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(read_text(host.campaign_file("db.xml")), saved)

if __name__ == "__main__":
    unittest.main()
