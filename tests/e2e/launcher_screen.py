"""The launcher ("Quorvik II", 700 x 520) of the real program, seen and driven through X: its
pages, and where their fields and buttons lie. A click waits until the launcher shows the page it
is meant for, drawn and still; a tab is clicked until its page shows. On a busy machine the
launcher maps its window some time before it draws it and takes input."""
import os
import subprocess
import time

from xgrab import grab

TITLE = "^Quorvik II$"
WIDTH, HEIGHT = 700, 520
TABS = {"host": 0, "join": 1, "local": 2}
START = (590, 495)
# The tabs' faces at this height: dark on the page shown, light on the others.
TAB_FACE_Y = 118
# The close cross in the upper right corner: white once the launcher has drawn.
CLOSE_CROSS = (682, 18)
# The fields of the pages (left, top, right, bottom): the user name and the host address (join
# page), the new campaign's name and its password (host page), and the field of the password box
# a join opens over the join page, where that page is dark.
USER = (20, 196, 330, 218)
ADDRESS = (20, 246, 330, 268)
NEW_CAMPAIGN = (360, 196, 680, 218)
CAMPAIGN_PASSWORD = (360, 388, 680, 410)
ASKED_PASSWORD = (216, 220, 484, 242)
PASSWORD_OK = (290, 284)
# An edit's frame: dark brown around the field that takes the keys.
FOCUS_FRAME = (42, 26, 14)


def rgb(rows, x, y):
    return rows[y][x * 3:x * 3 + 3]


def area(rows, box):
    return [row[box[0] * 3:box[2] * 3] for row in rows[box[1]:box[3]]]


def page_shown(rows):
    """The page a picture of the launcher shows ("host", "join" or "local", or "welcome" before a
    tab is chosen); None while it is not drawn yet."""
    if not rows or len(rows) < HEIGHT or max(rgb(rows, *CLOSE_CROSS)) < 150:
        return None
    dark = [page for page, n in TABS.items() if max(rgb(rows, 120 + n * 230, TAB_FACE_Y)) < 130]
    return dark[0] if len(dark) == 1 else "welcome" if not dark else None


def asks_password(rows):
    """Whether a picture of the launcher shows the password box over its page."""
    x, y = 300, (ASKED_PASSWORD[1] + ASKED_PASSWORD[3]) // 2
    return bool(rows) and len(rows) > y and sum(rgb(rows, x, y)) > 600


def focused(rows, field):
    """Whether the field takes the keys (its frame is the dark one)."""
    return all(abs(a - b) <= 8 for a, b in zip(rgb(rows, field[0], (field[1] + field[3]) // 2), FOCUS_FRAME))


def written(rows, field):
    """Whether the field shows text: dark pixels right of where its caret stands while it is empty,
    more than a caret's."""
    return sum(1 for y in range(field[1] + 3, field[3] - 3) for x in range(field[0] + 6, field[2] - 3)
               if sum(rgb(rows, x, y)) < 300) > 20


def launcher_window(env):
    """A look-up of the launcher window on the display of env: its id, or None."""
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], capture_output=True, text=True,
                             timeout=60, env=env)
        ids = out.stdout.split()
        return ids[-1] if ids else None
    return find


class LauncherScreen:
    """The launcher window that find() names (None once it is gone), on the display of env, once
    it shows what shown(rows) accepts (one of its pages)."""

    def __init__(self, find, env=None, seconds=300, shown=lambda rows: page_shown(rows) is not None):
        self.find = find
        self.env = env or os.environ
        assert self.wait(shown, seconds), "the launcher does not show"

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True, timeout=60,
                       env=self.env)

    def rows(self):
        """What the launcher shows now; None when it is not there."""
        window = self.find()
        if not window:
            return None
        picture = grab(window, self.env.get("DISPLAY"))  # None when gone since the look-up
        return picture[2] if picture else None

    def wait(self, seen, seconds=120):
        """Waits until the launcher shows a picture that seen(rows) accepts, the same in two pictures
        a moment apart (drawn and still); those rows, or None after the bound."""
        end = time.time() + seconds
        last = None
        while time.time() < end:
            rows = self.rows()
            if rows and rows == last and seen(rows):
                return rows
            last = rows
            time.sleep(0.3)
        return None

    def tab(self, page, seconds=120):
        """Shows the page: its tab is clicked until the page shows (a click the launcher was not yet
        taking is lost)."""
        for _ in range(3):
            if self.wait(lambda rows: page_shown(rows) is not None, seconds) is None:
                break
            self.press(120 + TABS[page] * 230, 133)
            if self.wait(lambda rows: page_shown(rows) == page, seconds / 3):
                return
        raise AssertionError("the launcher does not show its %s page" % page)

    def click(self, x, y, seen=lambda rows: True, seconds=120):
        """Clicks the point once the launcher shows, drawn and still, a picture that seen accepts."""
        assert self.wait(seen, seconds) is not None, "the launcher does not show what is clicked at %d,%d" % (x, y)
        self.press(x, y)

    def toggle(self, x, y, seconds=120):
        """Clicks a box or a row at the point, once, and waits until what lies around it changes
        (the click was taken)."""
        box = (x - 8, y - 8, x + 9, y + 9)
        before = self.wait(lambda rows: True, seconds)
        assert before is not None, "the launcher does not show what is clicked at %d,%d" % (x, y)
        self.press(x, y)
        assert self.wait(lambda rows: area(rows, box) != area(before, box), seconds) is not None, \
            "the launcher did not take the click at %d,%d" % (x, y)

    def press(self, x, y, gone_ok=False):
        """Clicks the point; with gone_ok, a launcher that has gone (it went on by itself) before
        or during the click is no error."""
        window = self.find()
        if gone_ok and not window:
            return
        assert window, "no launcher to click at %d,%d" % (x, y)
        # Earlier programs' windows may lie over this one: no window manager here.
        try:
            self.xdo("windowraise", window, "mousemove", "--window", window, x, y, "sleep", "0.2",
                     "click", "--window", window, 1)
        except subprocess.CalledProcessError:
            if not (gone_ok and self.find() != window):
                raise

    def fill(self, field, text, seconds=120):
        """Types the text into the empty field: its keys go once the field takes them (a click the
        launcher was not yet taking is lost: the keys would go to the field before)."""
        middle = ((field[0] + field[2]) // 2, (field[1] + field[3]) // 2)
        for _ in range(3):
            self.click(*middle)
            if self.wait(lambda rows: focused(rows, field), seconds / 3):
                break
        else:
            raise AssertionError("the launcher's field at %s does not take the keys" % (field,))
        self.xdo("type", "--window", self.find(), "--delay", 30, text)
        assert self.wait(lambda rows: written(rows, field), seconds), "no text in the launcher's field at %s" % (field,)

    def key(self, name):
        self.xdo("key", "--window", self.find(), name)


def start_local_mode(run, seconds):
    """Starts the run's program in local mode on "Starter", the first ruleset, from its launcher."""
    launcher = LauncherScreen(launcher_window(run.env), run.env, seconds)
    launcher.tab("local")
    launcher.click(175, 205)  # "Starter"
    launcher.click(*START, lambda rows: page_shown(rows) == "local")
