"""The 3D dice with the real mouse: on the host, the tray d6 dragged with xdotool onto the chat
window and let go rolls, and its result comes into the chat as a die box (the host's secret) that
"chatlog.html" keeps; the tray d8 let go on the empty desktop rolls and writes nothing. A player's
throw travels as a die box to the host and back to the player's own chat."""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import QuorvikRun, read_png  # noqa: E402
from test_chat import BINARY_DIR, CHAT_LIST, chat_log, console, host_on_own_display, own_display  # noqa: E402
from test_window_sharing import screenshot, xdotool_on_window  # noqa: E402

# The Starter tray's d6 and d8 and a point of the chat window in a 1024x768 client area.
TRAY_D6 = (470, 703)
TRAY_D8 = (520, 703)
IN_CHAT = (160, 500)
EMPTY_DESKTOP = (600, 300)
RESULT = re.compile(rb"\[1d6 = [1-6]\]")


def frame_pixels(shot):
    """Points of the chat list in the brown of the Starter die box's frame ("sheet"), which
    no chat text and no 3D die has."""
    width, height, channels, rows = read_png(shot)
    points = []
    for y in range(CHAT_LIST[1], CHAT_LIST[3]):
        for x in range(CHAT_LIST[0], CHAT_LIST[2]):
            r, g, b = rows[y][x * channels:x * channels + 3]
            if 95 <= r <= 125 and 65 <= g <= 95 and 40 <= b <= 70 and r - b > 45:
                points.append((x, y))
    return points


def die_boxes(shot):
    return len(frame_pixels(shot))


def box_centre(shot):
    points = frame_pixels(shot)
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def keep(shot, name):
    """Keeps a screenshot where QV_SHOTS names a folder, to be looked at."""
    folder = os.environ.get("QV_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        shutil.copy(shot, os.path.join(folder, name))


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
        time.sleep(1)
        shot = screenshot(host)
        keep(shot, "host_die_box.png")
        self.assertGreater(die_boxes(shot), 200)  # the die box with its d6 in the chat

        self.assertTrue(die_at(screenshot(host), TRAY_D8))
        drag(host, TRAY_D8, EMPTY_DESKTOP)
        time.sleep(10)
        self.assertFalse(die_at(screenshot(host), TRAY_D8))  # the d8 left the tray
        log = chat_log(host)
        self.assertEqual(len(RESULT.findall(log)), 1, log)
        self.assertNotIn(b"d8", log)
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_players_throw_reaches_the_host_and_comes_back_as_a_die_box(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        player = QuorvikRun(BINARY_DIR)
        self.addCleanup(player.close)
        player.env["DISPLAY"] = own_display(self)
        player.launch("-c127.0.0.1", "-ualice", "-p%d" % host.port, "-l1")
        self.assertTrue(player.wait_for(player.running_ui, 120), player.output())
        self.assertTrue(host.wait_for(lambda: "'alice' connected" in console(host), 30))
        self.assertTrue(player.wait_for(player.window_id, 30))
        time.sleep(3)
        self.assertEqual(die_boxes(screenshot(player)), 0)

        drag(player, TRAY_D6, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: re.search(rb"alice: </font> \[1d6 = [1-6]\]", chat_log(host)), 60),
                        chat_log(host))
        time.sleep(2)
        for run, name in ((player, "player_die_box.png"), (host, "host_sees_player_die_box.png")):
            shot = screenshot(run)
            keep(shot, name)
            self.assertGreater(die_boxes(shot), 200, name)
        host_boxes = die_boxes(shot)

        # The box's menu, held open with the right button: "Display sum" (the top slot) widens
        # the box by the total it now shows, on this machine only.
        shot = screenshot(player)
        before, centre = die_boxes(shot), box_centre(shot)
        window = player.window_id()
        command = ["xdotool", "windowraise", window, "mousemove", "--window", window, str(centre[0]), str(centre[1]),
                   "sleep", "0.3", "mousedown", "3", "sleep", "2"]
        for rise in (20, 40, 60, 80):
            command += ["mousemove", "--window", window, str(centre[0]), str(centre[1] - rise), "sleep", "0.3"]
        subprocess.run(command, check=True, timeout=30, env=player.env)
        keep(screenshot(player), "die_box_menu.png")
        subprocess.run(["xdotool", "mouseup", "3"], check=True, timeout=30, env=player.env)
        time.sleep(1)
        shot = screenshot(player)
        keep(shot, "die_box_sum.png")
        self.assertGreater(die_boxes(shot), before + 20)
        self.assertEqual(die_boxes(screenshot(host)), host_boxes)

        # A roll that lands while a line is being typed waits in the entry box and goes with it.
        # (The d6 lies where it was thrown: the d8 is still in the tray.)
        xdotool_on_window(player, "type", "--window", "{window}", "--delay", "20", "for the king")
        drag(player, TRAY_D8, IN_CHAT)
        time.sleep(8)
        keep(screenshot(player), "roll_waiting.png")
        self.assertEqual(len(re.findall(rb"\[1d", chat_log(host))), 1, chat_log(host))
        xdotool_on_window(player, "key", "--window", "{window}", "Return")
        self.assertTrue(host.wait_for(lambda: re.search(rb"alice: for the king</font> \[1d8 = [1-8]\]", chat_log(host)),
                                      60), chat_log(host))
        for run in (player, host):
            self.assertEqual(run.terminate(), 0, run.output())


if __name__ == "__main__":
    unittest.main()
