"""The real Quorvik program under its own virtual display, driven by xdotool: the sample
ruleset's desk opens the character sheet and the notes; holding keypad 1 stores the notes (the
top window), and after the sheet came to the front a short press of keypad 1 brings the notes
back on top. The sample ruleset's bar panel sits in the bottom right corner of the desktop."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from quorvik_run import QuorvikRun, pixel, read_png  # noqa: E402

BINARY_DIR = os.environ["QV_BINARY_DIR"]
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
        self.shots = 0

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=10)

    def click(self, window, point):
        self.xdotool("mousemove", "--window", window, *point)
        time.sleep(0.3)
        self.xdotool("click", "--window", window, 1)
        time.sleep(0.8)

    def shot(self, name):
        run = self.run_
        self.shots += 1
        shot = os.path.join(run.data, "screenshot%04u.png" % self.shots)
        run.key("Print")
        self.assertTrue(run.wait_for(lambda: os.path.exists(shot) and os.path.getsize(shot) > 0, 20))
        time.sleep(0.3)
        shutil.copy(shot, os.path.join(BINARY_DIR, "tests", "desktop", "window-shortcuts-%s.png" % name))
        _, _, channels, rows = read_png(shot)
        return lambda point: pixel(rows, channels, *point)

    def edge(self, name):
        return self.shot(name)(NOTES_EDGE)

    def test_keypad_stores_the_top_window_and_brings_it_back(self):
        run = self.run_
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, 90), run.output())
        time.sleep(1.5)
        window = run.window_id()
        self.assertTrue(window)
        desktop = self.shot("0-start")
        self.assertNotEqual(desktop(IN_BAR), desktop(LEFT_OF_BAR), "the bar panel is drawn")
        self.click(window, SHEET_BUTTON)
        self.click(window, NOTES_BUTTON)
        notes_on_top = self.edge("1-notes-on-top")
        self.xdotool("keydown", "--window", window, "KP_End")
        time.sleep(1.5)  # held: the key repeats and stores
        self.xdotool("keyup", "--window", window, "KP_End")
        time.sleep(0.5)
        self.assertEqual(self.edge("2-stored"), notes_on_top, "storing leaves the windows as they are")
        self.click(window, SHEET_BUTTON)
        self.assertNotEqual(self.edge("3-sheet-on-top"), notes_on_top, run.output())
        self.xdotool("key", "--window", window, "KP_End")
        time.sleep(0.8)
        self.assertEqual(self.edge("4-recalled"), notes_on_top, "the short press brings the notes back")
        run.terminate()


if __name__ == "__main__":
    unittest.main()
