"""Quorvik as a real host on 127.0.0.1 with a player written from the frame layout: the host
opens the "Starter" character sheet from its desk and shares it, the player gets the sheet's
record and WINCR and reports it open (WINVQ), and the host's sheet hears its viewer; the host
closes it for everyone (WINDQ). Then the same with a real player process that downloads the
ruleset at login: the sheet opens and closes on its desktop, and on the honest road the player
opens and closes the shared sheet, the notes and the map again and again and is never sent away.
Real clicks, and screenshots that the test reads back."""
import os
import shutil
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (BINARY_DIR, STARTUP, QuorvikRun, console, keep_screenshot, read_png,  # noqa: E402
                         read_text, screenshot, screenshot_when, xdotool_on_window)
from starter_screen import (BARE_PAPER, DESK_NOTES_BUTTON, DESK_SHEET_BUTTON, MAP_LINK,  # noqa: E402
                            MAP_SHARE, MAP_WINDOW, NOTES, NOTES_SHARE, PAPER, RIVER, SHEET_CLOSE, SHEET_SHARE,
                            click_until, near, on_map, open_maps_list, pixel, put_sample_map)

# The notes board's close button, and bare frame left of its page.
NOTES_CLOSE = (NOTES[2] - 24 + 8, NOTES[1] + 6 + 8)
NOTES_FRAME = (NOTES[0] + 14, NOTES[1] + 236)
MAP_CLOSE = (MAP_WINDOW[2] - 24 + 8, MAP_WINDOW[1] + 6 + 8)
# The maps list (280 wide, at 40, 90): its close button, and a point of it left of where the
# sheet stands on a smaller desktop.
MAPS_CLOSE = (40 + 280 - 24 + 8, 90 + 6 + 8)
MAPS_LIST = (120, 200)
# A point of the river on the sample map.
MAP_RIVER = on_map(470, 380)
# Times the player opens and closes a shared window on the honest road (the three in turn).
HONEST_ROUNDS = 50
from wire_peer import Peer  # noqa: E402


# The host's character sheet tells the console who views it and when it closes: the tests read
# the sheet's events there.
SHEET_EARS = """function onClose()
				print("The sheet closes");
			end
			function onInit()
				self.onViewersChanged = function()
					local viewers = getViewers();
					print("Viewers of the sheet: " .. (#viewers > 0 and table.concat(viewers, ", ") or "(none)"));
				end"""


def listen_to_the_sheet(run):
    sheet = os.path.join(run.data, "rulesets", "Starter", "windows", "charsheet.xml")
    text = read_text(sheet)
    with open(sheet, "w", encoding="latin-1") as f:
        f.write(text.replace("function onInit()", SHEET_EARS, 1))


