"""A number edited by real players, each program on a display of its own: the host shares the
hero's sheet, which opens on both players' desktops; alice, its owner, types a new Might with
xdotool and the host and bob see it. bob holds the sheet but does not own it: his typing into
the same field changes nothing on his screen, on alice's or on the host's, and the host saves
alice's value."""
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (STARTUP, chat_log, console, host_on_own_display, player_on_own_display,  # noqa: E402
                         read_text, screenshot, screenshot_when)
from starter_screen import (BARE_PAPER, CHAT_ENTRY, CHAT_LIST, DESK_SHEET_BUTTON, MIGHT_BOX, MIGHT_FIELD,  # noqa: E402
                            NAME_BOX, PAPER, SHEET_SHARE, area, click, click_until, near, pixel, say, type_text)

DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<charsheet>\r\n\t\t<hero>\r\n'
      '\t\t\t<holder name="alice" owner="true" />\r\n\t\t\t<holder name="bob" />\r\n'
      '\t\t\t<name type="string">Rowan</name>\r\n'
      '\t\t\t<might type="number">2</might>\r\n\t\t</hero>\r\n\t</charsheet>\r\n</root>\r\n')
# Each program says what its sheet's Might field shows whenever it changes.
REPORT = 'print("Might shows " .. getValue());'


def shown(run):
    return [line[line.index("Might shows"):] for line in console(run).splitlines() if "Might shows" in line]


class NumberPlayers(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)
        self.host.write_database(DB)
        sheet = os.path.join(self.host.data, "rulesets", "Starter", "windows", "charsheet.xml")
        text = read_text(sheet)
        hook = "function onValueChanged()\n"
        self.assertIn(hook, text)
        with open(sheet, "w", encoding="latin-1") as f:
            f.write(text.replace(hook, hook + REPORT + "\n", 1))

    def player(self, name):
        return player_on_own_display(self, self.host, name)

    def sheet_open(self, run):
        return screenshot_when(run, lambda shot: near(pixel(shot, *BARE_PAPER), PAPER))

    def edit_might(self, run, digit):
        click(run, *MIGHT_FIELD)
        type_text(run, digit)
        click(run, *BARE_PAPER)

    def test_an_owner_edits_a_number_everyone_sees_it_and_a_holder_cannot(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        alice = self.player("alice")
        bob = self.player("bob")
        runs = (host, alice, bob)
        # The host opens the hero's sheet and shares it: it opens on both players' desktops.
        opened = click_until(host, DESK_SHEET_BUTTON, lambda: self.sheet_open(host))
        self.assertTrue(opened)
        click(host, *SHEET_SHARE)
        shown_first = {host: area(opened, MIGHT_BOX)}
        for run in (alice, bob):
            shot = self.sheet_open(run)
            self.assertTrue(shot, console(run))
            shown_first[run] = area(shot, MIGHT_BOX)

        self.edit_might(alice, "4")
        for run in runs:
            self.assertTrue(run.wait_for(lambda: "Might shows 4" in shown(run), 120),
                            "%s\n%s" % (shown(run), console(run)))
        # Every screen shows the same name and the same Might.
        shot = screenshot_when(host, lambda shot: area(shot, MIGHT_BOX) != shown_first[host])
        self.assertTrue(shot, "the host's Might did not change")
        name, might = area(shot, NAME_BOX), area(shot, MIGHT_BOX)
        for run in (alice, bob):
            self.assertTrue(screenshot_when(run, lambda shot: (area(shot, NAME_BOX), area(shot, MIGHT_BOX)) ==
                                            (name, might)), run.root)

        # bob may not write the sheet: his keys change nothing anywhere. A line he says after
        # them reaches the host after anything his keys sent, and alice after anything the host
        # passed on.
        self.edit_might(bob, "9")
        chat = area(screenshot(alice), CHAT_LIST)
        click(bob, *CHAT_ENTRY)
        say(bob, "all done")
        self.assertTrue(host.wait_for(lambda: b"all done" in chat_log(host), 120), chat_log(host))
        self.assertTrue(screenshot_when(alice, lambda shot: area(shot, CHAT_LIST) != chat), "alice did not hear bob")
        for name, run in zip(("host", "alice", "bob"), runs):
            self.assertNotIn("Might shows 9", shown(run))
            shot = screenshot(run)
            if os.environ.get("QV_KEEP_SCREENSHOT"):
                shutil.copy(shot, "%s.%s.png" % (os.environ["QV_KEEP_SCREENSHOT"], name))
            self.assertEqual(area(shot, MIGHT_BOX), might, name)
        for run in runs:
            self.assertNotIn("Script Error", console(run))

        for run in (bob, alice):
            self.assertEqual(run.terminate(), 0, run.output())
        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        # The record is the game master's, counted to alice for what her change added to it.
        self.assertRegex(saved, r'<might type="number" heldby="alice"[^>]*>4</might>')


if __name__ == "__main__":
    unittest.main()
