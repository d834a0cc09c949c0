"""Quorvik as a real host draws on the "Starter" sample map: the map's radial menu enters drawing
mode (Drawing, then Enter Drawing Mode), a left drag across the map leaves black ink along its
path, and the map elsewhere stays as it was. Screenshots read back."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, HostTest  # noqa: E402
from quorvik_run import screenshot, screenshot_when  # noqa: E402
from starter_screen import SLOT4, drag, near, pixel, right_click  # noqa: E402
from starter_screen import on_map as in_control  # noqa: E402
from starter_screen import open_sample_map, put_sample_map  # noqa: E402


def dark(colour):
    return all(channel < 60 for channel in colour[:3])


class MapDrawing(HostTest):
    def test_the_host_draws_ink_on_the_map(self):
        host = self.host
        put_sample_map(host)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(open_sample_map(host), "the map window did not open")
        inked, beside = in_control(180, 300), in_control(180, 330)
        before = screenshot(host)
        self.assertFalse(dark(pixel(before, *inked)), pixel(before, *inked))
        # The menu at a point of the map: "Drawing" straight down, then its "Enter Drawing Mode"
        # straight down from there.
        at = in_control(100, 60)
        right_click(host, *at)
        right_click(host, at[0] + SLOT4[0], at[1] + SLOT4[1])
        right_click(host, at[0] + 2 * SLOT4[0], at[1] + 2 * SLOT4[1])
        drag(host, in_control(60, 300), in_control(300, 300))
        # A screenshot shows the last frame drawn, which may stop halfway along the drag: the
        # ink is waited for.
        shot = screenshot_when(host, lambda shot: dark(pixel(shot, *inked)))
        last = shot or screenshot(host)
        self.keep(last, "-drawn.png")
        self.assertTrue(shot, pixel(last, *inked))
        self.assertTrue(near(pixel(shot, *beside), pixel(before, *beside), 8), pixel(shot, *beside))


if __name__ == "__main__":
    unittest.main()
