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
from launcher_screen import (ADDRESS, ASKED_PASSWORD, CAMPAIGN_PASSWORD, NEW_CAMPAIGN, PASSWORD_OK,  # noqa: E402
                             START, USER, LauncherScreen, asks_password, page_shown)
from launcher_screen import TITLE as LAUNCHER_TITLE  # noqa: E402
from quorvik_run import (BINARY_DIR, STARTUP, QuorvikRun, console, own_display, read_text,  # noqa: E402
                         screenshot, screenshot_when, xdotool_on_window)
from starter_screen import (BARE_PAPER, CHARACTERS, CHAT_ENTRY, CHAT_LIST, DESK_CHARACTERS,  # noqa: E402
                            DESK_IDENTITIES, DESK_STORY_BUTTON, FIELD, HERO_LINK, IN_CHAT, MIGHT_BOX, MIGHT_FIELD,
                            NAME_FIELD, PAPER, SHEET, SHEET_CLOSE, SLOT4, STORY_SHARE, TEXT, TRAY_D6, area, click,
                            click_until, dark_pixels, drag, menu_choice, near, pixel,
                            placeholder_shown, say, type_text)
from xgrab import grab, write_png  # noqa: E402

# The benchmark shortens the pauses that pace the input; the waits for conditions stay.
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
# The empty space and the rows of the list of characters (the first one above the reach of a
# menu opened in the space).
CHARACTER_SPACE = (CHARACTERS[0] + 140, CHARACTERS[1] + 250)
CHARACTER_ROWS = (CHARACTERS[0] + 16, CHARACTERS[1] + 40, CHARACTERS[0] + 200, CHARACTERS[1] + 40 + 28 * 4)
FIRST_ROW = (CHARACTER_ROWS[0], CHARACTER_ROWS[1], CHARACTER_ROWS[2], CHARACTER_ROWS[1] + 28)
# The characters window (opened from the desk) at 600,60.
NEW_CHARACTER_NAME = (600 + 16 + 88, 60 + 276 + 11)
NEW_CHARACTER = (600 + 200 + 20, 60 + 272 + 15)
CHARACTERS_DONE = (600 + 256 + 22, 60 + 272 + 15)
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
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=60, env=self.run.env)
        pause(0.3)

    def window(self, title):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True,
                             text=True, timeout=60, env=self.run.env)
        ids = out.stdout.split()
        return ids[-1] if ids else None

    def wait_window(self, title, seconds):
        return self.run.wait_for(lambda: self.window(title), seconds)

    def press(self, *keys):
        """Real key presses on the focused main window (the display is this seat's alone):
        modifiers held with them count."""
        self.xdo("windowfocus", "--sync", self.window("^Quorvik$"))
        self.xdo("key", *keys)

    def grab(self, title):
        window = self.window(title)
        return grab(window, self.run.env["DISPLAY"]) if window else None

    def shot(self, step, title="^Quorvik$"):
        if title == "^Quorvik$":
            # Once the program has answered a key sent now, it has drawn what came before.
            screenshot(self.run)
        picture = self.grab(title)
        assert picture, "no window %r to photograph for %s: %s" % (title, step, self.describe())
        width, height, rows = picture
        write_png(os.path.join(self.shots, "%s-%s.png" % (step, self.name)), width, height, rows)
        return rows

    def console(self):
        return console(self.run)

    def shows(self, step, condition, seconds=120):
        """Screenshots until one meets the condition: that one; or a failure that keeps the seat's
        picture as "<step>-failed" and says what the seat shows."""
        try:
            shot = screenshot_when(self.run, condition, seconds)
        except AssertionError as problem:
            # The program takes no picture: what its display and trace show says why.
            raise AssertionError("%s: %s; %s" % (step, problem, self.describe())) from None
        if not shot:
            self.shot(step + "-failed")
            raise AssertionError("%s: %s" % (step, self.describe()))
        return shot

    def describe(self):
        """What the seat's display and program show, for a failure's message."""
        out = subprocess.run(["xdotool", "search", "--name", "."], capture_output=True, text=True, timeout=60,
                             env=self.run.env)
        names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True, timeout=60,
                                env=self.run.env).stdout.strip() for w in out.stdout.split()]
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=60,
                              env=self.run.env)
        return "%s's windows on %s: %s (%s); exit status: %s; trace: %s\n%s\n%s" % (
            self.name, self.run.env["DISPLAY"], names, out.stderr.strip(), self.run.process.poll(),
            self.run.trace_lines()[-3:], tree.stdout + tree.stderr, self.run.output())


class Launcher(LauncherScreen):
    """The seat's launcher, once it shows."""
    TITLE = LAUNCHER_TITLE

    def __init__(self, seat):
        self.seat = seat
        super().__init__(lambda: seat.window(self.TITLE), seat.run.env, STARTUP)


