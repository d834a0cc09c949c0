"""A new user's road through the launcher, driven with xdotool: the first Quorvik (no switch)
creates a campaign on "Starter" and hosts it with a password, a second joins it by address
and answers the password dialog, a third opens local mode. Screenshots of each page go to
QV_SCREENSHOT_DIR when it is set."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorvik_run import (BINARY_DIR, LAUNCHER_PASSWORD_FIELD, LAUNCHER_TITLE, STARTUP, QuorvikRun,  # noqa: E402
                         console, launcher_asks_password)
from xgrab import grab, write_png  # noqa: E402

SHOTS = os.environ.get("QV_SCREENSHOT_DIR")
TABS = {"host": 0, "join": 1, "local": 2}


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

    def grab(self):
        xdo("windowraise", self.id)
        return grab(self.id)

    def shot(self, name):
        width, height, rows = self.grab()
        if SHOTS:
            write_png(os.path.join(SHOTS, name + ".png"), width, height, rows)
        return rows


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
    return run.wait_for(lambda: window(run, "^Quorvik$"), STARTUP) and run.wait_for(lambda: moved_aside(run), 120)


def main():
    runs = []
    try:
        host = QuorvikRun(BINARY_DIR)
        runs.append(host)
        # The launcher hosts and joins on the port of the command line: one no other test uses.
        launch(host, "-p%d" % host.port)
        launcher = Launcher(host)
        launcher.shot("1-launcher")
        launcher.tab("host")
        launcher.type(175, 207, "Gamemaster")
        launcher.type(520, 207, "Road")
        launcher.click(420, 255)  # "Starter", the only ruleset
        launcher.click(440, 335)  # Create
        launcher.click(370, 373)  # Use password
        launcher.type(520, 399, "secret")
        launcher.shot("2-host-page")
        launcher.click(590, 495)  # Start
        assert main_window(host), "the host did not start:\n" + host.output()
        assert os.path.exists(os.path.join(host.data, "campaigns", "Road", "campaign.xml"))

        player = QuorvikRun(BINARY_DIR)
        runs.append(player)
        launch(player, "-p%d" % host.port)
        launcher = Launcher(player)
        launcher.tab("join")
        launcher.type(175, 207, "Mira")
        launcher.type(175, 257, "127.0.0.1")
        launcher.shot("3-join-page")
        launcher.click(590, 495)  # Start
        # The host asks for the password: the launcher's password dialog answers it.
        assert player.wait_for(lambda: launcher_asks_password(launcher.grab()[2]), 120), player.output()
        launcher.shot("4-password-dialog")
        launcher.type(*LAUNCHER_PASSWORD_FIELD, "secret")
        launcher.click(290, 284)  # OK
        assert main_window(player), "the player did not join:\n" + player.output()
        assert player.process.poll() is None
        assert host.wait_for(lambda: "'Mira' connected" in console(host), 60), console(host)
        # The password travelled only in the login: neither user's settings hold it.
        for run in (host, player):
            for parent, _, names in os.walk(os.path.join(run.root, "config")):
                for name in names:
                    with open(os.path.join(parent, name), "rb") as f:
                        assert b"secret" not in f.read(), name

        local = QuorvikRun(BINARY_DIR)
        runs.append(local)
        launch(local)
        launcher = Launcher(local)
        launcher.tab("local")
        launcher.click(175, 205)  # "Starter"
        launcher.shot("5-local-page")
        launcher.click(590, 495)  # Start
        assert main_window(local), "local mode did not start:\n" + local.output()
    finally:
        for run in runs:
            run.terminate()
            run.close()


if __name__ == "__main__":
    main()
    print("ok")
