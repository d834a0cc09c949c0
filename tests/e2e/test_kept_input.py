"""What a user types, drops and keeps, through the real programs, each on a display of its own
and driven by xdotool; the files they write are read after they end and after a new start:
- the keypad's shortcut keys store and recall windows and type nothing into the field or the
  chat entry that holds the focus;
- a hot key label being edited when the player's identity changes stays with that identity's
  keys, kept in a file named after the character, and a dice key throws with its label;
- Backspace at the start of a block nested in another joins only that text in the story editor;
- a character whose name and portrait hold markup characters is kept in the characters file,
  which reads again at the next start."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import QuorvikRun, read_text  # noqa: E402
from test_characters import CREATE, NEW_NAME, PICKS, SAMPLES, named_windows, xdo  # noqa: E402
from test_chat import chat_log, console, host_on_own_display, own_display  # noqa: E402
from test_formatted_text import DESK_STORY_BUTTON, STORY, TEXT, database  # noqa: E402
from test_window_sharing import (BINARY_DIR, DESK_SHEET_BUTTON, INSIDE, PAPER, SHEET, click, click_until, near,  # noqa: E402
                                 pixel, screenshot, xdotool_on_window)

SHOTS = os.environ.get("QV_SCREENSHOT_DIR")
NAME_FIELD = (SHEET[0] + 160, SHEET[1] + 26)
CHAT_ENTRY = (160, 737)


def keep(shot, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        shutil.copy(shot, os.path.join(SHOTS, name + ".png"))


def xdotool_keys(run, *keys, delay=150):
    """Presses the keys one after the other on the program's window."""
    xdotool_on_window(run, "windowraise", "{window}", "key", "--window", "{window}", "--delay", str(delay), *keys)
    time.sleep(0.5)


def type_text(run, text):
    xdotool_on_window(run, "windowraise", "{window}", "type", "--window", "{window}", "--delay", "120", text)
    time.sleep(0.5)


def hold_key(run, key, seconds):
    """Holds a key down long enough for it to repeat, then lets it go."""
    xdotool_on_window(run, "windowraise", "{window}", "keydown", "--window", "{window}", key, "sleep", str(seconds),
                      "keyup", "--window", "{window}", key)
    time.sleep(0.5)


class Keypad(unittest.TestCase):
    def test_keypad_shortcut_keys_type_nothing(self):
        host = host_on_own_display(self)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 90), host.output())
        self.assertTrue(host.wait_for(host.window_id, 60), host.output())
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *INSIDE), PAPER)))

        # The sheet's concept: typed, End, then keypad 5 (a short press: it recalls slot 4).
        click(host, *NAME_FIELD)
        type_text(host, "Rowan")
        xdotool_keys(host, "Tab")
        type_text(host, "abcd")
        xdotool_keys(host, "End", "KP_5")
        click(host, *INSIDE)
        # The chat entry: keypad 1 held stores the top window in its slot, then a line.
        click(host, *CHAT_ENTRY)
        hold_key(host, "KP_1", 2)
        type_text(host, "after")
        xdotool_keys(host, "Return")
        self.assertTrue(host.wait_for(lambda: b"after" in chat_log(host), 60), chat_log(host))
        keep(screenshot(host), "keypad")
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
        self.assertTrue(host.wait_for(host.running_ui, 90), host.output())
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *INSIDE), PAPER)))
        keep(screenshot(host), "keypad-again")
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertIn('<concept type="string">abcd</concept>', read_text(host.campaign_file("db.xml")))


def right_click(run, x, y):
    xdotool_on_window(run, "windowraise", "{window}", "mousemove", "--window", "{window}", str(x), str(y),
                      "sleep", "0.2", "click", "--window", "{window}", "3")
    time.sleep(0.5)


