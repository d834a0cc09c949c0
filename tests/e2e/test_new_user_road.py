"""A new user's road through the launcher, driven with xdotool: the first Quorvik (no switch)
creates a campaign on "Starter" with an extension and hosts it with a password, then hosts it
again with the extension kept; a second joins it by "host:port", types a wrong password, waits
longer than the login's limit in the password dialog and still joins, then opens the campaign
it downloaded in local mode; a third opens local mode on "Starter". Screenshots of each page go
to QV_SCREENSHOT_DIR when it is set."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorvik_run import (BINARY_DIR, LAUNCHER_TITLE, STARTUP, QuorvikRun, console, own_display,  # noqa: E402
                         read_text, screenshot)
from xgrab import grab, write_png  # noqa: E402

SHOTS = os.environ.get("QV_SCREENSHOT_DIR")
TABS = {"host": 0, "join": 1, "local": 2}
LOGIN_WAIT_MS = 15000


def windows(name="."):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True,
                         timeout=60)
    return out.stdout.split()


def window(run, name):
    # The windows made since the user started (the program's windows carry no process id here).
    ids = [w for w in windows(name) if w not in run.known]
    return ids[0] if ids else None


def launch(run, *args):
    run.known = set(windows())
    run.launch(*args)


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=60)
    time.sleep(0.4)  # paces the clicks and keys


class Launcher:
    def __init__(self, run):
        self.run = run
        assert run.wait_for(lambda: window(run, LAUNCHER_TITLE), STARTUP), "no launcher:\n" + run.output()
        self.id = window(run, LAUNCHER_TITLE)
        # Mapped is not yet drawn: its close button in the upper right corner shows when it is.
        assert self.wait_until(lambda rows: max(rgb(rows, 682, 18)) > 150, STARTUP), "the launcher stays blank"
        time.sleep(1)

    def click(self, x, y):
        # The earlier users' main windows may lie over this one: no window manager here.
        xdo("windowraise", self.id)
        xdo("mousemove", "--window", self.id, x, y)
        xdo("click", "--window", self.id, 1)

    def type(self, x, y, text):
        self.click(x, y)
        xdo("type", "--window", self.id, "--delay", 30, text)

    def tab(self, page):
        self.click(120 + TABS[page] * 230, 133)

    def shot(self, name):
        xdo("windowraise", self.id)
        time.sleep(0.5)
        width, height, rows = grab(self.id)
        if SHOTS:
            write_png(os.path.join(SHOTS, name + ".png"), width, height, rows)
        return rows

    def wait_until(self, seen, seconds):
        """Waits until seen(rows) holds for what the launcher shows; True when it did."""
        return self.run.wait_for(lambda: seen(grab(self.id)[2]), seconds)


def rgb(rows, x, y):
    return rows[y][x * 3:x * 3 + 3]


def password_dialog_open(rows):
    # The dialog's edit lies where the join page shows only its dark background.
    return min(rgb(rows, 300, 231)) > 200


def wrong_password_notice(rows):
    # The dialog's notice is written in amber below the edit.
    for y in range(250, 264):
        for x in range(216, 484):
            r, g, b = rgb(rows, x, y)
            if r > 220 and 170 < g < 230 and b < 150:
                return True
    return False


def loaded_extensions(run, campaign):
    path = os.path.join(run.data, "campaigns", campaign, "extensionstate.xml")
    return read_text(path) if os.path.exists(path) else ""


def position(window_id):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id], capture_output=True, text=True,
                         timeout=60)
    values = dict(line.split("=", 1) for line in out.stdout.split())
    return values.get("X"), values.get("Y")


def moved_aside(run):
    """Moves the program's main window out of the next user's way (no window manager stacks
    them here); True once it lies there."""
    main = window(run, "^Quorvik$")
    if not main:
        return False
    subprocess.run(["xdotool", "windowmove", main, "1200", "900"], capture_output=True, timeout=60)
    return position(main) == ("1200", "900")


def main_window(run):
    return run.wait_for(lambda: window(run, "^Quorvik$"), STARTUP) and run.wait_for(lambda: moved_aside(run), STARTUP)


def host_page(launcher, *, create):
    launcher.tab("host")
    if create:
        launcher.type(175, 207, "Gamemaster")
        launcher.type(520, 207, "Road")
        launcher.click(420, 255)  # "Starter", the only ruleset
        launcher.click(440, 335)  # Create
        launcher.click(30, 380)  # the box of "Lanterns", the only extension
    launcher.click(370, 373)  # Use password: the keyboard goes to the password
    xdo("type", "--window", launcher.id, "--delay", 30, "secret")


def install_extension(run):
    folder = os.path.join(run.data, "extensions", "Lanterns")
    os.makedirs(folder)
    with open(os.path.join(folder, "extension.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\n<root version="2.2">\n<properties>'
                "<name>Lanterns</name><version>1.3</version><author>Road tester</author>"
                "<description>Light for the road</description><ruleset><name>Starter</name></ruleset>"
                "</properties>\n<base />\n</root>\n")


class _Cleanups:
    """Stands in for a test case where a helper wants one: the clean-ups run at the end."""

    def __init__(self):
        self.steps = []

    def addCleanup(self, step):
        self.steps.append(step)


def main():
    runs = []
    # The road's three programs, its xdotool and its screen grabs all use a display of their own,
    # as the other tests with several programs do.
    cleanups = _Cleanups()
    os.environ["DISPLAY"] = own_display(cleanups)
    try:
        host = QuorvikRun(BINARY_DIR)
        runs.append(host)
        install_extension(host)
        # The launcher hosts on the port of the command line: one no other test uses.
        launch(host, "-p%d" % host.port)
        launcher = Launcher(host)
        launcher.shot("1-launcher")
        host_page(launcher, create=True)
        launcher.shot("2-host-page")
        launcher.click(590, 495)  # Start
        assert main_window(host), "the host did not start:\n" + host.output()
        assert os.path.exists(os.path.join(host.data, "campaigns", "Road", "campaign.xml"))
        # The campaign's extensions are written when the host closes.
        assert host.terminate() == 0, "the host did not end well:\n" + host.output()
        assert 'name="Lanterns"' in loaded_extensions(host, "Road"), loaded_extensions(host, "Road")

        # Hosted again, the campaign shows its extension ticked and keeps it (checked when
        # this host closes, at the end).
        launch(host, "-p%d" % host.port)
        launcher = Launcher(host)
        host_page(launcher, create=False)
        launcher.shot("3-host-page-again")
        launcher.click(590, 495)  # Start
        assert main_window(host), "the host did not start again:\n" + host.output()

        player = QuorvikRun(BINARY_DIR)
        # The login's wait for a silent host, shortened so the road can outlast it in the dialog.
        player.env["QV_LOGIN_WAIT_MS"] = str(LOGIN_WAIT_MS)
        runs.append(player)
        launch(player)
        launcher = Launcher(player)
        launcher.tab("join")
        launcher.type(175, 207, "Mira")
        launcher.type(175, 257, "127.0.0.1:%d" % host.port)
        launcher.shot("4-join-page")
        xdo("key", "--window", launcher.id, "Return")  # Enter in the address joins
        # The host asks for the password: the launcher's password dialog answers it.
        assert launcher.wait_until(password_dialog_open, 120), "no password dialog:\n" + player.output()
        launcher.shot("5-password-dialog")
        launcher.type(350, 231, "wrong")
        xdo("key", "--window", launcher.id, "Return")
        assert launcher.wait_until(wrong_password_notice, 120), "a wrong password passes silently"
        launcher.shot("6-wrong-password")
        # Longer in the dialog than the login waits for a silent host.
        time.sleep(LOGIN_WAIT_MS / 1000 + 5)
        launcher.type(350, 231, "secret")
        launcher.click(290, 284)  # OK
        assert main_window(player), "the player did not join:\n" + player.output()
        assert player.process.poll() is None
        assert host.wait_for(lambda: "'Mira' connected" in console(host), 120), console(host)
        # The password travelled only in the login: neither user's settings hold it.
        for run in (host, player):
            for parent, _, names in os.walk(os.path.join(run.root, "config")):
                for name in names:
                    with open(os.path.join(parent, name), "rb") as f:
                        assert b"secret" not in f.read(), name

        assert player.terminate() == 0, "the player did not end well:\n" + player.output()
        assert host.terminate() == 0, "the host did not end well:\n" + host.output()
        assert 'name="Lanterns"' in loaded_extensions(host, "Road"), \
            "hosting again lost the extension: " + loaded_extensions(host, "Road")

        # The campaign the player downloaded opens in local mode, without the host.
        sessions = os.listdir(os.path.join(player.data, "cache"))
        assert len(sessions) == 1, sessions
        launch(player)
        launcher = Launcher(player)
        launcher.tab("local")
        rows = sorted(["Starter"] + sessions)
        launcher.click(175, 205 + 17 * rows.index(sessions[0]))
        launcher.shot("7-local-page-cached")
        launcher.click(590, 495)  # Start
        assert main_window(player), "the cached session did not open:\n" + player.output()
        # Its ruleset's script says it is ready a second time: once joined, once alone.
        assert player.wait_for(lambda: player.output().count("Starter ruleset ready") == 2, STARTUP), player.output()
        assert "Could not load ruleset root file" not in player.output()
        desktop = screenshot(player)
        if SHOTS:
            shutil.copy(desktop, os.path.join(SHOTS, "8-local-cached-desktop.png"))

        local = QuorvikRun(BINARY_DIR)
        runs.append(local)
        launch(local)
        launcher = Launcher(local)
        launcher.tab("local")
        launcher.click(175, 205)  # "Starter"
        launcher.shot("9-local-page")
        launcher.click(590, 495)  # Start
        assert main_window(local), "local mode did not start:\n" + local.output()
    finally:
        for run in runs:
            run.terminate()
            run.close()
        for step in reversed(cleanups.steps):
            step()


if __name__ == "__main__":
    main()
    print("ok")
