"""A player takes, binds and lists only characters: identity requests (IDENQ) are granted only
under the ruleset's identity parent ("charsheet" in Starter), their label paths stay inside the
character, the character list (IDLSQ) answers only there; every other request is refused (2)
and nothing of the game master's, another user's or a module's reaches the player or changes.
A joining player hears of the modules before the identities at the table."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import (SAMPLE_MODULE, campaign_host, frame, identity_request, int32, joined,  # noqa: E402
                          leaked, result_of, saved_database, texts)

OWN_NAME = "Mallory's hero"


class HostClaims(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")

    def test_identity_requests_take_only_characters_under_the_identity_parent(self):
        host = campaign_host(self)
        cases = [
            ("the game master's note", "secret", "notes", 2),
            ("a new record among the game master's notes", "", "gmnotes", 2),
            ("the story entry", "entry", "story", 2),
            ("a part of the campaign", "notes", "", 2),
            ("another user's character", "bobs", "charsheet", 2),
            ("another user's character by the name its key is made of", "7", "charsheet", 2),
            ("a record inside another user's character", "id-00001", "charsheet.bobs", 2),
            ("a module's game-master part", "trapdoor", "secrets@" + SAMPLE_MODULE, 2),
            ("a parent that is not there", "stray", "nowhere", 2),
            ("a character the game master prepared", "hero", "charsheet", 0),
            ("a character of the player's own", "", "charsheet", 0),
        ]
        # A player whose requests keep being refused is let go: each asks once.
        seen = []
        for number, (what, ident, parent, expected) in enumerate(cases):
            peer = joined(self, host.port, "mallory%d" % number)
            result, frames = result_of(peer, identity_request(ident, parent))
            self.assertEqual(result, expected, what)
            seen += peer.seen
            # One address keeps only a few names logged in at once.
            peer.close()
        mallory = joined(self, host.port, "mallory")
        # What a refused request would have given is still not the player's to change.
        mallory.send(frame(b"DATAR", texts("notes.secret") + b"\x02" + texts("") + texts("changed by mallory")))
        mallory.send(frame(b"DATDQ", texts("story.entry")))
        mallory.send(frame(b"DATAR", texts("charsheet.bobs.loot") + b"\x02" + texts("") + texts("taken")))
        self.assertIsNotNone(mallory.chat("done"))
        self.assertEqual(leaked(seen + mallory.seen), [])
        db = saved_database(self, host)
        for kept in ("The butler did it", "Ambush at dawn", "Chapter one", "<entry"):
            self.assertIn(kept, db)
        self.assertNotIn("changed by mallory", db)
        self.assertNotIn("taken", db)
        self.assertNotIn("stray", db)
        # The players hold the characters they were granted, and nothing else.
        for record in ("notes", "gmnotes", "story", "bobs", "id-7"):
            section = db[db.index("<%s>" % record):db.index("</%s>" % record)]
            self.assertNotIn("mallory", section, record)
        hero = db[db.index("<hero>"):db.index("</hero>")]
        self.assertIn('<holder name="mallory9" owner="true" />', hero)

    def test_a_label_path_stays_inside_the_character(self):
        host = campaign_host(self)
        cases = [
            ("the game master's note as the label", "....gmnotes.plan", 2),
            ("nodes made at the root", "....made.by.mallory", 2),
            ("a module tree", "@Name", 2),
            ("a label that climbs one step", "..name", 2),
            ("the character's own name", "name", 0),
        ]
        seen = []
        for number, (what, label, expected) in enumerate(cases):
            peer = joined(self, host.port, "mallory%d" % number)
            result, frames = result_of(peer, identity_request("", "charsheet", label))
            self.assertEqual(result, expected, what)
            self.assertIsNotNone(peer.chat("done"))
            seen += peer.seen
        self.assertEqual(leaked(seen), [])
        labels = [p for c, p in seen if c == b"IDELR"]
        self.assertTrue(labels and all(b"Ambush" not in p for p in labels), labels)
        db = saved_database(self, host)
        self.assertNotIn("<made>", db)
        self.assertIn("Ambush at dawn", db)

    def test_the_character_list_answers_only_for_the_identity_parent(self):
        host = campaign_host(self)
        seen = []

        def listed(parent, field):
            mallory = joined(self, host.port, "mallory%d" % len(seen))
            seen.append(mallory)
            mallory.send(frame(b"IDLSQ", int32(7) + texts(parent, field)))
            entries = []
            while True:
                frames = mallory.until(b"IDLSR")
                self.assertIsNotNone(frames, parent)
                payload = frames[-1][1]
                name, text = payload[4:].split(b"\0")[:2]
                if not name:
                    return entries
                entries.append((name.decode(), text.decode()))

        cases = [
            ("the game master's notes", "notes", "", []),
            ("the game master's plans by their text", "gmnotes", "", []),
            ("a field that climbs out of each character", "charsheet", "...notes.secret", []),
            ("a module's game-master part", "secrets@" + SAMPLE_MODULE, "", []),
            ("the campaign's root", "", "notes.secret", []),
            ("the characters a player may take", "charsheet", "name", [("hero", "Hero")]),
        ]
        for what, parent, field, expected in cases:
            self.assertEqual(listed(parent, field), expected, what)
        self.assertEqual(leaked([item for peer in seen for item in peer.seen]), [])
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_joining_player_hears_of_the_modules_before_the_identities(self):
        host = campaign_host(self)
        bob = joined(self, host.port, "bob")
        result, _ = result_of(bob, identity_request("bobs", "charsheet"))
        self.assertEqual(result, 0)
        late = joined(self, host.port, "late")
        frames = late.until(b"IDEAQ")
        self.assertIsNotNone(frames)
        codes = [code for code, _ in frames if code in (b"MODSR", b"MODLR", b"LGINR", b"IDELR", b"PNTCR", b"IDEAQ")]
        # The host's own pointer colour comes first, then the modules, then the identities with theirs.
        self.assertEqual(codes, [b"PNTCR", b"MODSR", b"MODLR", b"LGINR", b"IDELR", b"PNTCR", b"IDEAQ"])
        self.assertTrue(dict(frames)[b"MODSR"].startswith(texts(SAMPLE_MODULE)))
        self.assertEqual(dict(frames)[b"IDELR"], texts("bobs", "Bob's own"))
        self.assertEqual(struct.unpack("<i", dict(frames)[b"MODSR"][len(SAMPLE_MODULE) + 5:][:4])[0], 1)
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
