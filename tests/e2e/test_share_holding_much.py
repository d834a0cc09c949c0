"""A game master gives a player at the table a character of about 20 MB, or shares a 20 MB story
with every player, through the real host: players written from the frame layout that read slowly
stay connected and get the whole record, byte for byte, in the order of a whole share, and the
window after its last node."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, HostTest, console  # noqa: E402
from starter_screen import (BARE_PAPER, DESK_SHEET_BUTTON, DESK_STORY_BUTTON, PAPER, SHEET_PLAYER_FIELD,  # noqa: E402
                            STORY_SHARE, STORY_TITLE_PAPER, click, click_until, near, pixel, screenshot, type_text)
from test_join_holding_much import paragraphs, record  # noqa: E402
from wire_peer import Peer  # noqa: E402


def fields(names):
    return "".join('\t\t\t<%s type="formattedtext">%s</%s>\r\n' % (name, paragraphs(n), name)
                   for n, name in enumerate(names))


# Twenty-two texts of about 910 KB each (about 20 MB), under names no field of the sheet or the story
# window shows: the game master's windows lay out none of them.
LORE = ["lore%02d" % n for n in range(22)]


def database():
    return ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
            '\t<charsheet>\r\n\t\t<hero>\r\n\t\t\t<name type="string">Ilsa</name>\r\n' + fields(LORE) +
            '\t\t</hero>\r\n\t</charsheet>\r\n\t<story>\r\n\t\t<entry>\r\n'
            '\t\t\t<title type="string">The long road</title>\r\n' + fields(LORE) +
            '\t\t</entry>\r\n\t</story>\r\n</root>\r\n')


def in_share_order(paths):
    """Whether the paths, each at its first arrival, come as a whole share sends them: every node
    after its parent, the children of one node in key order, each with all of its own first."""
    stack = []
    last_child = {}
    for path in paths:
        parent = path.rsplit(".", 1)[0] if "." in path else ""
        while stack and stack[-1] != parent:
            stack.pop()
        if stack and path <= last_child.get(parent, ""):
            return False
        last_child[parent] = path
        stack.append(path)
    return True


class ShareHoldingMuch(HostTest):
    def setUp(self):
        super().setUp()
        self.host.write_database(database())
        self.host.start("-l1")
        self.assertTrue(self.host.wait_for(self.host.running_ui, STARTUP), self.host.output())

    def at_the_table(self, name):
        peer = Peer(self.host.port, name, timeout=120)
        self.addCleanup(peer.close)
        self.assertEqual(peer.next(120)[0], b"CONNR")
        peer.send(b"CON2Q")
        self.assertIsNotNone(peer.next_frame(b"TLIBR", 120))
        return peer

    def record_and_window(self, peer, top):
        """What the peer is sent of the record up to its window (WINCR), after reading nothing for
        a while (all of it would not fit the host's queue by then): the paths in the order they
        first came, each text joined from its last pieces, and whether a node came after the
        window."""
        time.sleep(3)
        order, texts, pieces = [], {}, {}
        while True:
            code, payload = peer.next(120)
            self.assertIsNotNone(code, "the host let the peer go after %d nodes of %s: %s" %
                                 (len(order), top, console(self.host)[-2000:]))
            if code == b"WINCR":
                self.assertEqual(payload.split(b"\0")[1].decode("latin-1"), top)
                return order, texts
            if code != b"DATAR":
                continue
            path, rest = record(payload)
            if path != top and not path.startswith(top + "."):
                continue
            if path not in order:
                order.append(path)
            field = path[len(top) + 1:]
            if field in LORE:
                self.assertTrue(rest.endswith(b"\0"), path)
                pieces[field] = pieces.get(field, b"") + rest[1:-1]
                if rest[:1] == b"\1":
                    texts[field] = pieces.pop(field)

    def check_whole(self, order, texts, top):
        self.assertEqual(order[0], top)
        self.assertTrue(in_share_order(order), order)
        self.assertEqual(sorted(texts), LORE)
        for n, name in enumerate(LORE):
            self.assertEqual(texts[name].decode("latin-1"), paragraphs(n, sent=True), name)

    def still_at_the_table(self, peer):
        peer.send(b"CNDBQ")
        self.assertIsNotNone(peer.next_frame(b"CNDER", 120))

    def test_a_character_given_to_a_slow_reader_comes_whole_and_she_stays(self):
        host = self.host
        peer = self.at_the_table("peer")
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        # The game master types her name into the sheet's Player field: the character is hers.
        click(host, *SHEET_PLAYER_FIELD)
        type_text(host, "peer")
        click(host, *BARE_PAPER)
        order, texts = self.record_and_window(peer, "charsheet.hero")
        self.check_whole(order, texts, "charsheet.hero")
        self.still_at_the_table(peer)
        self.assertNotIn("not reading", console(host))
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_story_shared_with_every_player_comes_whole_to_each_and_they_stay(self):
        host = self.host
        peers = [self.at_the_table(name) for name in ("anna", "bert")]
        self.assertTrue(click_until(host, DESK_STORY_BUTTON,
                                    lambda: near(pixel(screenshot(host), *STORY_TITLE_PAPER), PAPER)))
        click(host, *STORY_SHARE)
        for peer in peers:
            order, texts = self.record_and_window(peer, "story.entry")
            self.check_whole(order, texts, "story.entry")
        for peer in peers:
            self.still_at_the_table(peer)
        self.assertNotIn("not reading", console(host))
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
