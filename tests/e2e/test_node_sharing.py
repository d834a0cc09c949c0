"""Quorvik as a real host and a player written from the frame layout: the player's change
to its own node is applied and saved, a 9,000-character formatted text in three DATAR chunks
is saved whole, and a change to a node the player does not own is refused, logged and
never saved."""
import os
import re
import socket
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, console, read_text  # noqa: E402
from wire_peer import frame  # noqa: E402

DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<chars>\r\n\t\t<peer>\r\n\t\t\t<holder name="peer" owner="true" />\r\n'
      '\t\t\t<hp type="number">1</hp>\r\n\t\t</peer>\r\n\t</chars>\r\n'
      '\t<story>\r\n\t\t<text type="string">keep</text>\r\n\t</story>\r\n</root>\r\n')


def datar(path, type_code, value):
    return frame(b"DATAR", path.encode() + b"\0" + bytes([type_code]) + b"\0" + value)


class NodeSharing(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.run_ = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.run_.close)

    def test_a_players_changes_are_applied_where_it_may_write(self):
        run = self.run_
        run.write_database(DB)
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())

        with socket.create_connection(("127.0.0.1", run.port), timeout=60) as peer:
            peer.sendall(frame(b"CONNQ", b"e2e-peer".ljust(20, b"\0") + b"peer\0\0"))
            head = peer.recv(9)
            self.assertEqual(head[4:9], b"CONNR", head)
            words = " ".join("w%d" % i for i in range(2000))[:8990].rstrip()
            text = ("<p>" + words + "</p>\n").encode()
            chunks = [text[i:i + 4000] for i in range(0, len(text), 4000)]
            self.assertEqual(len(chunks), 3)
            out = datar("chars.peer.hp", 1, struct.pack("<f", 7.0))
            for i, chunk in enumerate(chunks):
                final = b"\1" if i == len(chunks) - 1 else b"\0"
                out += datar("chars.peer.notes", 4, final + chunk + b"\0")
            out += datar("x.y@Unknown", 1, struct.pack("<f", 5.0))
            out += datar("story.text", 2, b"changed\0")
            peer.sendall(out)
            refused = 'Refused a change of "story.text" from \'peer\''
            self.assertTrue(run.wait_for(lambda: refused in console(run), 60), console(run) or "no console.log")

        self.assertEqual(run.terminate(), 0, run.output())
        db = read_text(run.campaign_file("db.xml"))
        # What the player changed is counted to it: all of what it made, what it added to the rest.
        self.assertRegex(db, r'<hp type="number" heldby="peer" given="[0-9,]+">7</hp>')
        self.assertIn('<text type="string">keep</text>', db)
        # (read as text: line ends show as line feeds)
        notes = "\t\t\t<notes type=\"formattedtext\" heldby=\"peer\">\n\t\t\t\t<p>" + words + " </p>\n\t\t\t</notes>\n"
        self.assertTrue(notes in db, "the whole text is saved")
        self.assertNotIn("Unknown", db)
        self.assertNotIn("is not handled yet", console(run))


if __name__ == "__main__":
    unittest.main()
