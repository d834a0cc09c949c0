"""A game night on "Starter", as a group plays it: a game master hosts a new campaign from the
launcher with an extension and a password, two players join from theirs and download the
ruleset, they talk and throw dice, one leaves, and the host's next start finds the evening.
Real programs only, each on a display of its own, driven with xdotool; every step leaves a
screenshot in QV_SCREENSHOT_DIR (or the run's own folder)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorvik_run import QuorvikRun, read_text  # noqa: E402
from test_chat import own_display  # noqa: E402
from test_dice_throw import IN_CHAT, TRAY_D6  # noqa: E402
from test_link_between_windows import area  # noqa: E402
from test_lists import CHARACTERS, DESK_CHARACTERS, HERO_LINK, SLOT4, menu_choice  # noqa: E402
from test_sheet_fields import BARE_PAPER, MIGHT_FIELD, NAME_FIELD, type_text  # noqa: E402
from test_formatted_text import DESK_STORY_BUTTON, STORY, TEXT, dark_pixels, placeholder_shown  # noqa: E402
from test_sheet_fields import drag  # noqa: E402
from test_window_sharing import CLOSE_BUTTON as SHEET_CLOSE  # noqa: E402
from test_window_sharing import PAPER, SHEET, click, click_until, near, pixel, screenshot, xdotool_on_window  # noqa: E402
from xgrab import grab, write_png  # noqa: E402

BINARY_DIR = os.environ["QV_BINARY_DIR"]
TABS = {"host": 0, "join": 1, "local": 2}
# The benchmark shortens the settling pauses between steps; the waits for conditions stay.
PAUSE = float(os.environ.get("QV_NIGHT_PAUSE", "1"))
# The host's figures just before it ends: peak memory (kB) and processor seconds.
HOST_FIGURES = {}


def pause(seconds):
    time.sleep(seconds * PAUSE)


def process_figures(pid):
    with open("/proc/%d/status" % pid) as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return {"peak_kb": peak, "cpu_s": (int(fields[11]) + int(fields[12])) / ticks}
# The sheet's Player field, where the game master gives a character to a player.
PLAYER_FIELD = (SHEET[0] + 186, SHEET[1] + 270)
MIGHT_BOX = (SHEET[0] + 100, SHEET[1] + 100, SHEET[0] + 132, SHEET[1] + 124)
# The desk's button for the characters window, which opens at 600,60.
DESK_IDENTITIES = (12 + 208 + 16, 12 + 16 + 16)
NEW_CHARACTER_NAME = (600 + 16 + 88, 60 + 276 + 11)
NEW_CHARACTER = (600 + 200 + 20, 60 + 272 + 15)
CHARACTERS_DONE = (600 + 256 + 22, 60 + 272 + 15)
STORY_SHARE = (STORY[2] - 48 + 8, STORY[1] + 6 + 8)
# The link's icon on the story's third line.
STORY_LINK = (TEXT[0] + 17, TEXT[1] + 64)
# A point of the character sheet that the story window does not cover.
SHEET_ONLY = (SHEET[0] + 200, SHEET[3] - 20)
TWO_D6 = re.compile(r"Mira: </font> \[2d6 = ([0-9]+)\]")


class Seat:
    """One user's program on a display of its own, seen and driven through X."""

    def __init__(self, test, shots, name):
        self.run = QuorvikRun(BINARY_DIR)
        test.addCleanup(self.run.close)
        self.run.env["DISPLAY"] = own_display(test)
        self.shots = shots
        self.name = name

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=20, env=self.run.env)
        pause(0.3)

    def window(self, title):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True,
                             text=True, timeout=10, env=self.run.env)
        ids = out.stdout.split()
        return ids[-1] if ids else None

    def wait_window(self, title, seconds):
        return self.run.wait_for(lambda: self.window(title), seconds)

    def click(self, title, x, y, button=1):
        window = self.window(title)
        assert window, "no window %r on %s's display" % (title, self.name)
        self.xdo("windowraise", window, "mousemove", "--window", window, x, y, "sleep", "0.2",
                 "click", "--window", window, button)
        pause(0.3)

    def type(self, title, text):
        self.xdo("type", "--window", self.window(title), "--delay", 30, text)

    def key(self, title, *keys):
        self.xdo("key", "--window", self.window(title), *keys)

    def press(self, *keys):
        """Real key presses on the focused main window (the display is this seat's alone):
        modifiers held with them count."""
        self.xdo("windowfocus", "--sync", self.window("^Quorvik$"))
        self.xdo("key", *keys)

    def shot(self, step, title="^Quorvik$"):
        window = self.window(title)
        assert window, "no window %r to photograph for %s" % (title, step)
        # The grabber opens the display of the process environment: this seat's, for the moment.
        outer = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.run.env["DISPLAY"]
        try:
            width, height, rows = grab(window)
        finally:
            os.environ["DISPLAY"] = outer
        write_png(os.path.join(self.shots, "%s-%s.png" % (step, self.name)), width, height, rows)
        return rows

    def console(self):
        path = os.path.join(self.run.data, "console.log")
        return read_text(path) if os.path.exists(path) else ""


