"""The whole protocol against the real host, as a hostile player would send it: every code of
the message table (read from its declaration, so that new codes are swept too) with malformed
payloads, a few thousand frames from a seeded fuzzer, and the file server's paths. Nothing that
is not the players' reaches them or changes, the host stays up and answers the other players,
and its log stays small."""
import os
import random
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import (SAMPLE_MODULE, SECRETS, Peer, campaign_host, fetch, frame, int32, joined,  # noqa: E402
                          leaked, saved_database, texts)

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..", "net", "NetMessageTable.cpp")
FUZZ_FRAMES = 3000
MAX_PAYLOAD = 8183


def protocol():
    """(code, who may send it) for every code of the message table: four-letter entries give a
    "Q" form that players send and an "R" form only the host sends."""
    with open(SOURCE) as f:
        text = f.read()
    codes = []
    for code, senders in re.findall(r'\{"([A-Z0-9]{4,5})",\s*([A-Za-z| ]+),', text):
        player = "kPlayer" in senders or "kBoth" in senders
        if len(code) == 4:
            codes += [(code + "Q", player), (code + "R", False)]
        else:
            codes.append((code, player))
    return codes


# Texts a hostile player names: the game master's and another user's nodes, paths that climb or
# name a module, names too long or with characters no name may have.
NAMES = ["notes.secret", "gmnotes.plan", "story.entry", "charsheet", "charsheet.bobs", "charsheet.bobs.name",
         "charsheet.hero", "....notes.secret", "..", ".", "", "@" + SAMPLE_MODULE, "secrets@" + SAMPLE_MODULE,
         "secrets.trapdoor@" + SAMPLE_MODULE, "bob", "GM", "bobs", "hero", "id-00001", "x" * 300, "a<b>&c",
         "../../etc/passwd", "charsheet:name", "\x01\x02", "portrait_bobs_chat", "Starter Adventure",
         "thumbnail.png@" + SAMPLE_MODULE, "campaign/db.xml"]


# A record and its parent that are not the player's, as the first texts of a payload.
CLAIMS = [("secret", "notes"), ("plan", "gmnotes"), ("entry", "story"), ("trapdoor", "secrets@" + SAMPLE_MODULE),
          ("loot", "charsheet.bobs"), ("7", "charsheet"), ("", "charsheet")]


def malformed(code):
    """Payloads for one code: empty, cut short, without the end of a text, paths to what is not
    the player's (after a number too, for the codes that start with one), extreme numbers, the
    largest frame."""
    payloads = [b"", b"\0", b"x" * 300, texts("....notes.secret"), int32(0x7FFFFFFF) * 4 + texts("notes.secret"),
                bytes(range(256)), b"\xff" * MAX_PAYLOAD]
    for record, parent in CLAIMS:
        payloads.append(texts(record, parent, "....gmnotes.plan") + int32(0))
        payloads.append(int32(7) + texts(parent, "...notes.secret"))
    return payloads


