"""The chat between real programs: a host and two players under the virtual display. A line
typed with xdotool in a player's entry box shows in every chat window (screenshots read back)
and once in the host's "chatlog.html", in order; a hostile line from a peer written from the
frame layout (markup, control bytes, the largest text a frame holds, then one too long for a
frame) is shown and logged safely while every program goes on."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (BINARY_DIR, STARTUP, QuorvikRun, chat_log, console, host_on_own_display,  # noqa: E402
                         own_display, read_png, screenshot, screenshot_when)
from starter_screen import CHAT_LIST, say  # noqa: E402
from wire_peer import Peer, frame  # noqa: E402


def ink(shot):
    """Pixels of the chat list dark enough to be text on its light frame."""
    width, height, channels, rows = read_png(shot)
    count = 0
    for y in range(CHAT_LIST[1], CHAT_LIST[3]):
        row = rows[y]
        for x in range(CHAT_LIST[0], CHAT_LIST[2]):
            if sum(row[x * channels:x * channels + 3]) < 400:
                count += 1
    return count


class Chat(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)

    def player(self, name):
        run = QuorvikRun(BINARY_DIR)
        self.addCleanup(run.close)
        run.env["DISPLAY"] = own_display(self)
        run.launch("-c127.0.0.1", "-u" + name, "-p%d" % self.host.port, "-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertTrue(self.host.wait_for(lambda: "'%s' connected" % name in console(self.host), 60))
        return run

    def test_a_typed_line_reaches_every_chat_window_and_the_log_once(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        alice = self.player("alice")
        bob = self.player("bob")
        runs = (host, alice, bob)
        before = [ink(screenshot(run)) for run in runs]

        say(alice, "hello from alice")
        self.assertTrue(host.wait_for(lambda: b"hello from alice" in chat_log(host), 60), chat_log(host))
        say(bob, "and bob <b>answers</b>")
        self.assertTrue(host.wait_for(lambda: b"answers" in chat_log(host), 60), chat_log(host))
        # Both lines show in every chat window.
        after = []
        for run, old in zip(runs, before):
            shot = screenshot_when(run, lambda shot: ink(shot) > old + 100)
            self.assertTrue(shot, run.root)
            after.append(ink(shot))

        log = chat_log(host)
        self.assertTrue(log.startswith(b"<br />\n<b>Chat log started at "), log[:80])
        self.assertEqual(log.count(b"hello from alice"), 1, log)
        self.assertEqual(log.count(b"and bob &lt;b&gt;answers&lt;/b&gt;"), 1, log)
        self.assertLess(log.index(b"hello from alice"), log.index(b"answers"))
        self.assertIn(b"<font color=\"#6a6a6a\">alice: hello from alice</font><br />\n", log)
        self.assertIn(b"&#39;alice&#39; connected", log)
        # The players write no log of their own.
        self.assertEqual(chat_log(alice), b"")

        # A peer written from the frame layout sends what the entry box never would.
        peer = Peer(host.port, "mallory")
        self.addCleanup(peer.close)
        self.assertIsNotNone(peer.next_frame(b"CONNR"))
        hostile = b"<script>alert(1)</script>\x01\x02\x1b\x7f&amp;" + b"W" * 8000
        payload = b"<i>mal</i>\0chatfont\0" + hostile + b"\0\0\0"
        self.assertLessEqual(len(payload), 8183)
        peer.sock.sendall(frame(b"CHATQ", payload))
        self.assertTrue(host.wait_for(lambda: b"WWWW" in chat_log(host), 60), chat_log(host))
        echoed = peer.next_frame(b"CHATR")
        self.assertEqual(echoed, payload)  # relayed to every user, the sender included
        # Ten thousand characters do not fit a frame: refused, nothing logged.
        peer.sock.sendall(frame(b"CHATQ", b"x\0chatfont\0" + b"Z" * 10000 + b"\0\0\0"))
        self.assertTrue(host.wait_for(lambda: "'mallory' sent a frame longer than" in console(host), 60),
                        console(host))

        log = chat_log(host)
        self.assertNotIn(b"<script>", log)
        self.assertNotIn(b"<i>", log)
        self.assertIn(b"&lt;i&gt;mal&lt;/i&gt;: &lt;script&gt;alert(1)&lt;/script&gt;    &amp;amp;WWW", log[:2000])
        self.assertNotIn(b"ZZZZ", log)
        self.assertFalse(any(c < 0x20 and c != 0x0A for c in log), "control bytes in the log")
        for run in runs:
            self.assertIsNone(run.process.poll(), run.output())
        for run in (alice, bob):
            # The long line fills the list.
            self.assertTrue(screenshot_when(run, lambda shot: ink(shot) > after[1]), run.root)
        for run in (alice, bob, host):
            self.assertEqual(run.terminate(), 0, run.output())


if __name__ == "__main__":
    unittest.main()
