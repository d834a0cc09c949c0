"""When the real host keeps its own copy against a real player's honest change, the player is
told, shown the host's value and kept: a ruleset script on the player's program that writes a
record the game master only lets it see sends the change, and the copy comes back with one
console line; a script that pushes the player to its allowance, then renames the sheet the
game master gave it fifty times, reads in the chat what was not taken and why, sees the host's
name again and stays. A flood of such changes past the pace of an honest program is still sent
away. Holders of the game master's lore who race the host on it hold the host's text again after
every race, whether they play the player's own program (the host's announcement puts its text
back) or one written to the protocol's letter (the host sends it its text)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import frame, joined, texts  # noqa: E402
from lore_racers import LoreHolder, install_share_script, lore_element  # noqa: E402
from quorvik_run import (STARTUP, console, host_on_own_display, keep_screenshot,  # noqa: E402
                         player_on_own_display, read_text, screenshot)

# What lore wrote in earlier sessions holds all but a few megabytes of its allowance (32 MiB):
# the notes its script writes fill the rest.
EARLIER = 28 << 20
DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<charsheet>\r\n\t\t<given>\r\n\t\t\t<holder name="lore" owner="true" />\r\n'
      '\t\t\t<earlier type="string" heldby="lore">' + "e" * EARLIER + '</earlier>\r\n'
      '\t\t\t<name type="string">Lore</name>\r\n\t\t</given>\r\n\t</charsheet>\r\n'
      '\t<shared>\r\n\t\t<motto type="string">Steady</motto>\r\n\t</shared>\r\n</root>\r\n')
# What the chat's lines make each program do: the host lets a player see the motto; lore's
# program writes what the line asks for and says in its console what it reads and hears.
SCRIPT = """
					function onReceiveMessage(messagedata)
						local text = tostring(messagedata.text);
						if User.isHost() then
							if text == "let lore see the motto" then DB.findNode("shared").addHolder("lore"); end
							if text == "let mallory see the motto" then DB.findNode("shared").addHolder("mallory"); end
							return;
						end
						if text == "scribble on the motto" then
							local motto = DB.findNode("shared.motto");
							for i = 1, 50 do motto.setValue("Scribbled by lore " .. i); end
							print("scribbled: " .. tostring(motto.getValue()));
						elseif string.sub(text, 1, 5) == "fill " then
							local from, to = string.match(text, "fill (%d+) (%d+)");
							for i = tonumber(from), tonumber(to) do
								DB.createNode("charsheet.given.note" .. i, "string").setValue(string.rep("n", 7000));
							end
							print("filled " .. to);
						elseif text == "top up" then
							-- New notes of halving sizes, then notes longer by halving steps: the host
							-- takes each that still fits, and lore holds all it may.
							local size = 4096;
							while size >= 1 do
								DB.createNode("charsheet.given.small" .. size, "string").setValue(string.rep("s", size));
								size = math.floor(size / 2);
							end
							local step, n = 512, 1;
							while step >= 1 do
								DB.findNode("charsheet.given.note" .. n).setValue(string.rep("n", 7000 + step));
								step, n = math.floor(step / 2), n + 1;
							end
							print("topped up");
						elseif text == "rename the sheet" then
							local name = DB.findNode("charsheet.given.name");
							for i = 1, 50 do name.setValue("Lore the Bold of the Mill"); end
							print("renamed: " .. tostring(name.getValue()));
						elseif text == "read back" then
							local motto, name = DB.findNode("shared.motto"), DB.findNode("charsheet.given.name");
							print("read back: " .. tostring(motto and motto.getValue()) .. " / " .. tostring(name and name.getValue()));
						else
							print("heard: " .. text);
						end
					end

					function onInit()"""


class HostKeepsItsCopy(unittest.TestCase):
    def read_back(self, bob, lore, expected):
        """Asks lore's program what it holds until it reads the expected; True once it does."""
        line = "read back: " + expected
        for _ in range(60):
            before = console(lore).count(line)
            self.assertIsNotNone(bob.chat("read back"), "bob is answered")
            if lore.wait_for(lambda: console(lore).count(line) > before, 5):
                return True
        return False

    def test_a_players_scripts_meet_the_hosts_copy_are_told_and_stay(self):
        host = host_on_own_display(self)
        host.write_database(DB)
        chat = os.path.join(host.data, "rulesets", "Starter", "windows", "chat.xml")
        text = read_text(chat)
        with open(chat, "w", encoding="latin-1") as f:
            f.write(text.replace("function onInit()", SCRIPT.strip("\n").lstrip(), 1))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        lore = player_on_own_display(self, host, "lore")
        bob = joined(self, host.port, "bob")

        # A script writes the motto the game master lets lore see but does not give it: the
        # change goes to the host, the copy comes back, and lore's console says why once.
        bob.chat("let lore see the motto")
        self.assertTrue(self.read_back(bob, lore, "Steady / Lore"), console(lore))
        bob.chat("scribble on the motto")
        self.assertTrue(lore.wait_for(lambda: "scribbled: Scribbled by lore 50" in console(lore), 60), console(lore))
        self.assertTrue(self.read_back(bob, lore, "Steady / Lore"), console(lore))
        kept = 'The host keeps its own value of "shared.motto": the record is not this player\'s own'
        self.assertEqual(console(lore).count(kept), 1, console(lore))

        # A script fills the given sheet past lore's allowance (a few hundred notes at a time) and
        # renames the sheet fifty times: the host keeps "Lore", lore reads why in its chat and
        # shows "Lore" again.
        for last in range(200, 1201, 200):
            bob.chat("fill %d %d" % (last - 199, last))
            self.assertTrue(lore.wait_for(lambda: "filled %d" % last in console(lore), 120), console(lore))
            self.assertTrue(self.read_back(bob, lore, "Steady / Lore"), console(lore))
        bob.chat("top up")
        self.assertTrue(lore.wait_for(lambda: "topped up" in console(lore), 120), console(lore))
        bob.chat("rename the sheet")
        self.assertTrue(lore.wait_for(lambda: "renamed: Lore the Bold of the Mill" in console(lore), 60))
        told = 'heard: The host did not take your change of "charsheet.given.name": '
        self.assertTrue(lore.wait_for(lambda: told in console(lore), 60), console(lore))
        self.assertTrue(self.read_back(bob, lore, "Steady / Lore"), console(lore))
        # Fifty refusals and more, a few lines.
        heard = [line for line in console(lore).splitlines() if "heard: The host did not take" in line]
        self.assertLess(len(heard), 20, "\n".join(heard))
        keep_screenshot(screenshot(lore), "lore-told")

        # A player that floods such changes at thousands a second is sent away; lore stays.
        mallory = joined(self, host.port, "mallory")
        bob.chat("let mallory see the motto")
        self.assertIsNotNone(mallory.until(b"DATAR", 60))
        scribble = frame(b"DATAR", texts("shared.motto") + b"\x02" + texts("", "Scribbled by mallory"))
        for _ in range(20):
            if not mallory.send(scribble * 500):
                break
        self.assertTrue(mallory.closed_by_host(120), "the flood is sent away")
        self.assertIn("'mallory' disconnected", console(host))
        self.assertTrue(self.read_back(bob, lore, "Steady / Lore"), console(lore))
        self.assertNotIn("'lore' disconnected", console(host))
        self.assertNotIn("connection to the host was lost", console(lore))

        self.assertEqual(lore.terminate(), 0, lore.output())
        self.assertEqual(host.terminate(), 0, host.output())
        db = read_text(host.campaign_file("db.xml"))
        self.assertIn('<name type="string">Lore</name>', db)
        self.assertIn('<motto type="string">Steady</motto>', db)

    def test_either_program_holds_the_hosts_lore_again_after_each_race(self):
        host = host_on_own_display(self)
        host.write_database('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n' +
                            lore_element(["ours", "letter"], 200) + '</root>\r\n')
        install_share_script(host, ["ours", "letter"])
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        holders = [LoreHolder(host.port, "ours", True), LoreHolder(host.port, "letter", False)]
        for holder in holders:
            self.addCleanup(holder.close)
            self.assertTrue(holder.logged_in(), holder.name)
        bob = joined(self, host.port, "bob")
        bob.chat("share the lore")
        lore = [holder.wait_for_text(120) for holder in holders]
        self.assertIsNotNone(lore[0])
        self.assertEqual(lore[1], lore[0], "both were sent the host's lore")
        self.assertGreater(len(lore[0]), 100000)

        # Three races: each changes a letter of the lore, the host keeps its own, and each holds
        # the host's text again, byte for byte: put back on the announcement by the player's own
        # program, sent whole to the other, which an announcement would have left with its own.
        for race in range(3):
            for holder in holders:
                came = len(holder.came)
                self.assertIsNotNone(holder.race(lore[0], 120), "%s at race %d: %s" % (
                    holder.name, race + 1, holder.came[came:]))
                # What else the race brought (a piece refused after the answer went) changes nothing.
                holder.read(2)
                self.assertEqual(holder.held, lore[0], holder.name)
                self.assertEqual(set(holder.came[came:]), {"announcement" if holder.program else "whole text"},
                                 holder.name)
        self.assertIsNotNone(bob.chat("still here"))
        for holder in holders:
            self.assertFalse(holder.peer.closed, holder.name)
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
