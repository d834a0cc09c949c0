"""A player who holds more than a connection's send queue takes joins through the real host: a
peer written from the frame layout that reads slowly stays connected and gets every record it
owns, byte for byte, in the order of a whole share, with what follows the records after them; a
peer that leaves half-way leaves nothing behind for its next login, which gets everything
again."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, console  # noqa: E402
from wire_peer import Peer  # noqa: E402

# Twenty texts of about 880 KB each (about 18 MB): their DATAR pieces together are twice what a
# connection's send queue holds, more than the sockets take besides.
TEXTS = 20
PARAGRAPHS = 6500
TALE = "the long tale of the road goes on and on, past the mill and the river, into the hills where nobody goes."


def paragraphs(n, sent=False):
    """Text n as db.xml holds it, or as the host sends it: a run read from a file ends in a space.
    Words differ from text to text and paragraph to paragraph, so that a piece out of place shows."""
    form = "<p>Text %d paragraph %05d: %s </p>\n" if sent else "<p>Text %d paragraph %05d: %s</p>"
    return "".join(form % (n, i, TALE) for i in range(PARAGRAPHS))


def database():
    texts = "".join('\t\t\t<t%02d type="formattedtext">%s</t%02d>\r\n' % (n, paragraphs(n), n)
                    for n in range(TEXTS))
    return ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
            '\t<charsheet>\r\n\t\t<peer>\r\n\t\t\t<holder name="peer" owner="true" />\r\n'
            '\t\t\t<name type="string">Ilsa</name>\r\n' + texts +
            '\t\t</peer>\r\n\t\t<other>\r\n\t\t\t<name type="string">not hers</name>\r\n\t\t</other>\r\n'
            '\t</charsheet>\r\n\t<notes>\r\n\t\t<peer>\r\n\t\t\t<holder name="peer" owner="true" />\r\n'
            '\t\t\t<page type="string">last</page>\r\n\t\t</peer>\r\n\t</notes>\r\n</root>\r\n')


def record(payload):
    """The path of a DATAR and its value part (what follows the type byte and the owner)."""
    path_end = payload.index(b"\0")
    owner_end = payload.index(b"\0", path_end + 2)
    return payload[:path_end].decode("latin-1"), payload[owner_end + 1:]


# The paths of a whole share, in its order: each owned record, then its children in key order.
ORDER = (["charsheet.peer", "charsheet.peer.name"] + ["charsheet.peer.t%02d" % n for n in range(TEXTS)] +
         ["notes.peer", "notes.peer.page"])


class JoinHoldingMuch(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)
        self.host.write_database(database())
        self.host.start("-l1")
        self.assertTrue(self.host.wait_for(self.host.running_ui, STARTUP), self.host.output())

    def ready_peer(self):
        peer = Peer(self.host.port, "peer", timeout=120)
        self.addCleanup(peer.close)
        self.assertEqual(peer.next(120)[0], b"CONNR")
        return peer

    def records_until_library(self, peer):
        """The records as (path, value part) in arrival order, up to the token library. The peer
        reads nothing for a while first: all of it would not fit the host's queue by then."""
        time.sleep(3)
        records = []
        while True:
            code, payload = peer.next(120)
            self.assertIsNotNone(code, "the host let the peer go after %d records: %s" %
                                 (len(records), console(self.host)[-2000:]))
            if code == b"TLIBR":
                return records
            if code == b"DATAR":
                records.append(record(payload))

    def check_everything(self, records):
        texts = {}
        order = []
        for path, rest in records:
            if not order or order[-1] != path:
                order.append(path)
            if path.startswith("charsheet.peer.t"):
                self.assertTrue(rest.endswith(b"\0"), path)
                texts.setdefault(path, b"")
                texts[path] += rest[1:-1]
        self.assertEqual(order, ORDER)
        for n in range(TEXTS):
            self.assertEqual(texts["charsheet.peer.t%02d" % n].decode("latin-1"), paragraphs(n, sent=True), n)
        self.assertGreater(sum(len(t) for t in texts.values()), 8 << 20)

    def test_a_slow_reader_holding_more_than_its_queue_gets_all_of_it_and_stays(self):
        peer = self.ready_peer()
        peer.send(b"CON2Q")
        self.check_everything(self.records_until_library(peer))
        self.assertIn("'peer' connected", console(self.host))
        self.assertNotIn("not reading", console(self.host))
        # Still at the table: the host answers.
        peer.send(b"CNDBQ")
        self.assertIsNotNone(peer.next_frame(b"CNDER", 120))

    def test_a_player_who_leaves_half_way_gets_everything_at_the_next_login(self):
        peer = self.ready_peer()
        peer.send(b"CON2Q")
        self.assertEqual(peer.next(120)[0], b"DATAR")
        peer.close()
        self.assertTrue(self.host.wait_for(lambda: "'peer' disconnected" in console(self.host), 120),
                        console(self.host))
        again = self.ready_peer()
        # Nothing of the last login comes before this one is ready.
        again.send(b"CNDBQ")
        code, _ = again.next(120)
        while code == b"CNDBR":
            code, _ = again.next(120)
        self.assertEqual(code, b"CNDER")
        again.send(b"CON2Q")
        self.check_everything(self.records_until_library(again))
        self.assertNotIn("not reading", console(self.host))
        self.assertEqual(self.host.terminate(), 0, self.host.output())


if __name__ == "__main__":
    unittest.main()
