"""The 3D dice with the real mouse: on the host, the tray d6 dragged with xdotool onto the chat
window and let go rolls, and its result comes into the chat as a line that "chatlog.html" keeps;
the tray d8 let go on the empty desktop rolls and writes nothing."""
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import read_png  # noqa: E402
from test_chat import chat_log, host_on_own_display  # noqa: E402
from test_window_sharing import screenshot  # noqa: E402

# The Starter tray's d6 and d8 and a point of the chat window in a 1024x768 client area.
TRAY_D6 = (470, 703)
TRAY_D8 = (520, 703)
IN_CHAT = (160, 500)
EMPTY_DESKTOP = (600, 300)
RESULT = re.compile(rb"d6=([1-6]) \(total \1\)")


def red_pixels(shot, box):
    """The pixels of the dice's dark red (not the desktop's tan nor the chat's paper) in a box."""
    width, height, channels, rows = read_png(shot)
    red = 0
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            r, g = rows[y][x * channels], rows[y][x * channels + 1]
            red += g < 60 and r > g + 40
    return red


def die_at(shot, point):
    """Whether the tray dice's dark red fills much of a box around the point."""
    return red_pixels(shot, (point[0] - 10, point[1] - 10, point[0] + 10, point[1] + 10)) > 100


def drag(run, start, end):
    """Presses on start, moves to end in steps (the throw's motion) and lets go, in one command."""
    window = run.window_id()
    command = ["xdotool", "windowraise", window, "mousemove", "--window", window, str(start[0]), str(start[1]),
               "sleep", "0.3", "mousedown", "1", "sleep", "0.3"]
    for step in range(1, 11):
        x = start[0] + (end[0] - start[0]) * step // 10
        y = start[1] + (end[1] - start[1]) * step // 10
        command += ["mousemove", "--window", window, str(x), str(y), "sleep", "0.05"]
    command += ["mouseup", "1"]
    subprocess.run(command, check=True, timeout=30, env=run.env)


class DiceThrow(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)

    def test_a_tray_die_dropped_on_the_chat_reports_its_result_there(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        self.assertTrue(host.wait_for(host.window_id, 30))
        time.sleep(3)  # the tray dice settle at their places

        drag(host, TRAY_D6, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: RESULT.search(chat_log(host)), 60), chat_log(host))

        self.assertTrue(die_at(screenshot(host), TRAY_D8))
        drag(host, TRAY_D8, EMPTY_DESKTOP)
        time.sleep(10)
        self.assertFalse(die_at(screenshot(host), TRAY_D8))  # the d8 left the tray
        log = chat_log(host)
        self.assertEqual(len(RESULT.findall(log)), 1, log)
        self.assertNotIn(b"d8=", log)
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
