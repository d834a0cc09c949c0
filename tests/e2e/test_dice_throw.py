"""The 3D dice with the real mouse: on the host, the tray d6 dragged with xdotool onto the chat
window and let go rolls, and its result comes into the chat as a die box (the host's secret) that
"chatlog.html" keeps; the tray d8 let go on the empty desktop rolls and writes nothing. A player's
throw travels as a die box to the host and back to the player's own chat."""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (BINARY_DIR, STARTUP, QuorvikRun, chat_log, console, host_on_own_display,  # noqa: E402
                         own_display, read_png, screenshot, screenshot_when, xdotool_on_window)
from starter_screen import (ABOVE_THE_ENTRY, CHAT, CHAT_LIST, CLIENT_H, CLIENT_W, EMPTY_DESKTOP,  # noqa: E402
                            IN_CHAT, TRAY_D6, TRAY_D8, area, dark_pixels, die_at, fling, steady, tray_in_place)

RESULT = re.compile(rb"\[1d6 = [1-6]\]")
# The entry box's line of text, below the chat's entries.
ENTRY_LINE = (CHAT[0], CHAT[3] - 62, CHAT[2], CHAT[3] - 38)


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


def box_bounds(shot):
    """The box around every die box frame in the chat list."""
    points = frame_pixels(shot)
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def box_widths(shot):
    """The widths of the die boxes in the chat list, top to bottom (rows of frame pixels with
    no gap between them are one box)."""
    rows = {}
    for x, y in frame_pixels(shot):
        low, high = rows.get(y, (x, x))
        rows[y] = (min(low, x), max(high, x))
    widths, last = [], None
    for y in sorted(rows):
        if last is None or y > last + 2:
            widths.append((rows[y][0], rows[y][1]))
        else:
            widths[-1] = (min(widths[-1][0], rows[y][0]), max(widths[-1][1], rows[y][1]))
        last = y
    return [high - low + 1 for low, high in widths]


def keep(shot, name):
    """Keeps a screenshot where QV_SHOTS names a folder, to be looked at."""
    folder = os.environ.get("QV_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        shutil.copy(shot, os.path.join(folder, name))


class DiceThrow(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)

    def test_a_tray_die_dropped_on_the_chat_reports_its_result_there(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(tray_in_place(host), "the tray dice did not come to rest in their places")

        fling(host, TRAY_D6, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: RESULT.search(chat_log(host)), 120), chat_log(host))
        shot = screenshot_when(host, lambda shot: die_boxes(shot) > 200)  # the die box with its d6 in the chat
        self.assertTrue(shot, "no die box in the chat")
        keep(shot, "host_die_box.png")

        self.assertTrue(die_at(shot, TRAY_D8))
        fling(host, TRAY_D8, EMPTY_DESKTOP)
        # The d8 left the tray and came to rest on the desktop: its roll is over.
        self.assertTrue(steady(host, (CHAT[2], 0, CLIENT_W, CLIENT_H), lambda shot: not die_at(shot, TRAY_D8)))
        log = chat_log(host)
        self.assertEqual(len(RESULT.findall(log)), 1, log)
        self.assertNotIn(b"d8", log)
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_players_throw_reaches_the_host_and_comes_back_as_a_die_box(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        player = QuorvikRun(BINARY_DIR)
        self.addCleanup(player.close)
        player.env["DISPLAY"] = own_display(self)
        player.launch("-c127.0.0.1", "-ualice", "-p%d" % host.port, "-l1")
        self.assertTrue(player.wait_for(player.running_ui, STARTUP), player.output())
        self.assertTrue(host.wait_for(lambda: "'alice' connected" in console(host), 60))
        shot = tray_in_place(player)
        self.assertTrue(shot, "the tray dice did not come to rest in their places")
        self.assertEqual(die_boxes(shot), 0)

        fling(player, TRAY_D6, IN_CHAT)
        self.assertTrue(host.wait_for(lambda: re.search(rb"alice: </font> \[1d6 = [1-6]\]", chat_log(host)), 120),
                        chat_log(host))
        for run, name in ((player, "player_die_box.png"), (host, "host_sees_player_die_box.png")):
            shot = screenshot_when(run, lambda shot: die_boxes(shot) > 200)
            self.assertTrue(shot, name)
            keep(shot, name)
        host_widths = box_widths(shot)
        self.assertEqual(len(host_widths), 1, host_widths)

        # The box's menu, held open with the right button: "Display sum" (the top slot) widens
        # the box by the total it now shows, on this machine only.
        shot = screenshot(player)
        before, box = die_boxes(shot), box_bounds(shot)
        centre = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        hub = (centre[0] - 30, centre[1] - 30, centre[0] + 30, centre[1] + 30)
        xdotool_on_window(player, "windowraise", "{window}", "mousemove", "--window", "{window}", str(centre[0]),
                          str(centre[1]), "sleep", "0.3", "mousedown", "3")
        # Held still, the button opens the menu when its timer runs out.
        self.assertTrue(screenshot_when(player, lambda now: area(now, hub) != area(shot, hub)), "no menu")
        command = []
        for rise in (20, 40, 60, 80):
            command += ["mousemove", "--window", "{window}", str(centre[0]), str(centre[1] - rise), "sleep", "0.3"]
        xdotool_on_window(player, *command)
        keep(screenshot(player), "die_box_menu.png")
        subprocess.run(["xdotool", "mouseup", "3"], check=True, timeout=60, env=player.env)
        shot = screenshot_when(player, lambda shot: die_boxes(shot) > before + 20)
        self.assertTrue(shot, "the sum does not show")
        keep(shot, "die_box_sum.png")

        # A roll that lands while a line is being typed waits in the entry box and goes with it.
        # (The d6 lies where it was thrown: the d8 is still in the tray.)
        xdotool_on_window(player, "type", "--window", "{window}", "--delay", "20", "for the king")
        # The screenshot comes after the keys: the typed line (and the caret, lit or not).
        typed = dark_pixels(screenshot(player), *ENTRY_LINE, step=1)
        fling(player, TRAY_D8, IN_CHAT)
        # The d8 left the tray and came to rest over the chat, above its entry box.
        shot = steady(player, ABOVE_THE_ENTRY, lambda shot: not die_at(shot, TRAY_D8))
        self.assertTrue(shot, "the d8 did not come to rest")
        # The roll waits in the entry box once its icon shows after the text (about 50 dark
        # pixels, more than the caret's 17): still dice on a busy machine may not have landed.
        shot = screenshot_when(player, lambda shot: dark_pixels(shot, *ENTRY_LINE, step=1) >= typed + 30)
        self.assertTrue(shot, "the roll does not wait in the entry box")
        keep(shot, "roll_waiting.png")
        xdotool_on_window(player, "key", "--window", "{window}", "Return")
        self.assertTrue(host.wait_for(lambda: re.search(rb"alice: for the king</font> \[1d8 = [1-8]\]", chat_log(host)),
                                      120), chat_log(host))
        # The roll went only with the line; and the sum shown at alice's never reached the host,
        # whose first box is as wide as before (the line came after anything she sent before it).
        self.assertEqual(len(re.findall(rb"\[1d", chat_log(host))), 2, chat_log(host))
        shot = screenshot_when(host, lambda shot: len(box_widths(shot)) == 2)
        self.assertTrue(shot, "no second die box at the host")
        self.assertEqual(box_widths(shot)[0], host_widths[0])
        for run in (player, host):
            self.assertEqual(run.terminate(), 0, run.output())


if __name__ == "__main__":
    unittest.main()
