"""A number edited by real players, each program on a display of its own: the host shares the
hero's sheet, which opens on both players' desktops; alice, its owner, types a new Might with
xdotool and the host and bob see it. bob holds the sheet but does not own it: his typing into
the same field changes nothing on his screen, on alice's or on the host's, and the host saves
alice's value."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import read_text  # noqa: E402
from test_chat import host_on_own_display, player_on_own_display  # noqa: E402
from test_sheet_fields import BARE_PAPER, MIGHT_FIELD, type_text  # noqa: E402
from test_window_sharing import (DESK_SHEET_BUTTON, PAPER, SHARE_BUTTON, SHEET, click,  # noqa: E402
                                 click_until, near, pixel, screenshot)
from test_link_between_windows import NAME_FIELD, area  # noqa: E402

DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<charsheet>\r\n\t\t<hero>\r\n'
      '\t\t\t<holder name="alice" owner="true" />\r\n\t\t\t<holder name="bob" />\r\n'
      '\t\t\t<name type="string">Rowan</name>\r\n'
      '\t\t\t<might type="number">2</might>\r\n\t\t</hero>\r\n\t</charsheet>\r\n</root>\r\n')
MIGHT_BOX = (SHEET[0] + 100, SHEET[1] + 100, SHEET[0] + 132, SHEET[1] + 124)
# Each program says what its sheet's Might field shows whenever it changes.
REPORT = 'print("Might shows " .. getValue());'


def console(run):
    path = os.path.join(run.data, "console.log")
    return read_text(path) if os.path.exists(path) else ""


def shown(run):
    return [line[line.index("Might shows"):] for line in console(run).splitlines() if "Might shows" in line]


class NumberPlayers(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)
        with open(self.host.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
            f.write(DB)
        sheet = os.path.join(self.host.data, "rulesets", "Starter", "windows", "charsheet.xml")
        text = read_text(sheet)
        hook = "function onValueChanged()\n"
        self.assertIn(hook, text)
        with open(sheet, "w", encoding="latin-1") as f:
            f.write(text.replace(hook, hook + REPORT + "\n", 1))

    def player(self, name):
        return player_on_own_display(self, self.host, name)

    def sheet_open(self, run):
        return run.wait_for(lambda: near(pixel(screenshot(run), *BARE_PAPER), PAPER), 60)

    def edit_might(self, run, digit):
        click(run, *MIGHT_FIELD)
        type_text(run, digit)
        click(run, *BARE_PAPER)

    def test_an_owner_edits_a_number_everyone_sees_it_and_a_holder_cannot(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, 60), host.output())
        alice = self.player("alice")
        bob = self.player("bob")
        runs = (host, alice, bob)
        # The host opens the hero's sheet and shares it: it opens on both players' desktops.
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER),
                                                                          PAPER)))
        click(host, *SHARE_BUTTON)
        for run in (alice, bob):
            self.assertTrue(self.sheet_open(run), console(run))

        self.edit_might(alice, "4")
        for run in runs:
            self.assertTrue(run.wait_for(lambda: "Might shows 4" in shown(run), 60),
                            "%s\n%s" % (shown(run), console(run)))
        shots = [screenshot(run) for run in runs]
        # Every screen shows the same name and the same Might.
        for shot in shots[1:]:
            self.assertEqual(area(shot, NAME_FIELD), area(shots[0], NAME_FIELD))
            self.assertEqual(area(shot, MIGHT_BOX), area(shots[0], MIGHT_BOX))
        before = {run: area(shot, MIGHT_BOX) for run, shot in zip(runs, shots)}

        # bob may not write the sheet: his keys change nothing anywhere.
        self.edit_might(bob, "9")
        time.sleep(5)
        for name, run in zip(("host", "alice", "bob"), runs):
            self.assertNotIn("Might shows 9", shown(run))
            shot = screenshot(run)
            if os.environ.get("QV_KEEP_SCREENSHOT"):
                shutil.copy(shot, "%s.%s.png" % (os.environ["QV_KEEP_SCREENSHOT"], name))
            self.assertEqual(area(shot, MIGHT_BOX), before[run])
        for run in runs:
            self.assertNotIn("Script Error", console(run))

        for run in (bob, alice):
            self.assertEqual(run.terminate(), 0, run.output())
        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn('<might type="number">4</might>', saved)


if __name__ == "__main__":
    unittest.main()
