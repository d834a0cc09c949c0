"""The whole protocol against the real host, as a hostile player would send it: every code of
the message table (read from its declaration, so that new codes are swept too) with malformed
payloads, a few thousand frames from a seeded fuzzer, and the file server's paths. Nothing that
is not the players' reaches them or changes, the host stays up and answers the other players,
and its log stays small."""
import os
import random
import re
import struct
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import (DB, SAMPLE_MODULE, SECRETS, Peer, campaign_host, fetch, frame,  # noqa: E402
                          identity_request, int32, joined, leaked, png, prepared_host, resident_kb, result_of,
                          saved_database, texts)
from quorvik_run import STARTUP, console  # noqa: E402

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
        """A fresh hostile player (one is let go after a few refusals), each from an address of its
        own: the host paces the logins of one address."""
        self.players += 1
        peer = joined(self, self.host.port, "fz%d" % self.players, "127.0.%d.%d" % (1 + self.players // 250,
                                                                                    1 + self.players % 250))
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



# Maps of the campaign below: a large one shared with every player, a small one only bob's, and
# a masked one (its mask hides everything) shared with the attacker.
MAPS = ('\t<maps>\r\n'
        '\t\t<big>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/big.png</bitmap>\r\n\t\t\t</image>\r\n'
        '\t\t\t<holder name="bob" />\r\n\t\t\t<holder name="mallory" />\r\n\t\t\t<holder name="carl" />\r\n\t\t</big>\r\n'
        '\t\t<bobsmap>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/small.png</bitmap>\r\n\t\t\t</image>\r\n'
        '\t\t\t<holder name="bob" />\r\n\t\t</bobsmap>\r\n'
        '\t\t<cave>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/small.png</bitmap>\r\n'
        '\t\t\t\t<mask>maskedimages/cave.png</mask>\r\n\t\t\t</image>\r\n'
        '\t\t\t<holder name="mallory" />\r\n\t\t</cave>\r\n'
        '\t\t<given>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/big.png</bitmap>\r\n\t\t\t</image>\r\n'
        '\t\t\t<holder name="bob" owner="true" />\r\n' +
        "".join('\t\t\t<holder name="placer%d" />\r\n' % n for n in range(12)) +
        '\t\t</given>\r\n'
        '\t</maps>\r\n')
# What a player may make the host hold (the host's own figures): records and bytes of its records,
# its image nodes' pixels, tokens and pointers on one picture, logins at once from one address.
RECORD_BYTES = 32 << 20
IMAGE_PIXELS = 4 << 20
TOKENS_PER_PICTURE = 100
POINTERS_PER_PICTURE = 50
LOGINS_AT_ONCE = 16
# The host's resident memory may grow this much over the attacks (the sanitizers double what it
# holds); without the bounds 8 blank images and their snapshots alone took it past 4 GB.
MEMORY_GROWTH_KB = 1200 * 1024
# What the names of one address may make the host hold together: four names' worth of records
# and bytes (32 MiB a name) and of pixels (2048x2048 a name), whatever the number of names.
NAMES_PER_ADDRESS = 4
# Names one address may keep logged in at once.
USERS_PER_ADDRESS = 16
ADDRESS_BYTES = NAMES_PER_ADDRESS * RECORD_BYTES
ADDRESS_PIXELS = NAMES_PER_ADDRESS * IMAGE_PIXELS
COLOURS_PER_ADDRESS = NAMES_PER_ADDRESS * 16
# What twelve names of one address may make the host's memory and db.xml grow by: their
# address's bytes (the sanitizers double what the host holds) and pixels (a drawing and its
# snapshot, four bytes a pixel each), and the game master's own data and the chat besides.
ADDRESS_MEMORY_KB = (2 * ADDRESS_BYTES + 2 * 4 * ADDRESS_PIXELS) // 1024 + 256 * 1024
ADDRESS_DB_BYTES = ADDRESS_BYTES + (1 << 20)
# The chat log grows by the chat an address may send at once and in a few seconds after it.
CHAT_LOG_GROWTH = 512 << 10


def grey_png(width, height, value=0):
    """A grey PNG of one value: a mask that hides (0) or shows (255) everything."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    data = zlib.compress((b"\0" + bytes([value]) * width) * height, 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def datar(path, type_code, value=b""):
    return frame(b"DATAR", texts(path) + bytes([type_code]) + texts("") + value)


def blank_image(width, height):
    """An image's DATAR value part without picture or mask: only its blank size counts."""
    return texts("") + b"\0" * 20 + texts("") + int32(0) * 6 + int32(width) + int32(height)


