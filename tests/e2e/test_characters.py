"""A character from local mode to the table, with real programs each on a virtual display of
its own: a player makes a character with a name and a portrait in local mode (saved in
"characters/Starter.xml" at exit), joins a host, brings the character in and picks another
portrait; the host stores it as the identity's campaign portrait, and the host and a second
player see the character's name and portrait beside its chat line; the second player starts a
character at the table with the portrait he picked first and Enter in the name field, and ends
from the desktop's menu (screenshots read back; copied to QV_SCREENSHOT_DIR when it is set)."""
import io
import os
import shutil
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from launcher_screen import start_local_mode  # noqa: E402
from quorvik_run import (BINARY_DIR, STARTUP, chat_log, console, host_on_own_display, read_png,  # noqa: E402
                         read_text, screenshot, screenshot_when)
from starter_screen import (CHAT_ENTRY, CHAT_LIST, DESK_IDENTITIES, FIELD, click, colour_shows,  # noqa: E402
                            right_click, say)

SHOTS = os.environ.get("QV_SCREENSHOT_DIR")
SAMPLES = os.path.join(BINARY_DIR, "data", "portraits")
# The Starter characters window in a 1024x768 client area (its class places it at 600,60).
WINDOW = (600, 60)
PLAY_FIRST = (WINDOW[0] + 272, WINDOW[1] + 60)
PICKS = [(WINDOW[0] + x + 20, WINDOW[1] + 242) for x in (100, 148, 196)]
NEW_NAME = (WINDOW[0] + 100, WINDOW[1] + 287)
CREATE = (WINDOW[0] + 220, WINDOW[1] + 287)
DONE = (WINDOW[0] + 278, WINDOW[1] + 287)
# Empty desktop right of the dice tray, where the desktop's menu opens.
DESKTOP_MENU = (800, 650)
# The ground of the "scholar" sample portrait.
SCHOLAR = (70, 90, 150)


def xdo(run, *args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=60, env=run.env,
                   capture_output=True)
    time.sleep(0.4)  # paces the keys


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


# The session cache is kept packed: a ZIP archive behind a mark, every byte inverted.
INVERTED = bytes(255 - b for b in range(256))


def cached_names(run, host):
    """The names in the player's session cache of the host's campaign (none while it cannot be
    read, as when the program is writing it)."""
    data = read_bytes(os.path.join(run.data, "cache", host.campaign, "campaign.dat"))
    if not data.startswith(b"QVPAK1"):
        return []
    try:
        with zipfile.ZipFile(io.BytesIO(data[6:].translate(INVERTED))) as pack:
            return pack.namelist()
    except (zipfile.BadZipFile, EOFError, ValueError):
        return []


