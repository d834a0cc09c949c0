"""Every refusal of a player's message goes through one limiter of the log and counts as one
offence: a player that keeps sending what the host refuses, whatever the message, fills no
log and is let go, while the other players go on."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import (campaign_host, console, frame, identity_request, joined, result_of,  # noqa: E402
                          texts)


class HostRefusals(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")

    def test_a_player_that_keeps_sending_refused_messages_fills_no_log_and_is_let_go(self):
        host = campaign_host(self)
        bob = joined(self, host.port, "bob")
        self.assertEqual(result_of(bob, identity_request("bobs", "charsheet"))[0], 0)
        cases = [
            ("speaking as another user's identity", lambda own: frame(b"IDEAQ", texts("x", "bobs"))),
            ("releasing another user's identity", lambda own: frame(b"LGOTQ", texts("bobs"))),
            ("taking the game master's note", lambda own: identity_request("secret", "notes")),
            ("asking for a module the host does not have", lambda own: frame(b"MODAQ", texts("Nowhere"))),
            ("naming a node as no node can be named",
             lambda own: frame(b"DATAR", texts("charsheet.%s.bad<name" % own) + b"\x02" + texts("", "v"))),
            ("a code only the host sends", lambda own: frame(b"CHCLR")),
        ]
        lines_before = len(console(host).splitlines())
        for number, (what, request) in enumerate(cases):
            player = joined(self, host.port, "m%d" % number)
            result, frames = result_of(player, identity_request("", "charsheet"))
            self.assertEqual(result, 0, what)
            own = frames[-1][1][4:].split(b"\0")[1].decode()
            player.send(request(own) * 500)
            self.assertTrue(player.closed_by_host(60), what)
            self.assertIsNotNone(bob.chat("after " + what), what)
        log = console(host).splitlines()[lines_before:]
        warnings = [line for line in log if " Warning: " in line or " Error: " in line]
        self.assertLess(len(warnings), 100, "\n".join(warnings[:20]))
        self.assertTrue(any("sent too many refused messages; disconnected" in line for line in warnings))
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