def text_frames(path, text):
    """A formatted text as a player's program sends it: DATAR pieces of 4000 characters, the last
    one flagged."""
    pieces = [text[at:at + 4000] for at in range(0, len(text), 4000)]
    return b"".join(datar(path, 4, bytes([n + 1 == len(pieces)]) + piece + b"\0") for n, piece in enumerate(pieces))


def zigzag_polygon(points):
    """A polygon stroke (drawing layer, erase) whose every edge crosses the whole int16 range
    through the picture's corner."""
    coords = b"".join(struct.pack("<hh", *((-32000 + i, -32000 + i) if i % 2 else (32000 - i, 32000 - i)))
                      for i in range(points))
    return int32(0) + int32(2) + int32(1) + int32(points) + coords


def snapshot_path(payload):
    """The announced path of an IMSSR payload."""
    parts = payload.split(b"\0")
    return payload[len(parts[0]) + 1 + 4:].split(b"\0")[0].decode("latin-1")


def sweep_host(test, maps=MAPS):
    """A host, not started yet, of a campaign with the game master's data and those maps; it is
    closed after the test. Skips the test without a display."""
    if not os.environ.get("DISPLAY"):
        test.skipTest("no display")
    host = prepared_host()
    test.addCleanup(host.close)
    host.write_database(DB.replace("</root>", maps + "</root>"))
    return host