class Characters(unittest.TestCase):
    def make_character_in_local_mode(self, alice):
        shutil.copytree(SAMPLES, os.path.join(alice.data, "portraits"))
        alice.launch("-l1")
        start_local_mode(alice, STARTUP)
        self.assertTrue(alice.wait_for(alice.running_ui, STARTUP), alice.output())
        # A loaded machine may map the main window some time after its trace says it runs.
        self.assertTrue(alice.wait_for(alice.window_id, STARTUP), alice.output())
        self.assertTrue(colour_shows(alice, NEW_NAME, FIELD), "no characters window")
        click(alice, *NEW_NAME)
        xdo(alice, "type", "--window", alice.window_id(), "--delay", 40, "Ada Ranger")
        click(alice, *PICKS[0])  # ranger.png
        click(alice, *CREATE)
        # (the program handles its input in order: the character is made before the screenshot)
        keep(screenshot(alice), "1-local-mode-character")
        self.assertEqual(alice.terminate(), 0, alice.output())
        saved = read_text(os.path.join(alice.data, "characters", "Starter.xml"))
        self.assertIn('<character portrait="ranger.png">', saved)
        self.assertIn("Ada Ranger", saved)

    def join(self, run, name, host):
        run.launch("-c127.0.0.1", "-u" + name, "-p%d" % host.port, "-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertTrue(run.wait_for(run.window_id, STARTUP), run.output())
        self.assertTrue(host.wait_for(lambda: "'%s' connected" % name in console(host), 60))

    def test_a_character_made_in_local_mode_speaks_at_the_table_with_its_portrait(self):
        alice = host_on_own_display(self)
        self.make_character_in_local_mode(alice)

        host = host_on_own_display(self)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        portrait = os.path.join(host.data, "campaigns", host.campaign, "portraits", "id-00001")
        samples = {name: read_bytes(os.path.join(SAMPLES, name)) for name in ("ranger.png", "scholar.png")}

        # The same user joins: the characters window lists the character made in local mode.
        self.join(alice, "alice", host)
        shot = colour_shows(alice, NEW_NAME, FIELD)
        self.assertTrue(shot, "no characters window")
        keep(shot, "2-joined-characters-window")
        click(alice, *PLAY_FIRST)
        # Brought in with the portrait it was made with; then another is picked at the table.
        self.assertTrue(host.wait_for(lambda: read_bytes(portrait) == samples["ranger.png"], 120), host.output())
        click(alice, *PICKS[1])  # scholar.png
        self.assertTrue(host.wait_for(lambda: read_bytes(portrait) == samples["scholar.png"], 120), host.output())
        keep(screenshot(alice), "3-portrait-picked")
        click(alice, *DONE)

        # A player without characters of its own is not held up by the window.
        bob = host_on_own_display(self)
        shutil.copytree(SAMPLES, os.path.join(bob.data, "portraits"))
        self.join(bob, "bob", host)
        # A line shows the portrait its speaker has at the listener when the line comes: bob
        # first gets the character's portrait from the host.
        self.assertTrue(bob.wait_for(lambda: "campaign/portraits/id-00001" in cached_names(bob, host), 120),
                        cached_names(bob, host))
        click(alice, *CHAT_ENTRY)
        say(alice, "hello from Ada")
        self.assertTrue(host.wait_for(lambda: b"hello from Ada" in chat_log(host), 120), chat_log(host))
        self.assertIn(b"Ada Ranger", chat_log(host))
        # The host, a player who joined after the portrait was picked, and its owner.
        for run, name in ((host, "4-host-chat"), (bob, "5-bob-chat"), (alice, "6-alice-chat")):
            shot = screenshot_when(run, lambda shot: scholar_pixels(shot) > 200)
            keep(shot or screenshot(run), name)
            self.assertTrue(shot, name)

        # bob starts a character at the table: the portrait he picks first is the new
        # character's, and Enter in the name field makes it.
        click(bob, *DESK_IDENTITIES)
        self.assertTrue(colour_shows(bob, NEW_NAME, FIELD), "no characters window")
        click(bob, *PICKS[0])  # ranger.png
        click(bob, *NEW_NAME)
        xdo(bob, "type", "--window", bob.window_id(), "--delay", 40, "Bors the Tall")
        xdo(bob, "key", "--window", bob.window_id(), "Return")
        bobs = os.path.join(host.data, "campaigns", host.campaign, "portraits", "id-00002")
        self.assertTrue(host.wait_for(lambda: read_bytes(bobs) == samples["ranger.png"], 120), host.output())
        keep(screenshot(bob), "7-bob-character")

        # bob ends from the desktop's menu, "Exit program" (up) and "Confirm exit" (up again):
        # his program saves as at any normal end, writing the global registry, ends with 255, and
        # says nothing of a lost host.
        for step in range(3):
            right_click(bob, DESKTOP_MENU[0], DESKTOP_MENU[1] - 80 * step)
        self.assertEqual(bob.ended(STARTUP), 255, bob.output())
        self.assertTrue(os.path.exists(os.path.join(bob.data, "GlobalRegistry.lua")), bob.output())
        self.assertNotIn("connection to the host was lost", bob.output() + console(bob))

        # The characters' nodes at the host hold what was made in local mode and at the table.
        for run in (alice, host):
            self.assertEqual(run.terminate(), 0, run.output())
        database = read_text(host.campaign_file("db.xml"))
        self.assertIn("Ada Ranger", database)
        self.assertIn("Bors the Tall", database)
        # The sample ruleset prints nothing of its own for a character taken or started.
        for run in (alice, bob):
            self.assertNotIn("Script Notice", run.output() + console(run))


if __name__ == "__main__":
    unittest.main()
