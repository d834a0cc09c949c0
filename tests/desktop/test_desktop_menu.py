"""The real Quorvik program under the test run's virtual display, driven by xdotool: holding
the right button still on the empty desktop opens the desktop's radial menu with the sample
ruleset's icons; passing over "Exit program" opens its level, and releasing on "Confirm exit"
ends the program in order (the campaign is saved)."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from quorvik_run import QuorvikRun, pixel, read_png  # noqa: E402

BINARY_DIR = os.environ["QV_BINARY_DIR"]


class DesktopMenu(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.run_ = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.run_.close)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=10)

    def screenshot(self, number):
        run = self.run_
        shot = os.path.join(run.data, "screenshot%04u.png" % number)
        run.key("Print")
        self.assertTrue(run.wait_for(lambda: os.path.exists(shot) and os.path.getsize(shot) > 0, 20))
        time.sleep(0.3)
        kept = os.path.join(BINARY_DIR, "tests", "desktop", "desktop-menu-%d.png" % number)
        with open(shot, "rb") as f, open(kept, "wb") as out:
            out.write(f.read())
        return read_png(shot)

    def test_right_hold_opens_the_desktop_menu_and_confirm_exit_ends_the_program(self):
        run = self.run_
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, 90), run.output())
        time.sleep(1)
        window = run.window_id()
        self.assertTrue(window)
        self.xdotool("mousemove", "--window", window, 500, 400)
        time.sleep(0.3)
        _, _, channels, before = self.screenshot(1)
        self.xdotool("mousedown", 3)
        time.sleep(2)  # held still for more than a second
        _, _, channels, rows = self.screenshot(2)
        desk = pixel(before, channels, 500, 400)
        # The hub under the pointer, "Exit program" above it, "Maximize window" right of it,
        # "Arrange dice" left of it.
        self.assertNotEqual(pixel(rows, channels, 500, 400), desk)
        self.assertNotEqual(pixel(rows, channels, 500, 320 + 10), pixel(before, channels, 500, 330))
        self.assertNotEqual(pixel(rows, channels, 580, 400), pixel(before, channels, 580, 400))
        self.assertNotEqual(pixel(rows, channels, 420, 400), pixel(before, channels, 420, 400))  # "Arrange dice"
        # Over "Exit program" its level opens; its slot 0 is "Confirm exit".
        self.xdotool("mousemove", "--window", window, 500, 320)
        time.sleep(0.5)
        self.xdotool("mousemove", "--window", window, 500, 240)
        time.sleep(0.5)
        _, _, channels, rows = self.screenshot(3)
        self.assertNotEqual(pixel(rows, channels, 500, 240), pixel(before, channels, 500, 240))
        self.xdotool("mouseup", 3)
        run.process.wait(timeout=60)
        self.assertTrue(os.path.exists(run.campaign_file("db.xml")), run.output())


if __name__ == "__main__":
    unittest.main()