class HostShares(unittest.TestCase):
    """Each attack of a hostile player against the real host while an honest player watches: the
    honest player's chat line comes back after each, the host's memory stays bounded, nothing
    secret reaches the attacker, and the game master's data saves and restarts unchanged."""

    def setUp(self):
        host = sweep_host(self)
        images = host.campaign_file("images")
        os.makedirs(images)
        with open(os.path.join(images, "big.png"), "wb") as f:
            f.write(png(4096, 4096))
        with open(os.path.join(images, "small.png"), "wb") as f:
            f.write(png(64, 64))
        os.makedirs(host.campaign_file("maskedimages"))
        with open(host.campaign_file("maskedimages/cave.png"), "wb") as f:
            f.write(grey_png(64, 64, 0))
        os.makedirs(host.campaign_file("tokens"))
        with open(host.campaign_file("tokens/orc.png"), "wb") as f:
            f.write(png(16, 16))
        os.makedirs(os.path.join(host.data, "tokens", "shared"))
        with open(os.path.join(host.data, "tokens", "shared", "coin.png"), "wb") as f:
            f.write(png(16, 16))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.host = host
        self.bob = joined(self, host.port, "bob")
        self.waits = {}

    def watched(self, what):
        """The honest player's chat line comes back after the attack; how long it took is kept."""
        start = time.time()
        self.assertIsNotNone(self.bob.chat("after " + what, 120), what + "\n" + self.host.output()[-3000:])
        self.waits[what] = time.time() - start
        self.assertIsNone(self.host.process.poll(), self.host.output())

    def attacker(self, name="mallory", source="127.0.0.3"):
        peer = joined(self, self.host.port, name, source)
        self.assertIsNotNone(peer.chat("here"))
        return peer

    def again(self, peer, name="mallory", source="127.0.0.3"):
        """The attacker, logged in again when the host let it go."""
        if peer.chat("still here?", 120) is not None:
            return peer
        self.seen += peer.seen
        return self.attacker(name, source)

    def character(self, peer):
        result, frames = result_of(peer, identity_request("", "charsheet"))
        self.assertEqual(result, 0)
        return frames[-1][1][4:].split(b"\0")[1].decode()

    def game_masters_data_stays(self, db):
        """The game master's data is as it was in the saved db.xml; the campaign restarts and saves
        byte-identical, and the sanitizers found nothing."""
        host = self.host
        original = DB.replace("\r\n", "\n")
        self.assertIn("<p>Chapter one", db[db.index("<story>"):db.index("</story>")])
        for record in ("notes", "gmnotes"):
            self.assertEqual(db[db.index("<%s>" % record):db.index("</%s>" % record)],
                             original[original.index("<%s>" % record):original.index("</%s>" % record)], record)
        with open(host.campaign_file("db.xml"), "rb") as f:
            saved = f.read()
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        saved_database(self, host)
        with open(host.campaign_file("db.xml"), "rb") as f:
            self.assertEqual(f.read(), saved)
        for mark in ("AddressSanitizer", "runtime error:", "LeakSanitizer"):
            self.assertNotIn(mark, host.output())

    def test_each_attack_leaves_the_table_its_pace_and_its_data(self):
        host = self.host
        base_kb = resident_kb(host.process.pid)
        self.watched("nothing")
        self.seen = []
        mallory = self.attacker()
        ident = self.character(mallory)
        sheet = "charsheet." + ident

        # Snapshots of the 4096x4096 map: twenty requests of each layer at once, before the strokes
        # below (what a player asks after its strokes waits behind them, and is refused past what
        # it may have waiting).
        mallory.send(b"".join(frame(b"IMSSQ", texts("maps.big.image") + int32(n % 2)) for n in range(40)))
        self.watched("snapshots")
        answers = [p for c, p in mallory.until(b"IMSSR", 120) or [] if c == b"IMSSR"]
        self.assertTrue(answers, "a snapshot of the shared map reaches the attacker")

        # Strokes: the attacker's own 2x2 image, its drawing lock, 300 polygon frames whose
        # edges span the whole coordinate range.
        own = sheet + ".sketch"
        mallory.send(datar(own, 5, blank_image(2, 2)) + frame(b"IMGLQ", texts(own) + b"\1"))
        mallory.send(b"".join(frame(b"IMSTQ", texts(own) + zigzag_polygon(2000)) for _ in range(300)))
        self.watched("strokes")
        mallory = self.again(mallory)

        # A snapshot is read only by the user it was made for: bob's map's, from the attacker's
        # address, is not served.
        self.bob.send(frame(b"IMSSQ", texts("maps.bobsmap.image") + int32(0)))
        bobs = self.bob.until(b"IMSSR", 120)
        self.assertIsNotNone(bobs)
        path = snapshot_path(bobs[-1][1])
        self.assertEqual(fetch(host.port, path, source="127.0.0.3")[0], "HTTP/1.1 404 NOT FOUND")
        self.assertEqual(fetch(host.port, path)[0], "HTTP/1.1 200 OK")
        self.watched("snapshot names")

        # A token field names only pictures the player may place.
        mallory.send(datar(sheet + ".token", 7, texts("campaign/tokens/orc.png")))
        self.watched("token field")

        # Limits per picture: the attacker tries to fill the shared map with tokens and
        # pointers; another player still places its own. A token it placed under the mask it
        # deletes.
        coin = "tokens/shared/coin.png"
        mallory.send(b"".join(frame(b"PNTRQ", texts("maps.big.image", ident) + int32(0) + int32(n) + int32(1) +
                                    texts("") + int32(1) * 4) for n in range(1005)))
        mallory = self.again(mallory)
        mallory.send(b"".join(frame(b"TOKAQ", texts("maps.big.image", coin) + int32(5) + int32(5))
                              for _ in range(1005)))
        mallory = self.again(mallory)
        mallory.send(frame(b"TOKAQ", texts("maps.cave.image", coin) + int32(30) + int32(30)))
        mallory.chat("hidden token placed", 120)
        mallory.send(frame(b"TOKDQ", texts("maps.cave.image") + int32(1)))
        mallory = self.again(mallory)
        carl = self.attacker("carl", "127.0.0.4")
        carls = self.character(carl)
        carl.send(frame(b"TOKAQ", texts("maps.big.image", coin) + int32(7) + int32(7)))
        self.assertIsNotNone(carl.until(b"TOKAR", 60), "carl places a token")
        carl.send(frame(b"PNTRQ", texts("maps.big.image", carls) + int32(0) + int32(1) + int32(1) + texts("") +
                        int32(2) * 4))
        self.assertIsNotNone(carl.until(b"PNTRR", 60), "carl draws a pointer")
        self.watched("limits per picture")

        # Records: eight 64-megapixel blank images, each asked for its snapshot; then 12 MB of
        # 4000-byte strings (the attacker is let go once its budget is full).
        trudy = self.attacker("trudy", "127.0.0.6")
        pictures = "charsheet." + self.character(trudy)
        trudy.send(b"".join(datar("%s.pic%d" % (pictures, n), 5, blank_image(8000, 8000)) +
                            frame(b"IMSSQ", texts("%s.pic%d" % (pictures, n)) + int32(0)) for n in range(8)))
        self.watched("images")
        text = b"x" * 4000
        for sent in range(0, 3000, 50):
            batch = b"".join(datar("%s.scribbles.n%d" % (sheet, sent + i), 2, text + b"\0") for i in range(50))
            if not mallory.send(batch) or mallory.chat("records %d" % sent, 120) is None:
                break
        self.watched("records")
        mallory = self.again(mallory)

        # Logins: forty quick logins from one address are paced; a repeated ready message is
        # answered once.
        accepted = 0
        for n in range(40):
            peer = Peer(host.port, "loop%d" % n, "127.0.0.5")
            code, payload = peer.next(30)
            accepted += code == b"CONNR" and payload[2:3] == b"\0"
            peer.close()
        self.assertLessEqual(accepted, LOGINS_AT_ONCE + 10)
        self.assertGreaterEqual(accepted, 1)
        carl.send(frame(b"CON2Q") * 30)
        self.assertIsNotNone(carl.chat("ready once", 120))
        # The join's token library may still be on its way (it follows the records carl holds),
        # but each of its pictures is announced once.
        library = [p for c, p in carl.seen if c == b"TLIBR"]
        self.assertEqual(len(library), len(set(library)))
        self.watched("logins")

        # The host's memory stayed bounded; nothing secret reached the attackers.
        grown = resident_kb(host.process.pid) - base_kb
        print("host memory grew %d MB; chat waits: %s" %
              (grown // 1024, ", ".join("%s %.2f s" % (k, v) for k, v in self.waits.items())), file=sys.stderr)
        self.assertLess(grown, MEMORY_GROWTH_KB)
        self.seen += mallory.seen + carl.seen + trudy.seen
        self.assertEqual(leaked(self.seen), [])
        self.assertFalse([p for c, p in self.seen if c == b"IMSSR" and b"bobsmap" in p])

        # What the players made stayed within their budgets; the game master's data is as it was.
        db = saved_database(self, host)
        print("db: %d strings, %d tokens, %d pointers; console:\n%s" % (db.count("x" * 4000), db.count("<token>"),
              db.count("<pointer>"), "\n".join(l for l in console(host).splitlines() if "Refused" in l or "many" in l)[-4000:]), file=sys.stderr)
        self.assertLess(db.count("x" * 4000), RECORD_BYTES // 4000 + 1)
        self.assertNotIn("pic0", db)
        self.assertNotIn("campaign/tokens/orc.png", db)
        cave = db[db.index("<cave>"):db.index("</cave>")]
        self.assertNotIn("<token>", cave)
        big = db[db.index("<big>"):db.index("</big>")]
        self.assertLessEqual(big.count("<token>"), TOKENS_PER_PICTURE + 1)
        self.assertLessEqual(big.count("<pointer>"), POINTERS_PER_PICTURE + 1)
        self.game_masters_data_stays(db)


    def names(self, prefix, source, count, seen):
        """Players of one address, each with a character of its own, one after another: the
        address keeps at most USERS_PER_ADDRESS names logged in, so the earliest leave as later
        ones come (what each saw goes into seen)."""
        online = []
        for n in range(count):
            if len(online) == USERS_PER_ADDRESS:
                leaving = online.pop(0)
                leaving.close()
                seen += leaving.seen
            peer = self.joined_when_room("%s%d" % (prefix, n), source)
            online.append(peer)
            yield peer, "charsheet." + self.character(peer)
        for peer in online:
            seen += peer.seen

    def joined_when_room(self, name, source):
        """The attacker, logged in once the host has seen an earlier name of its address leave."""
        for _ in range(30):
            peer = Peer(self.host.port, name, source)
            code, payload = peer.next(60)
            if code == b"CONNR" and payload[:3] == b"\x02\x02\x00":
                self.addCleanup(peer.close)
                peer.send(frame(b"CON2Q"))
                self.assertIsNotNone(peer.chat("here"))
                return peer
            peer.close()
            time.sleep(1)
        self.fail("%s never logged in" % name)

    def test_many_names_of_one_address_hold_a_few_names_worth(self):
        host = self.host
        base_kb = resident_kb(host.process.pid)
        with open(host.campaign_file("db.xml"), "rb") as f:
            base_db = len(f.read())
        self.watched("nothing")
        seen = []

        # Twelve names of one address, all logged in at once, each store four texts of a million characters and two
        # blank images of 2048x1024, each asked for its snapshot: the address keeps four names'
        # worth of both.
        paragraph = b"<p>" + b"y" * 3993 + b"</p>"
        for peer, sheet in self.names("holder", "127.0.0.7", 12, seen):
            peer.send(b"".join(text_frames("%s.notes%d" % (sheet, n), paragraph * 250) for n in range(4)))
            peer.send(b"".join(datar("%s.board%d" % (sheet, n), 5, blank_image(2048, 1024)) +
                               frame(b"IMSSQ", texts("%s.board%d" % (sheet, n)) + int32(0)) for n in range(2)))
            peer.chat("stored", 120)
        self.watched("names of one address")

        # Twelve names of another address place all the tokens and pointers they may on the map the
        # game master gave bob: bob still places his.
        coin = "tokens/shared/coin.png"
        for peer, sheet in self.names("placer", "127.0.0.8", 12, seen):
            ident = sheet.split(".")[1]
            peer.send(b"".join(frame(b"TOKAQ", texts("maps.given.image", coin) + int32(n % 90) + int32(5))
                               for n in range(105)) +
                      b"".join(frame(b"PNTRQ", texts("maps.given.image", ident) + int32(0) + int32(n) + int32(1) +
                                     texts("") + int32(1) * 4) for n in range(55)))
            peer.chat("placed", 120)
        bobs = self.character(self.bob)
        self.bob.send(frame(b"TOKAQ", texts("maps.given.image", coin) + int32(3) + int32(3)))
        self.assertIsNotNone(self.bob.until(b"TOKAR", 60), "bob places a token on his map")
        self.bob.send(frame(b"PNTRQ", texts("maps.given.image", bobs) + int32(0) + int32(1) + int32(1) + texts("") +
                            int32(2) * 4))
        self.assertIsNotNone(self.bob.until(b"PNTRR", 60), "bob draws a pointer on his map")
        # bob's program sends the map the game master gave him back with a grid: it is taken.
        self.bob.send(datar("maps.given.image", 5, texts("images/big.png") + b"\0" * 20 + texts("") +
                            int32(50) + int32(0) * 4 + int32(100) + int32(4096) * 2))
        self.watched("names on one picture")

        # Five names of a third address give colours to seventeen characters each.
        painted = set()
        for peer, _ in self.names("painter", "127.0.0.9", 5, seen):
            idents = [self.character(peer) for _ in range(17)]
            painted.update(ident.encode() for ident in idents)
            peer.send(b"".join(frame(b"PNTCQ", texts(ident) + int32(0x123456)) for ident in idents))
            peer.chat("painted", 120)
        self.watched("colours")
        colours = len({p.split(b"\0")[0] for c, p in self.bob.seen if c == b"PNTCR"} & painted)
        self.assertLessEqual(colours, COLOURS_PER_ADDRESS)

        # A chat flood: 500 lines of 4000 characters at once. The host takes what the address may
        # send, lets the flooder go, and the chat log grows by no more than that.
        log_before = os.path.getsize(host.campaign_file("chatlog.html"))
        flooder = self.attacker("flooder", "127.0.0.10")
        line = texts("flooder", "chatfont", "f" * 4000) + b"\0"
        flooder.send(b"".join(frame(b"CHATQ", line) for _ in range(500)))
        self.assertTrue(flooder.closed_by_host(120), "the flooder is let go")
        self.watched("chat flood")
        relayed = sum(1 for c, p in self.bob.seen if c == b"CHATR" and p == line)
        log_growth = os.path.getsize(host.campaign_file("chatlog.html")) - log_before
        self.assertLess(log_growth, CHAT_LOG_GROWTH)

        grown = resident_kb(host.process.pid) - base_kb
        print("host memory grew %d MB (bound %d MB); %d chat lines of the flood relayed, chat log +%d KB; "
              "bob saw %d colours of one address; chat waits: %s" %
              (grown // 1024, ADDRESS_MEMORY_KB // 1024, relayed, log_growth // 1024, colours,
               ", ".join("%s %.2f s" % (k, v) for k, v in self.waits.items())), file=sys.stderr)
        self.assertLess(grown, ADDRESS_MEMORY_KB)
        self.assertEqual(leaked(seen + flooder.seen), [])

        db = saved_database(self, host)
        held = db.count("y" * 3993)
        given = db[db.index("<given>"):db.index("</given>")]
        print("db.xml grew %d KB (bound %d KB): %d paragraphs of the texts, %d boards, %d tokens and %d pointers "
              "on bob's map" % ((len(db) - base_db) // 1024, ADDRESS_DB_BYTES // 1024, held,
                                 db.count("<board"), given.count("<token>"), given.count("<pointer>")),
              file=sys.stderr)
        self.assertLess(len(db) - base_db, ADDRESS_DB_BYTES)
        self.assertLessEqual(held * 4000, ADDRESS_BYTES)
        self.assertLessEqual(db.count("<board"), ADDRESS_PIXELS // (2048 * 1024))
        self.assertIn("<gridsize>50</gridsize>", given)
        self.assertLessEqual(given.count("<token>"), NAMES_PER_ADDRESS * TOKENS_PER_PICTURE + 1)
        self.assertLessEqual(given.count("<pointer>"), NAMES_PER_ADDRESS * POINTERS_PER_PICTURE + 1)
        self.game_masters_data_stays(db)


if __name__ == "__main__":
    unittest.main()
