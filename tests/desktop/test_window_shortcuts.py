"""The real Quorvik program under its own virtual display, driven by xdotool: the sample
ruleset's desk opens the character sheet and the notes; holding keypad 1 stores the notes (the
top window), and after the sheet came to the front a short press of keypad 1 brings the notes
back on top. The sample ruleset's bar panel sits in the bottom right corner of the desktop."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, screenshot, screenshot_when  # noqa: E402
from starter_screen import BARE_PAPER, PAPER, click, colour_shows, pixel  # noqa: E402

# The desk's buttons (character sheet, notes) and a point on the notes' top edge that the sheet
# covers when it is on top.
SHEET_BUTTON = (44, 44)
NOTES_BUTTON = (92, 44)
NOTES_EDGE = (500, 218)
# Inside the bar panel (anchored 48 pixels above the bottom right corner, 180 x 48) and on the
# empty desktop left of it.
IN_BAR, LEFT_OF_BAR = (1000, 700), (800, 700)


class WindowShortcuts(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.run_ = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.run_.close)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=60)

    def keep(self, shot, name):
        if shot:
            shutil.copy(shot, os.path.join(BINARY_DIR, "tests", "desktop", "window-shortcuts-%s.png" % name))
        return shot

    def edge_when(self, name, condition):
        """The colour of the notes' edge once it meets the condition (None after the bound)."""
        shot = self.keep(screenshot_when(self.run_, lambda shot: condition(pixel(shot, *NOTES_EDGE))), name)
        return pixel(shot, *NOTES_EDGE) if shot else None

    def test_keypad_stores_the_top_window_and_brings_it_back(self):
        run = self.run_
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertTrue(run.wait_for(run.window_id, STARTUP), run.output())
        window = run.window_id()
        desktop = self.keep(screenshot_when(run, lambda shot: pixel(shot, *IN_BAR) != pixel(shot, *LEFT_OF_BAR)),
                            "0-start")
        self.assertTrue(desktop, "the bar panel is not drawn")
        click(run, *SHEET_BUTTON)
        sheet_only = colour_shows(run, BARE_PAPER, PAPER)
        self.assertTrue(sheet_only, "the sheet did not open")
        click(run, *NOTES_BUTTON)
        notes_on_top = self.edge_when("1-notes-on-top", lambda edge: edge != pixel(sheet_only, *NOTES_EDGE))
        self.assertTrue(notes_on_top, "the notes did not come on top")
        # Held: the display repeats the key, which stores. One command holds it, for long enough
        # that a display server kept off the processor still sees the press last.
        self.xdotool("keydown", "--window", window, "KP_End", "sleep", "3", "keyup", "--window", window, "KP_End")
        # (the program handles its input in order: the screenshot comes after the release)
        stored = self.keep(screenshot(run), "2-stored")
        self.assertEqual(pixel(stored, *NOTES_EDGE), notes_on_top, "storing leaves the windows as they are")
        click(run, *SHEET_BUTTON)
        self.assertTrue(self.edge_when("3-sheet-on-top", lambda edge: edge != notes_on_top), run.output())
        self.xdotool("key", "--window", window, "KP_End")
        self.assertTrue(self.edge_when("4-recalled", lambda edge: edge == notes_on_top),
                        "the short press brings the notes back")
        run.terminate()


if __name__ == "__main__":
    unittest.main()
