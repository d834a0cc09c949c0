"""Slash commands typed into the real host's chat entry with xdotool: their answers in the chat
(read back from "chatlog.html", which keeps every line the host shows), "/save" writing db.xml,
"/reload" refused in "console.log" while a player is connected, "/night" and "/clear" reaching
the player, "/console" opening the Console window. A player's line that the ruleset's
onReceiveMessage rewrites, and a Starter pool thrown from the sheet through the chat window's
throwDice whose landed faces the ruleset counts."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, chat_log, console, host_on_own_display, screenshot, xdotool_on_window  # noqa: E402
from starter_screen import (BARE_PAPER, DESK_SHEET_BUTTON, MIGHT_FIELD, PAPER, click_until, near, pixel,  # noqa: E402
                            say)
from wire_peer import Peer  # noqa: E402

REWRITE = """
					function onReceiveMessage(messagedata)
						if messagedata.text == "knock knock" then
							addMessage({ text = string.upper(messagedata.text) .. " from " .. messagedata.sender,
								font = messagedata.font });
							return true;
						end
					end

					function onInit()"""


def console_windows(run):
    """The Console windows of the program, on the program's own display."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(run.process.pid), "--name",
                          r"^Console \("], capture_output=True, text=True, timeout=60, env=run.env)
    return len(out.stdout.split())


class SlashCommands(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)
        chat = os.path.join(self.host.data, "rulesets", "Starter", "windows", "chat.xml")
        with open(chat, encoding="latin-1") as f:
            text = f.read()
        self.assertIn("function onInit()", text)
        with open(chat, "w", encoding="latin-1") as f:
            f.write(text.replace("function onInit()", REWRITE.strip("\n").lstrip(), 1))

    def logged(self, text, seconds=60):
        return self.host.wait_for(lambda: text.encode() in chat_log(self.host), seconds)

    def test_commands_on_a_real_host(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        peer = Peer(host.port, "mallory")
        self.addCleanup(peer.close)
        self.assertIsNotNone(peer.next_frame(b"CONNR"))
        self.assertTrue(host.wait_for(lambda: "'mallory' connected" in console(host), 60))

        say(host, "/")
        for line in ("SLASH COMMANDS:", " /die [NdN+N] [message]", " /vote [message]", " /ooc [message]",
                     " /emote [message]", " /mood [mood] [message]", " /mood ([multiword mood]) [message]",
                     "Gamemaster only:", " /story [message]", " /identity [name]",
                     " /whisper [character] [message]", " /export [module_filename] [description]", " /save",
                     " /clear", " /night", " /day"):
            self.assertTrue(self.logged(line), line)

        say(host, "/imagecheck OFF")
        self.assertTrue(self.logged("Image folder updates are: OFF"), chat_log(host)[-300:])
        say(host, "/imagecheck sometimes")
        self.assertTrue(self.logged("Valid values are &#39;on&#39; and &#39;off&#39;"), chat_log(host)[-300:])

        db = host.campaign_file("db.xml")
        # The campaign is saved whole into a new file that takes the old one's name.
        before = os.stat(db).st_ino if os.path.exists(db) else None
        say(host, "/save")
        self.assertTrue(self.logged("Campaign saved."), chat_log(host)[-300:])
        self.assertTrue(os.path.exists(db))
        self.assertNotEqual(os.stat(db).st_ino, before)
        with open(db, "rb") as f:
            self.assertIn(b"<root", f.read(200))

        say(host, "/reload data")
        self.assertTrue(host.wait_for(
            lambda: "Data can't be reloaded when players are connected." in console(host), 60), console(host))

        say(host, "/night")
        colours = peer.next_frame(b"CLRPR")
        self.assertEqual(colours, bytes.fromhex("ffffffff" "ffb8a4ff" "ffffffff" "ffffffff"))
        say(host, "/s once upon a time")
        self.assertTrue(self.logged("once upon a time"), chat_log(host)[-300:])
        say(host, "/clear")
        self.assertEqual(peer.next_frame(b"CHCLR"), b"")

        # A player's line that the ruleset rewrites on its way into the host's chat.
        peer.send(b"CHATQ", b"mallory\0chatfont\0knock knock\0\0\0")
        self.assertTrue(self.logged("KNOCK KNOCK from mallory:"), chat_log(host)[-300:])
        self.assertNotIn(b"mallory: knock knock", chat_log(host))

        # The ruleset's /die is its own: the program hands unknown words to onSlashCommand and
        # goes on.
        say(host, "/die 2d6")
        self.assertIsNone(host.process.poll())

        # A pool from the sheet: the attribute's double click throws through the chat window,
        # and the ruleset's onDiceLanded counts the landed faces.
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))

        # Real clicks, which the display stamps with when they were made: a frame between them
        # changes nothing (a click sent to the window, by --window, bears no time of its own).
        def double_click():
            xdotool_on_window(host, "windowraise", "{window}", "mousemove", "--window", "{window}",
                              str(MIGHT_FIELD[0]), str(MIGHT_FIELD[1]), "sleep", "0.2", "click", "--repeat", "2",
                              "--delay", "80", "1")
        # A click can be lost while the sheet settles: the double click is made again.
        counted = re.compile(rb"might: [0-2] \((failure|success|hard success)\)")
        for _ in range(3):
            double_click()
            if host.wait_for(lambda: counted.search(chat_log(host)), 120):
                break
        self.assertTrue(counted.search(chat_log(host)), chat_log(host)[-400:])

        # Every "/console" opens a Console window of its own (the start-up log may have one open).
        before = console_windows(host)
        say(host, "/console")
        self.assertTrue(host.wait_for(lambda: console_windows(host) > before, 60), console(host))
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
