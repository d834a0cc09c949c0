"""A character made in local mode by the real program (its own display, xdotool through the
launcher) whose name and portrait file hold markup characters ("Tom & Jerry.png"): the characters
file written at the end escapes them, and the next start reads it again (the character is listed,
nothing is set aside)."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, console, host_on_own_display, keep_screenshot, read_text, screenshot  # noqa: E402
from launcher_screen import start_local_mode  # noqa: E402
from test_characters import CREATE, NEW_NAME, PICKS, SAMPLES  # noqa: E402
from starter_screen import FIELD, click, colour_shows, type_text  # noqa: E402


def start_local(test, run):
    """Starts the program in local mode on the "Starter" ruleset through the launcher."""
    trace = os.path.join(run.cwd, "trace.log")
    if os.path.exists(trace):
        os.remove(trace)
    run.launch("-l1")
    start_local_mode(run, STARTUP)
    test.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
    test.assertTrue(run.wait_for(run.window_id, STARTUP), run.output())
    # The characters window opens in local mode: the clicks go to it once it shows.
    test.assertTrue(colour_shows(run, NEW_NAME, FIELD), "no characters window")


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
        keep_screenshot(screenshot(run), "character-made")
        self.assertEqual(run.terminate(), 0, run.output())
        text = read_text(saved)
        self.assertIn('\t<character portrait="Tom &#38; Jerry.png">\n', text)
        self.assertIn('<name type="string">Tom &#38; &#34;Jerry&#34; &#60;3&#62;</name>', text)

        # Started again, the file reads: the character is listed, nothing is set aside, and the
        # file written at the end holds it as before.
        start_local(self, run)
        keep_screenshot(screenshot(run), "character-listed")
        self.assertEqual(run.terminate(), 0, run.output())
        self.assertNotIn("Characters not read", console(run))
        self.assertFalse(os.path.exists(saved + ".unreadable"))
        self.assertEqual(read_text(saved), text)

if __name__ == "__main__":
    unittest.main()