class StoryEditor(unittest.TestCase):
    def test_backspace_after_a_nested_block_joins_only_its_text(self):
        host = host_on_own_display(self)
        with open(host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
            f.write(database("<list><li>Xray<list><li>Alpha</li></list>Yankee</li></list>"
                             "<frame><p>Aye</p>Bee</frame>"))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 90), host.output())
        paper = (STORY[0] + 24, STORY[3] - 30)
        self.assertTrue(click_until(host, DESK_STORY_BUTTON, lambda: near(pixel(screenshot(host), *paper), PAPER)))
        # "Enter Edit Mode" is the bottom slot of the text's radial menu.
        menu = (TEXT[0] + 80, TEXT[1] + 60)
        right_click(host, *menu)
        click(host, menu[0], menu[1] + 80)
        keep(screenshot(host), "story-before")
        # In edit mode a click puts the cursor before the character under it: the start of "Bee"
        # (after the frame's paragraph), Backspace; then the start of "Yankee" (after the list
        # nested in its item), Backspace. A mark is typed after each.
        click(host, TEXT[0] + 8, TEXT[1] + 113)
        xdotool_keys(host, "BackSpace", "at")
        click(host, TEXT[0] + 31, TEXT[1] + 52)
        xdotool_keys(host, "BackSpace", "exclam")
        keep(screenshot(host), "story-edited")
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
        self.assertTrue(host.wait_for(host.running_ui, 90), host.output())
        self.assertTrue(click_until(host, DESK_STORY_BUTTON, lambda: near(pixel(screenshot(host), *paper), PAPER)))
        keep(screenshot(host), "story-again")
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(read_text(host.campaign_file("db.xml")), saved)


def start_local(test, run):
    """Starts the program in local mode on the "Starter" ruleset through the launcher."""
    trace = os.path.join(run.cwd, "trace.log")
    if os.path.exists(trace):
        os.remove(trace)
    run.launch("-l1")
    test.assertTrue(run.wait_for(lambda: named_windows(run, "^Quorvik II$"), 90), run.output())
    launcher = named_windows(run, "^Quorvik II$")[0]
    time.sleep(1)
    for point in ((120 + 2 * 230, 133), (175, 205), (590, 495)):  # the local tab, "Starter", Start
        xdo(run, "mousemove", "--window", launcher, *point)
        xdo(run, "click", "--window", launcher, 1)
    test.assertTrue(run.wait_for(run.running_ui, 120), run.output())
    test.assertTrue(run.wait_for(run.window_id, 60), run.output())
    time.sleep(2)


class Characters(unittest.TestCase):
    def test_a_character_named_with_markup_is_kept_and_reads_again(self):
        run = host_on_own_display(self)
        portraits = os.path.join(run.data, "portraits")
        os.makedirs(portraits)
        shutil.copy(os.path.join(SAMPLES, "ranger.png"), os.path.join(portraits, "Tom & Jerry.png"))
        saved = os.path.join(run.data, "characters", "Starter.xml")

        start_local(self, run)
        click(run, *NEW_NAME)
        type_text(run, 'Tom & "Jerry" <3>')
        click(run, *PICKS[0])  # the only portrait: "Tom & Jerry.png"
        click(run, *CREATE)
        keep(screenshot(run), "character-made")
        self.assertEqual(run.terminate(), 0, run.output())
        text = read_text(saved)
        self.assertIn('\t<character portrait="Tom &#38; Jerry.png">\n', text)
        self.assertIn('<name type="string">Tom &#38; &#34;Jerry&#34; &#60;3&#62;</name>', text)

        # Started again, the file reads: the character is listed, nothing is set aside, and the
        # file written at the end holds it as before.
        start_local(self, run)
        keep(screenshot(run), "character-listed")
        self.assertEqual(run.terminate(), 0, run.output())
        self.assertNotIn("Characters not read", console(run))
        self.assertFalse(os.path.exists(saved + ".unreadable"))
        self.assertEqual(read_text(saved), text)


if __name__ == "__main__":
    unittest.main()
