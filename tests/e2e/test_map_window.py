"""Quorvik as a real host with the "Starter" sample map in its campaign's "images" folder: the
folder scan makes the record, the desk's maps button opens the list, a click on the map's name there
opens the map window, which shows the picture with the grid the window gives it; the wheel zooms it about the
pointer. Screenshots read back."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, HostTest  # noqa: E402
from quorvik_run import screenshot, xdotool_on_window  # noqa: E402
from starter_screen import MAP as CONTROL  # noqa: E402
from starter_screen import MAP_NAME, MEADOW, RIVER, near, on_map, open_sample_map, pixel, put_sample_map  # noqa: E402

GRID_ON_MEADOW = tuple(c * 192 // 256 for c in MEADOW)
FLOOR = (200, 180, 144)
WALL = (100, 94, 88)


in_control = on_map


class MapWindow(HostTest):
    def test_the_sample_map_opens_from_the_desk_and_zooms_with_the_wheel(self):
        host = self.host
        put_sample_map(host)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        # The river at picture (470, 380) lies at control (470, 380) at 100 percent.
        river = in_control(470, 380)
        shown = open_sample_map(host, at=MAP_NAME)
        shot = screenshot(host)
        self.keep(shot, "-map.png")
        self.assertTrue(shown, "the river of the sample map at %s: %s" % (river, pixel(shot, *river)))
        self.assertTrue(near(pixel(shot, *in_control(20, 20)), MEADOW, 40), pixel(shot, *in_control(20, 20)))
        # The window gives a map without a grid one of 48 pixels on the host: its lines darken
        # the meadow to three quarters, across and down.
        for line in (in_control(48, 20), in_control(20, 48), in_control(96, 150)):
            self.assertTrue(near(pixel(shot, *line), GRID_ON_MEADOW, 16), (line, pixel(shot, *line)))
        wall = in_control(366, 260)  # the mill's floor at 100 percent
        self.assertTrue(near(pixel(shot, *wall), FLOOR, 40), pixel(shot, *wall))
        # Two notches up over the picture's corner: 120 percent with the corner kept in place,
        # so that the mill's west wall (picture x 300 to 312) comes to lie there.
        xdotool_on_window(host, "windowraise", "{window}", "mousemove", "--window", "{window}",
                          str(CONTROL[0] + 2), str(CONTROL[1] + 2), "sleep", "0.2",
                          "click", "--window", "{window}", "4", "sleep", "0.2", "click", "--window", "{window}", "4")
        zoomed = screenshot(host)
        self.keep(zoomed, "-zoomed.png")
        self.assertTrue(near(pixel(zoomed, *wall), WALL, 40), pixel(zoomed, *wall))


if __name__ == "__main__":
    unittest.main()