class WindowSharing(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)
        listen_to_the_sheet(self.host)

    def test_the_host_shares_the_character_sheet_with_a_player_and_closes_it(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        peer = Peer(host.port, "anna")
        self.addCleanup(peer.close)
        self.assertIsNotNone(peer.next_frame(b"CONNR"))

        inside = BARE_PAPER
        # The host opens the sheet from its desk and shares it with a click on its share button.
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *inside), PAPER)))
        record = click_until(host, SHEET_SHARE, lambda: peer.next_frame(b"DATAR", 10))

        # The player gets the record, then the window in the host's size.
        self.assertIsNotNone(record, console(host))
        self.assertTrue(record.startswith(b"charsheet.hero\0"), record[:40])
        wincr = peer.next_frame(b"WINCR")
        self.assertEqual(wincr, b"charsheet\0charsheet.hero\0" + struct.pack("<ii", 360, 540))

        # It reports the window open: the host's sheet names its viewer.
        peer.send(b"WINVQ", b"charsheet:charsheet.hero\0" + struct.pack("<i", 1))
        self.assertTrue(host.wait_for(lambda: "Viewers of the sheet: anna" in console(host), 60), console(host))
        # A player cannot share a window of a class it has no control of: nothing opens.
        peer.send(b"WINBQ", b"notes\0notes.board\0" + struct.pack("<ii", 420, 340))

        # The host closes it for everyone.
        windq = click_until(host, SHEET_CLOSE, lambda: peer.next_frame(b"WINDQ", 10))
        self.assertEqual(windq, b"charsheet\0charsheet.hero\0")
        self.assertTrue(host.wait_for(lambda: "The sheet closes" in console(host), 60), console(host))
        self.assertTrue(screenshot_when(host, lambda shot: not near(pixel(shot, *inside), PAPER)))
        self.assertNotIn("Script Error", console(host))

        peer.close()
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_real_player_sees_the_shared_sheet_open_and_close(self):
        host = self.host
        player = QuorvikRun(BINARY_DIR, campaign="Unused")
        self.addCleanup(player.close)
        # The player has no ruleset of its own: it downloads the host's at login.
        shutil.rmtree(os.path.join(player.data, "rulesets", "Starter"))
        put_sample_map(host)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        player.launch("-c127.0.0.1", "-uanna", "-p%d" % host.port, "-l1")
        self.assertTrue(player.wait_for(player.running_ui, STARTUP), player.output())

        inside = BARE_PAPER
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *inside), PAPER)))
        self.assertTrue(click_until(host, SHEET_SHARE, lambda: "Viewers of the sheet: anna" in console(host)),
                        console(host) + console(player))
        self.assertTrue(screenshot_when(player, lambda shot: near(pixel(shot, *inside), PAPER)))

        # The host closes it for everyone: it goes from the player's desktop too.
        self.assertTrue(click_until(host, SHEET_CLOSE, lambda: "The sheet closes" in console(host)))
        self.assertTrue(screenshot_when(player, lambda shot: not near(pixel(shot, *inside), PAPER)))

        self.assertNotIn("Script Error", console(player))

        self.honest_road(host, player)
        # Last: it shrinks the player's window.
        self.smaller_desktop(host, player)
        self.assertEqual(player.terminate(), 0, player.output())
        self.assertEqual(host.terminate(), 0, host.output())

    def honest_road(self, host, player):
        """The game master shares the sheet, the notes and the map; the player closes each and opens
        it again, the sheet as the game master shares it anew, the notes from its desk, the map from
        its maps list, with real clicks. Its program sends nothing the host refuses: it is never sent
        away, and the host logs no refusal of it."""
        def paper(point):
            return lambda shot: near(pixel(shot, *point), PAPER)

        def gone(point):
            return lambda shot: not near(pixel(shot, *point), PAPER)

        def river(shot):
            return near(pixel(shot, *MAP_RIVER), RIVER, 40)

        # The game master shares the notes and the map once, and closes them for everyone; its
        # sheet stays open for sharing anew.
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: paper(BARE_PAPER)(screenshot(host))))
        self.assertTrue(click_until(host, DESK_NOTES_BUTTON, lambda: paper(NOTES_FRAME)(screenshot(host))))
        self.assertTrue(click_until(host, NOTES_SHARE, lambda: paper(NOTES_FRAME)(screenshot(player))))
        self.assertTrue(click_until(host, NOTES_CLOSE, lambda: gone(NOTES_FRAME)(screenshot(player))))
        self.assertTrue(open_maps_list(host))
        self.assertTrue(click_until(host, MAP_LINK, lambda: river(screenshot(host))))
        self.assertTrue(click_until(host, MAP_SHARE, lambda: river(screenshot(player))))
        self.assertTrue(click_until(host, MAP_CLOSE, lambda: not river(screenshot(player))))
        # The player's maps list stays open beside the windows.
        self.assertTrue(open_maps_list(player))

        # Each window in turn: who opens it on the player's desktop and where, what shows it open,
        # where the player closes it and what shows it closed.
        windows = [
            ("sheet", host, SHEET_SHARE, paper(BARE_PAPER), SHEET_CLOSE, gone(BARE_PAPER)),
            ("notes", player, DESK_NOTES_BUTTON, paper(NOTES_FRAME), NOTES_CLOSE, gone(NOTES_FRAME)),
            ("map", player, MAP_LINK, river, MAP_CLOSE, lambda shot: not river(shot)),
        ]
        for turn in range(HONEST_ROUNDS):
            name, opener, open_at, shown, close_at, closed = windows[turn % len(windows)]
            self.assertIsNone(player.process.poll(), "turn %d: the player has ended\n%s" % (turn, console(host)))
            self.assertTrue(click_until(opener, open_at, lambda: shown(screenshot(player))),
                            "turn %d: the %s did not open\n%s" % (turn, name, console(host)))
            self.assertTrue(click_until(player, close_at, lambda: closed(screenshot(player))),
                            "turn %d: the %s did not close\n%s" % (turn, name, console(host)))
        # The player closes its maps list: its desktop is bare again.
        self.assertTrue(click_until(player, MAPS_CLOSE, lambda: not near(pixel(screenshot(player), *MAPS_LIST), PAPER)))
        self.assertIsNone(player.process.poll(), player.output())
        refusals = [line for line in console(host).splitlines()
                    if "'anna'" in line and ("Refused" in line or "refused" in line or "disconnected" in line)]
        self.assertEqual(refusals, [])
        self.assertNotIn("connection to the host was lost", console(player))
        self.assertNotIn("Script Error", console(player) + console(host))

    def smaller_desktop(self, host, player):
        """On a desktop lower than the host's sheet (360 x 540) the shared sheet comes held to it,
        as one opened there: centred, at its top, no higher than the class allows (480), its
        close button in reach; the player closes it."""
        inside = BARE_PAPER
        xdotool_on_window(player, "windowsize", "{window}", "640", "400")
        self.assertTrue(screenshot_when(player, lambda shot: read_png(shot)[0] == 640), "the desktop did not shrink")
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *inside), PAPER)))
        seen = console(host).count("Viewers of the sheet: anna")
        self.assertTrue(click_until(host, SHEET_SHARE,
                                    lambda: console(host).count("Viewers of the sheet: anna") > seen), console(host))
        sheet_left = (640 - 360) // 2
        small_close = (sheet_left + 360 - 24 + 8, 6 + 8)
        shown = screenshot_when(player, lambda shot: near(pixel(shot, sheet_left + 60, 200), PAPER) and
                                not near(pixel(shot, sheet_left - 20, 200), PAPER))
        self.assertTrue(shown, "the shared sheet does not fit the smaller desktop")
        keep_screenshot(shown, "window-sharing-small-desktop")
        gone = console(host).count("Viewers of the sheet: (none)")
        self.assertTrue(click_until(player, small_close,
                                    lambda: console(host).count("Viewers of the sheet: (none)") > gone), console(host))
        self.assertTrue(screenshot_when(player, lambda shot: not near(pixel(shot, sheet_left + 60, 200), PAPER)))


if __name__ == "__main__":
    unittest.main()