def create_friday(gm):
    """The game master's launcher on the host page with the new campaign "Friday" on "Starter"
    created and chosen, not yet started."""
    gm.run.launch("-p%d" % gm.run.port, "-l1")
    launcher = Launcher(gm)
    launcher.tab("host")
    launcher.fill(USER, "Gamemaster")
    launcher.fill(NEW_CAMPAIGN, "Friday")
    launcher.click(420, 255)  # "Starter", the only ruleset
    launcher.click(440, 335)  # Create: the new campaign is the chosen one
    made = os.path.join(gm.run.data, "campaigns", "Friday", "campaign.xml")
    assert gm.run.wait_for(lambda: os.path.exists(made), 120), "no campaign made: " + gm.describe()
    return launcher


def start_hosting(test, gm, launcher):
    """Starts the host page's campaign and waits for the game master's desktop."""
    gm.shot("1-host-page", Launcher.TITLE)
    launcher.click(*START, lambda rows: page_shown(rows) == "host")
    test.assertTrue(gm.run.wait_for(gm.run.running_ui, STARTUP), gm.run.output())
    test.assertTrue(gm.wait_window("^Quorvik$", 120))
    gm.shot("1-host-desktop")


def join_friday(test, gm, name):
    """A new player, without the ruleset (the host sends it), starts joining the game master's
    host from the join page: its seat and launcher once Start is pressed."""
    seat = Seat(test, test.shots, name.lower())
    shutil.rmtree(os.path.join(seat.run.data, "rulesets", "Starter"))
    seat.run.launch("-p%d" % gm.run.port, "-l1")
    seat.run.joins_from_launcher_as(name)
    launcher = Launcher(seat)
    launcher.tab("join")
    launcher.fill(USER, name)
    launcher.fill(ADDRESS, "127.0.0.1")
    launcher.click(*START, lambda rows: page_shown(rows) == "join")
    return seat, launcher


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
        launcher = create_friday(gm)
        launcher.toggle(30, 380)  # the check box of "House Rules", the only extension
        launcher.toggle(370, 373)  # Use password
        launcher.fill(CAMPAIGN_PASSWORD, "friday-secret")
        start_hosting(self, gm, launcher)
        return gm

    def join_from_launcher(self, gm, name):
        seat, launcher = join_friday(self, gm, name)
        # The host asks for the password: the launcher's dialog answers it.
        asked = launcher.wait(asks_password, 120)
        seat.shot("2-password", Launcher.TITLE)
        self.assertTrue(asked, "no password box: " + seat.describe() + gm.console())
        launcher.fill(ASKED_PASSWORD, "friday-secret")
        launcher.click(*PASSWORD_OK, asks_password)
        picture = seat.grab(Launcher.TITLE)
        if picture:
            write_png(os.path.join(self.shots, "2-download-%s.png" % seat.name), *picture)
        self.assertTrue(seat.run.wait_for(seat.run.running_ui, STARTUP), seat.run.output())
        self.assertTrue(gm.run.wait_for(lambda: "'%s' connected" % name in gm.console(), 120), gm.console())
        cache = os.path.join(seat.run.data, "cache", "Friday", "campaign.dat")
        self.assertTrue(os.path.exists(cache), "the ruleset was not downloaded")
        return seat

    def speak(self, seat, text, *modifiers):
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
        self.assertTrue(gm.run.wait_for(lambda: "&#39;Toren&#39; connected" in self.chat_log(gm), 120),
                        self.chat_log(gm))
        for seat in seats:
            seat.shot("2-arrived")
        self.assertEqual(self.chat_log(gm).count("&#39;Mira&#39; connected"), 1)

        # The game master makes a character in the list, opens its sheet, names it, and gives it
        # to Mira: her desktop shows the sheet, Toren's does not.
        # (each window is used once it shows)
        click(gm.run, *DESK_CHARACTERS)
        listed = gm.shows("3-list", lambda shot: near(pixel(shot, *CHARACTER_SPACE), PAPER))
        menu_choice(gm.run, CHARACTER_SPACE, SLOT4)  # Create Item
        first_row = area(listed, FIRST_ROW)
        gm.shows("3-new-character", lambda shot: area(shot, FIRST_ROW) != first_row)
        click(gm.run, *HERO_LINK)
        gm.shows("3-sheet", lambda shot: near(pixel(shot, *BARE_PAPER), PAPER))
        click(gm.run, *NAME_FIELD)
        type_text(gm.run, "Brannoc")
        click(gm.run, *MIGHT_FIELD)
        type_text(gm.run, "3")
        click(gm.run, *PLAYER_FIELD)
        type_text(gm.run, "Mira")
        click(gm.run, *BARE_PAPER)
        gm.shot("3-character")
        mira.shows("3-sheet", lambda shot: near(pixel(shot, *BARE_PAPER), PAPER))
        # Toren hears the game master's welcome after anything the host sent him before it: the
        # sheet did not come with it.
        toren_chat = area(screenshot(toren.run), CHAT_LIST)
        click(gm.run, *CHAT_ENTRY)
        say(gm.run, "Welcome to the Old Gate.")
        toren.shows("3-welcome", lambda shot: area(shot, CHAT_LIST) != toren_chat)
        self.assertFalse(near(pixel(screenshot(toren.run), *BARE_PAPER), PAPER))
        mira.shot("3-character")
        toren.shot("3-character")

        # Mira owns it: her Might of 5 shows on the game master's sheet.
        click(mira.run, *MIGHT_FIELD)
        type_text(mira.run, "5")
        click(mira.run, *BARE_PAPER)
        self.assertTrue(gm.run.wait_for(
            lambda: area(screenshot(gm.run), MIGHT_BOX) == area(screenshot(mira.run), MIGHT_BOX), 120))
        gm.shot("4-owner-edit")
        mira.shot("4-owner-edit")

        # Toren starts a character of his own at the table, so that he speaks as it: the host
        # makes it, and it joins the game master's list of characters.
        gm_list = screenshot(gm.run)
        click(toren.run, *DESK_IDENTITIES)
        toren.shows("5-characters-window", lambda shot: near(pixel(shot, *NEW_CHARACTER_NAME), FIELD))
        click(toren.run, *NEW_CHARACTER_NAME)
        type_text(toren.run, "Toren the Bold")
        click(toren.run, *NEW_CHARACTER)
        listed = area(gm_list, CHARACTER_ROWS)
        gm.shows("5-identity", lambda shot: area(shot, CHARACTER_ROWS) != listed)
        toren.shot("5-identity")
        click(toren.run, *CHARACTERS_DONE)

        # Talk: a line, an emote and an out-of-character aside. Toren speaks once Mira's line
        # has reached him, after the host's answer about his character.
        toren_chat = area(screenshot(toren.run), CHAT_LIST)
        self.speak(mira, "Shall we begin?")
        toren.shows("5-heard", lambda shot: area(shot, CHAT_LIST) != toren_chat)
        self.speak(toren, "nods slowly", "ctrl", "shift")
        self.speak(toren, "brb, tea", "alt")
        self.assertTrue(gm.run.wait_for(lambda: "brb, tea" in self.chat_log(gm), 120), self.chat_log(gm))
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
        for seat in seats:
            seat.shot("6-rolling")
        self.assertTrue(gm.run.wait_for(lambda: TWO_D6.search(self.chat_log(gm)), 120), self.chat_log(gm))
        total = int(TWO_D6.search(self.chat_log(gm)).group(1))
        self.assertTrue(2 <= total <= 12, total)
        self.assertEqual(len(TWO_D6.findall(self.chat_log(gm))), 1)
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
        gm.shot("7-story")
        for seat in (mira, toren):
            seat.shows("7-story", lambda shot: dark_pixels(shot, TEXT[0], TEXT[1], TEXT[0] + 200, TEXT[1] + 80) > 100)
            seat.shot("7-story")
        click(mira.run, *STORY_LINK)
        mira.shows("7-link", lambda shot: near(pixel(shot, *SHEET_ONLY), PAPER))
        mira.shot("7-link-opened")

        # Toren leaves: the others see it; then the host ends with SIGTERM and keeps the night.
        toren.xdo("windowclose", toren.window("^Quorvik$"))
        self.assertIsNotNone(toren.run.ended(120), toren.run.output())
        self.assertTrue(gm.run.wait_for(lambda: "&#39;Toren&#39; disconnected" in self.chat_log(gm), 120),
                        self.chat_log(gm))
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
        self.assertRegex(saved, r'<might type="number"[^>]*>5</might>')
        self.assertIn('<holder name="Mira" owner="true" />', saved)
        self.assertIn("Toren the Bold", saved)
        story = re.search(r"<story>.*</story>", saved, re.S)
        self.assertIsNotNone(story, saved)
        for text in ("<h>The Old Gate</h>", "Bring rope", "charsheet.id-00001", "Brannoc"):
            self.assertIn(text, story.group(0))

        # The next start finds the campaign, its extension and its password as they were.
        gm.run.launch("-hFriday", "-p%d" % gm.run.port, "-l1")
        self.assertTrue(gm.run.wait_for(gm.run.running_ui, STARTUP), gm.run.output())
        self.assertTrue(gm.wait_window("^Quorvik$", 120), gm.run.output())
        gm.shot("8-next-start")
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())


if __name__ == "__main__":
    unittest.main()
