"""A character from local mode to the table, with real programs each on a virtual display of
its own: a player makes a character with a name and a portrait in local mode (saved in
"characters/Starter.xml" at exit), joins a host, brings the character in and picks another
portrait; the host stores it as the identity's campaign portrait, and the host and a second
player see the character's name and portrait beside its chat line (screenshots read back;
copied to QV_SCREENSHOT_DIR when it is set)."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import QuorvikRun, read_png, read_text  # noqa: E402
from test_chat import CHAT_LIST, chat_log, console, host_on_own_display, say  # noqa: E402
from test_window_sharing import click, screenshot  # noqa: E402

BINARY_DIR = os.environ["QV_BINARY_DIR"]
SHOTS = os.environ.get("QV_SCREENSHOT_DIR")
SAMPLES = os.path.join(BINARY_DIR, "data", "portraits")
# The Starter characters window in a 1024x768 client area (its class places it at 600,60).
WINDOW = (600, 60)
PLAY_FIRST = (WINDOW[0] + 272, WINDOW[1] + 60)
PICKS = [(WINDOW[0] + x + 20, WINDOW[1] + 242) for x in (100, 148, 196)]
NEW_NAME = (WINDOW[0] + 100, WINDOW[1] + 287)
CREATE = (WINDOW[0] + 220, WINDOW[1] + 287)
DONE = (WINDOW[0] + 278, WINDOW[1] + 287)
CHAT_ENTRY = (160, 737)
# The ground of the "scholar" sample portrait.
SCHOLAR = (70, 90, 150)


def xdo(run, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=20, env=run.env,
                   capture_output=True)
    time.sleep(0.4)


def named_windows(run, name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True,
                         timeout=10, env=run.env)
    return out.stdout.split()


def keep(shot, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        shutil.copy(shot, os.path.join(SHOTS, name + ".png"))


def scholar_pixels(shot):
    """Pixels of the chat list in the colour of the scholar's portrait ground."""
    width, height, channels, rows = read_png(shot)
    count = 0
    for y in range(CHAT_LIST[1], min(CHAT_LIST[3], height)):
        row = rows[y]
        for x in range(CHAT_LIST[0], CHAT_LIST[2]):
            p = row[x * channels:x * channels + 3]
            if all(abs(a - b) <= 16 for a, b in zip(p, SCHOLAR)):
                count += 1
    return count


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


class Characters(unittest.TestCase):
    def make_character_in_local_mode(self, alice):
        shutil.copytree(SAMPLES, os.path.join(alice.data, "portraits"))
        alice.launch("-l1")
        self.assertTrue(alice.wait_for(lambda: named_windows(alice, "^Quorvik II$"), 90), alice.output())
        launcher = named_windows(alice, "^Quorvik II$")[0]
        time.sleep(1)
        for point in ((120 + 2 * 230, 133), (175, 205), (590, 495)):  # the local tab, "Starter", Start
            xdo(alice, "mousemove", "--window", launcher, *point)
            xdo(alice, "click", "--window", launcher, 1)
        self.assertTrue(alice.wait_for(alice.running_ui, 120), alice.output())
        # A loaded machine may map the main window some time after its trace says it runs.
        self.assertTrue(alice.wait_for(alice.window_id, 60), alice.output())
        time.sleep(2)
        click(alice, *NEW_NAME)
        xdo(alice, "type", "--window", alice.window_id(), "--delay", 40, "Ada Ranger")
        click(alice, *PICKS[0])  # ranger.png
        click(alice, *CREATE)
        time.sleep(1)
        keep(screenshot(alice), "1-local-mode-character")
        self.assertEqual(alice.terminate(), 0, alice.output())
        saved = read_text(os.path.join(alice.data, "characters", "Starter.xml"))
        self.assertIn('<character portrait="ranger.png">', saved)
        self.assertIn("Ada Ranger", saved)

    def join(self, run, name, host):
        run.launch("-c127.0.0.1", "-u" + name, "-p%d" % host.port, "-l1")
        self.assertTrue(run.wait_for(run.running_ui, 120), run.output())
        self.assertTrue(run.wait_for(run.window_id, 60), run.output())
        self.assertTrue(host.wait_for(lambda: "'%s' connected" % name in console(host), 30))
        time.sleep(2)

    def test_a_character_made_in_local_mode_speaks_at_the_table_with_its_portrait(self):
        alice = host_on_own_display(self)
        self.make_character_in_local_mode(alice)

        host = host_on_own_display(self)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 90), host.output())
        portrait = os.path.join(host.data, "campaigns", host.campaign, "portraits", "id-00001")
        samples = {name: read_bytes(os.path.join(SAMPLES, name)) for name in ("ranger.png", "scholar.png")}

        # The same user joins: the characters window lists the character made in local mode.
        os.remove(os.path.join(alice.cwd, "trace.log"))
        self.join(alice, "alice", host)
        keep(screenshot(alice), "2-joined-characters-window")
        click(alice, *PLAY_FIRST)
        # Brought in with the portrait it was made with; then another is picked at the table.
        self.assertTrue(host.wait_for(lambda: read_bytes(portrait) == samples["ranger.png"], 60), host.output())
        click(alice, *PICKS[1])  # scholar.png
        self.assertTrue(host.wait_for(lambda: read_bytes(portrait) == samples["scholar.png"], 60), host.output())
        keep(screenshot(alice), "3-portrait-picked")
        click(alice, *DONE)

        # A player without characters of its own is not held up by the window.
        bob = host_on_own_display(self)
        self.join(bob, "bob", host)
        click(alice, *CHAT_ENTRY)
        say(alice, "hello from Ada")
        self.assertTrue(host.wait_for(lambda: b"hello from Ada" in chat_log(host), 60), chat_log(host))
        self.assertIn(b"Ada Ranger", chat_log(host))
        time.sleep(2)
        # The host, a player who joined after the portrait was picked, and its owner.
        for run, name in ((host, "4-host-chat"), (bob, "5-bob-chat"), (alice, "6-alice-chat")):
            shot = screenshot(run)
            keep(shot, name)
            self.assertGreater(scholar_pixels(shot), 200, name)

        # The character's node at the host holds what was made in local mode.
        for run in (alice, bob, host):
            self.assertEqual(run.terminate(), 0, run.output())
        database = read_text(host.campaign_file("db.xml"))
        self.assertIn("Ada Ranger", database)


if __name__ == "__main__":
    unittest.main()
