"""The real Quorvik program under the test run's virtual display, driven by xdotool: holding
the right button still on the empty desktop opens the desktop's radial menu with the sample
ruleset's icons; passing over "Exit program" opens its level, and releasing on "Confirm exit"
ends the program in order (the campaign is saved)."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, screenshot, screenshot_when  # noqa: E402
from starter_screen import pixel  # noqa: E402


class DesktopMenu(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.run_ = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.run_.close)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=60)

    def keep(self, shot, number):
        shutil.copy(shot, os.path.join(BINARY_DIR, "tests", "desktop", "desktop-menu-%d.png" % number))
        return shot

    def test_right_hold_opens_the_desktop_menu_and_confirm_exit_ends_the_program(self):
        run = self.run_
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertTrue(run.wait_for(run.window_id, STARTUP), run.output())
        window = run.window_id()
        self.xdotool("mousemove", "--window", window, 500, 400)
        before = self.keep(screenshot(run), 1)
        desk = pixel(before, 500, 400)
        self.xdotool("mousedown", 3)
        # Held still for more than a second, the button opens the menu: the hub under the
        # pointer, "Exit program" above it, "Maximize window" right of it, "Arrange dice" left
        # of it.
        rows = screenshot_when(run, lambda shot: pixel(shot, 500, 400) != desk)
        self.assertTrue(rows, "no menu")
        self.keep(rows, 2)
        self.assertNotEqual(pixel(rows, 500, 320 + 10), pixel(before, 500, 330))
        self.assertNotEqual(pixel(rows, 580, 400), pixel(before, 580, 400))
        self.assertNotEqual(pixel(rows, 420, 400), pixel(before, 420, 400))  # "Arrange dice"
        # Over "Exit program" its level opens; its slot 0 is "Confirm exit".
        self.xdotool("mousemove", "--window", window, 500, 320)
        time.sleep(0.5)  # paces the pointer's path
        self.xdotool("mousemove", "--window", window, 500, 240)
        shot = screenshot_when(run, lambda shot: pixel(shot, 500, 240) != pixel(before, 500, 240))
        self.assertTrue(shot, "the level of \"Exit program\" did not open")
        self.keep(shot, 3)
        self.xdotool("mouseup", 3)
        self.assertIsNotNone(run.ended(STARTUP), "the program kept running")
        self.assertTrue(os.path.exists(run.campaign_file("db.xml")), run.output())


if __name__ == "__main__":
    unittest.main()