class Launcher:
    TITLE = "^Quorvik II$"

    def __init__(self, seat):
        self.seat = seat
        assert seat.wait_window(self.TITLE, 90), "no launcher:\n" + seat.run.output()
        pause(1)

    def click(self, x, y):
        self.seat.click(self.TITLE, x, y)

    def type(self, x, y, text):
        self.click(x, y)
        self.seat.type(self.TITLE, text)

    def tab(self, page):
        self.click(120 + TABS[page] * 230, 133)


class GameNight(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.shots = os.environ.get("QV_SCREENSHOT_DIR") or tempfile.mkdtemp(prefix="qvnight-")
        os.makedirs(self.shots, exist_ok=True)

    def chat_log(self, host):
        path = os.path.join(host.run.data, "campaigns", "Friday", "chatlog.html")
        return read_text(path) if os.path.exists(path) else ""

    def host_from_launcher(self):
        gm = Seat(self, self.shots, "gm")
        extensions = os.path.join(gm.run.data, "extensions")
        os.makedirs(extensions)
        shutil.copy(os.path.join(BINARY_DIR, "data", "extensions", "HouseRules.ext"), extensions)
        gm.run.launch("-p%d" % gm.run.port, "-l1")
        launcher = Launcher(gm)
        launcher.tab("host")
        launcher.type(175, 207, "Gamemaster")
        launcher.type(520, 207, "Friday")
        launcher.click(420, 255)  # "Starter", the only ruleset
        launcher.click(440, 335)  # Create: the new campaign is the chosen one
        pause(0.5)
        launcher.click(30, 380)  # the check box of "House Rules", the only extension
        launcher.click(370, 373)  # Use password
        launcher.type(520, 399, "friday-secret")
        gm.shot("1-host-page", Launcher.TITLE)
        launcher.click(590, 495)  # Start
        self.assertTrue(gm.run.wait_for(gm.run.running_ui, 120), gm.run.output())
        self.assertTrue(gm.wait_window("^Quorvik$", 30))
        pause(2)
        gm.shot("1-host-desktop")
        return gm

    def join_from_launcher(self, gm, name):
        seat = Seat(self, self.shots, name.lower())
        # A new player has no ruleset: the host sends it.
        shutil.rmtree(os.path.join(seat.run.data, "rulesets", "Starter"))
        seat.run.launch("-p%d" % gm.run.port, "-l1")
        launcher = Launcher(seat)
        launcher.tab("join")
        launcher.type(175, 207, name)
        launcher.type(175, 257, "127.0.0.1")
        launcher.click(590, 495)  # Start
        # The host asks for the password: the launcher's dialog answers it.
        pause(3)
        seat.shot("2-password", Launcher.TITLE)
        launcher.type(350, 231, "friday-secret")
        launcher.click(290, 284)  # OK
        pause(0.5)
        seat.shot("2-download", Launcher.TITLE) if seat.window(Launcher.TITLE) else None
        self.assertTrue(seat.run.wait_for(seat.run.running_ui, 180), seat.run.output())
        self.assertTrue(gm.run.wait_for(lambda: "'%s' connected" % name in gm.console(), 60), gm.console())
        cache = os.path.join(seat.run.data, "cache", "Friday", "campaign.dat")
        self.assertTrue(os.path.exists(cache), "the ruleset was not downloaded")
        return seat

    def say(self, seat, text, *modifiers):
        # Modifiers held at Return set the mode.
        seat.xdo("windowfocus", "--sync", seat.window("^Quorvik$"))
        seat.xdo("type", "--delay", 20, text)
        seat.press("+".join(modifiers + ("Return",)))

    def test_friday_night(self):
        gm = self.host_from_launcher()
        mira = self.join_from_launcher(gm, "Mira")
        toren = self.join_from_launcher(gm, "Toren")
        seats = (gm, mira, toren)
        # Every chat window shows both arrivals; the host's log holds them once.
        self.assertTrue(gm.run.wait_for(lambda: "&#39;Toren&#39; connected" in self.chat_log(gm), 30), self.chat_log(gm))
        for seat in seats:
            pause(1)
            seat.shot("2-arrived")
        self.assertEqual(self.chat_log(gm).count("&#39;Mira&#39; connected"), 1)

        # The game master makes a character in the list, opens its sheet, names it, and gives it
        # to Mira: her desktop shows the sheet, Toren's does not.
        click(gm.run, *DESK_CHARACTERS)
        menu_choice(gm.run, (CHARACTERS[0] + 140, CHARACTERS[1] + 250), SLOT4)  # Create Item
        click(gm.run, *HERO_LINK)
        self.assertTrue(gm.run.wait_for(lambda: near(pixel(screenshot(gm.run), *BARE_PAPER), PAPER), 30))
        click(gm.run, *NAME_FIELD)
        type_text(gm.run, "Brannoc")
        click(gm.run, *MIGHT_FIELD)
        type_text(gm.run, "3")
        click(gm.run, *PLAYER_FIELD)
        type_text(gm.run, "Mira")
        click(gm.run, *BARE_PAPER)
        gm.shot("3-character")
        self.assertTrue(mira.run.wait_for(lambda: near(pixel(screenshot(mira.run), *BARE_PAPER), PAPER), 60),
                        mira.console())
        pause(2)
        self.assertFalse(near(pixel(screenshot(toren.run), *BARE_PAPER), PAPER))
        mira.shot("3-character")
        toren.shot("3-character")

        # Mira owns it: her Might of 5 shows on the game master's sheet.
        click(mira.run, *MIGHT_FIELD)
        type_text(mira.run, "5")
        click(mira.run, *BARE_PAPER)
        self.assertTrue(gm.run.wait_for(
            lambda: area(screenshot(gm.run), MIGHT_BOX) == area(screenshot(mira.run), MIGHT_BOX), 60))
        gm.shot("4-owner-edit")
        mira.shot("4-owner-edit")

        # Toren starts a character of his own at the table, so that he speaks as it.
        click(toren.run, *DESK_IDENTITIES)
        pause(1)
        click(toren.run, *NEW_CHARACTER_NAME)
        type_text(toren.run, "Toren the Bold")
        click(toren.run, *NEW_CHARACTER)
        pause(3)
        toren.shot("5-identity")
        click(toren.run, *CHARACTERS_DONE)

        # Talk: a line, an emote and an out-of-character aside.
        self.say(mira, "Shall we begin?")
        self.say(toren, "nods slowly", "ctrl", "shift")
        self.say(toren, "brb, tea", "alt")
        self.assertTrue(gm.run.wait_for(lambda: "brb, tea" in self.chat_log(gm), 60), self.chat_log(gm))
        log = self.chat_log(gm)
        for text in ("Shall we begin?", "nods slowly", "brb, tea"):
            self.assertEqual(log.count(text), 1, log)
        self.assertLess(log.index("Shall we begin?"), log.index("nods slowly"))
        emote = next(line for line in log.splitlines() if "nods slowly" in line)
        aside = next(line for line in log.splitlines() if "brb, tea" in line)
        self.assertIn("Toren the Bold nods slowly", emote)
        self.assertIn("Toren (Toren the Bold)", aside)
        self.assertNotEqual(emote.split(">")[0], aside.split(">")[0])  # another font, another colour
        for seat in seats:
            pause(1)
            seat.shot("5-talk")

        # Mira picks up a d6, adds a second with the right button and throws both over the chat:
        # the result comes to every chat as a die box, once in the log.
        steps = ["mousemove", "--window", "{window}", str(TRAY_D6[0]), str(TRAY_D6[1]), "sleep", "0.2",
                 "mousedown", "1", "sleep", "0.2", "mousemove", "--window", "{window}", str(TRAY_D6[0]),
                 str(TRAY_D6[1] - 60), "sleep", "0.2", "click", "3", "sleep", "0.2"]
        for step in range(1, 11):
            x = TRAY_D6[0] + (IN_CHAT[0] - TRAY_D6[0]) * step // 10
            y = TRAY_D6[1] - 60 + (IN_CHAT[1] - TRAY_D6[1] + 60) * step // 10
            steps += ["mousemove", "--window", "{window}", str(x), str(y), "sleep", "0.05"]
        xdotool_on_window(mira.run, "windowraise", "{window}", *steps, "mouseup", "1")
        pause(1)
        for seat in seats:
            seat.shot("6-rolling")
        self.assertTrue(gm.run.wait_for(lambda: TWO_D6.search(self.chat_log(gm)), 60), self.chat_log(gm))
        total = int(TWO_D6.search(self.chat_log(gm)).group(1))
        self.assertTrue(2 <= total <= 12, total)
        self.assertEqual(len(TWO_D6.findall(self.chat_log(gm))), 1)
        pause(2)
        for seat in seats:
            seat.shot("6-result")

        # The game master writes a story entry (a heading, a list item and a link to Brannoc),
        # shares it, and the players read it; Mira follows the link to her character.
        click(gm.run, *SHEET_CLOSE)
        click(mira.run, *SHEET_CLOSE)
        self.assertTrue(click_until(gm.run, DESK_STORY_BUTTON, lambda: placeholder_shown(screenshot(gm.run))))
        self.assertTrue(click_until(gm.run, (TEXT[0] + 40, TEXT[1] + 10),
                                    lambda: not placeholder_shown(screenshot(gm.run))))
        for text, kind in (("The Old Gate", "ctrl+2"), ("Bring rope", "ctrl+4"), ("Brannoc", "ctrl+5")):
            type_text(gm.run, text)
            gm.press(kind)
            if text != "Brannoc":
                gm.press("Return")
        gm.shot("7-writing")
        drag(gm.run, HERO_LINK, (TEXT[0] + 30, TEXT[1] + 60))
        click(gm.run, *STORY_SHARE)
        pause(2)
        gm.shot("7-story")
        for seat in (mira, toren):
            self.assertTrue(seat.run.wait_for(
                lambda: dark_pixels(screenshot(seat.run), TEXT[0], TEXT[1], TEXT[0] + 200, TEXT[1] + 80) > 100, 60))
            seat.shot("7-story")
        click(mira.run, *STORY_LINK)
        self.assertTrue(mira.run.wait_for(lambda: near(pixel(screenshot(mira.run), *SHEET_ONLY), PAPER), 30),
                        mira.console())
        mira.shot("7-link-opened")

        # Toren leaves: the others see it; then the host ends with SIGTERM and keeps the night.
        toren.xdo("windowclose", toren.window("^Quorvik$"))
        self.assertIsNotNone(toren.run.ended(60), toren.run.output())
        self.assertTrue(gm.run.wait_for(lambda: "&#39;Toren&#39; disconnected" in self.chat_log(gm), 60), self.chat_log(gm))
        pause(1)
        mira.shot("8-left")
        self.assertEqual(mira.run.terminate(), 0, mira.run.output())
        HOST_FIGURES.update(process_figures(gm.run.process.pid))
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())
        HOST_FIGURES["saved_at"] = time.time()
        folder = os.path.join(gm.run.data, "campaigns", "Friday")
        self.assertTrue(os.path.exists(os.path.join(folder, "db.xml")))
        self.assertIn("House Rules", read_text(os.path.join(folder, "extensionstate.xml")))
        saved = read_text(os.path.join(folder, "db.xml"))
        self.assertIn("Brannoc", saved)
        self.assertIn('<might type="number">5</might>', saved)
        self.assertIn('<holder name="Mira" owner="true" />', saved)
        self.assertIn("Toren the Bold", saved)
        story = re.search(r"<story>.*</story>", saved, re.S)
        self.assertIsNotNone(story, saved)
        for text in ("<h>The Old Gate</h>", "Bring rope", "charsheet.id-00001", "Brannoc"):
            self.assertIn(text, story.group(0))

        # The next start finds the campaign, its extension and its password as they were.
        gm.run.launch("-hFriday", "-p%d" % gm.run.port, "-l1")
        # The trace file still holds the first start's line: the window itself tells.
        self.assertTrue(gm.run.wait_for(lambda: gm.window("^Quorvik$"), 120), gm.run.output())
        pause(2)
        gm.shot("8-next-start")
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())


if __name__ == "__main__":
    unittest.main()