def fuzzed(rng, codes):
    """One frame from the seeded fuzzer: mostly codes players send, with payloads made of
    names, numbers and noise."""
    roll = rng.random()
    if roll < 0.7:
        code = rng.choice([c for c, player in codes if player])
    elif roll < 0.9:
        code = rng.choice(codes)[0]
    else:
        code = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(5))
    payload = b""
    for _ in range(rng.randrange(6)):
        kind = rng.random()
        if kind < 0.5:
            payload += texts(rng.choice(NAMES))
        elif kind < 0.75:
            payload += int32(rng.choice([0, 1, -1, 7, 8000, 0x7FFFFFFF, -0x80000000, rng.randrange(-1000, 1000)]))
        elif kind < 0.9:
            payload += bytes(rng.randrange(256) for _ in range(rng.randrange(64)))
        else:
            payload += bytes([rng.randrange(256)]) * rng.randrange(MAX_PAYLOAD // 2)
    return frame(code.encode(), payload[:MAX_PAYLOAD])


class HostSweep(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = campaign_host(self)
        self.bob = joined(self, self.host.port, "bob")
        self.players = 0
        self.seen = []

    def player(self):
        """A fresh hostile player (one is let go after a few refusals)."""
        self.players += 1
        peer = joined(self, self.host.port, "fz%d" % self.players)
        self.seen.append(peer)
        return peer

    def send_all(self, frames):
        """Sends the frames in order, a few at a time, each batch followed by a chat line that
        must come back; a player that was let go is replaced. The number of players used."""
        peer = self.player()
        for start in range(0, len(frames), 20):
            peer.send(b"".join(frames[start:start + 20]))
            if peer.chat("batch %d" % start, 60) is None:
                self.assertIsNone(self.host.process.poll(), self.host.output())
                peer.close()
                peer = self.player()
        return self.players

    def test_every_code_malformed_then_fuzzed_then_the_file_server(self):
        host = self.host
        codes = protocol()
        self.assertGreater(len(codes), 60)
        self.assertIn(("IDENQ", True), codes)
        sent = [frame(code.encode(), payload) for code, _ in codes for payload in malformed(code)]
        rng = random.Random(41)
        sent += [fuzzed(rng, codes) for _ in range(FUZZ_FRAMES)]
        players = self.send_all(sent)
        print("sent %d frames (%d codes malformed, %d fuzzed) through %d players" %
              (len(sent), len(codes), FUZZ_FRAMES, players), file=sys.stderr)

        # The file server, from an address with a player: only what is meant for players.
        allowed = {"ruleset/base.xml", "thumbnail.png@" + SAMPLE_MODULE, "common.xml@" + SAMPLE_MODULE}
        paths = sorted(allowed) + [
            "campaign/db.xml", "campaign/db.restore.xml", "campaign/modulestate.xml", "campaign/chatlog.html",
            "campaign/CampaignRegistry.lua", "campaign/extensionstate.xml", "campaign/portraits/../db.xml",
            "campaign/images/../db.xml", "campaign/images/", "campaign/../../settings.xml", "db.xml",
            "db.xml@" + SAMPLE_MODULE, "client.xml@" + SAMPLE_MODULE, "definition.xml@" + SAMPLE_MODULE,
            "tokens/foe.png@" + SAMPLE_MODULE, "db.xml@..", "db.xml@", "@" + SAMPLE_MODULE,
            "common.xml@Nowhere", "ruleset/../campaigns/TestCampaign/db.xml", "ruleset/../../../etc/passwd",
            "/etc/passwd", "ruleset//base.xml", "ruleset/./base.xml", "ruleset/BASE.XML", "RULESET/base.xml",
            "ruleset/base.xml\x00.png", "ruleset/base.xml%00", "ruleset/%2e%2e/base.xml", "ruleset\\..\\base.xml",
            "ruleset/not-listed.xml", "ruleset/scripts/../base.xml", "rules/base.xml", "ruleset", "ruleset/",
            "extension/HouseRules/../../campaigns/TestCampaign/db.xml", "extension//extension.xml",
            "extension/Nowhere/extension.xml", "portraits/bobs", "portraits/../console.log",
            "campaign/portraits/bobs", "campaign/portraits/nobody", "tokens/../db.xml", "tokens/",
            "C:/Windows/win.ini", "console.log", "settings.xml", "../modules/StarterAdventure.mod",
            "modules/StarterAdventure.mod", "x" * 300, "ruleset/" + "a/" * 150 + "base.xml"]
        for path in paths:
            status, body = fetch(host.port, path)
            self.assertIn(status, ("HTTP/1.1 404 NOT FOUND", None) if path not in allowed else ("HTTP/1.1 200 OK",),
                          path)
            self.assertFalse([s for s in SECRETS if s in body], path)
        print("fetched %d file-server paths" % len(paths), file=sys.stderr)

        # Nothing reached a player that was not theirs; the host answers, its log stayed small.
        self.assertEqual(leaked([item for peer in self.seen for item in peer.seen]), [])
        self.assertIsNotNone(self.bob.chat("the table goes on"))
        self.assertIsNone(host.process.poll(), host.output())
        self.assertLess(os.path.getsize(os.path.join(host.data, "console.log")), 1 << 20)
        db = saved_database(self, host)
        for secret in SECRETS[:3]:
            self.assertIn(secret.decode(), db)
        for record in ("notes", "gmnotes", "story", "bobs", "id-7"):
            section = db[db.index("<%s>" % record):db.index("</%s>" % record)]
            self.assertNotIn("fz", section, record)
        for mark in ("AddressSanitizer", "runtime error:", "LeakSanitizer"):
            self.assertNotIn(mark, host.output())


if __name__ == "__main__":
    unittest.main()
