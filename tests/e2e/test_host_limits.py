"""What one player can make the real host hold or do is bounded: file connections per address
and only for addresses with a logged-in user; readers of a module's large picture hold no copy of
it; a named pipe named as a picture is refused and holds nothing up; portraits are small pictures, checked from their
header, and paced; a module part that would make millions of nodes is refused; unfinished
formatted texts are bounded per player; a player's long stories are taken and a text of odd tags
is measured as the tree it makes; window sizes from a player stay in range; and the game
master's "/chatimport" of a device returns."""
import os
import shutil
import socket
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import (DB, Peer, campaign_host, console, fetch, flood_module, frame, identity_request,  # noqa: E402
                          int32, joined, png, portrait_chunks, prepared_host, resident_kb, result_of,
                          saved_database, texts)
from quorvik_run import STARTUP  # noqa: E402
from quorvik_run import chat_log, read_text  # noqa: E402
from test_chat import own_display, say  # noqa: E402
from test_host_sweep import datar, text_frames  # noqa: E402


def character(test, peer):
    """A new character for the player; its id."""
    result, frames = result_of(peer, identity_request("", "charsheet"))
    test.assertEqual(result, 0)
    return frames[-1][1][4:].split(b"\0")[1].decode()


class HostLimits(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")

    def test_file_requests_need_a_player_at_the_address_and_are_few_per_player(self):
        host = campaign_host(self)
        with open(os.path.join(host.data, "rulesets", "Starter", "base.xml"), "rb") as f:
            base = f.read()

        def held(source, count):
            """Unfinished file requests from the address, kept open."""
            sockets = []
            for _ in range(count):
                s = socket.socket()
                s.bind((source, 0))
                s.connect(("127.0.0.1", host.port))
                s.sendall(b"\xff\xff\xff\xffFILEXGET /ruleset/base.xml")
                sockets.append(s)
            self.addCleanup(lambda: [s.close() for s in sockets])
            return sockets

        # No user from this address: its requests are closed unanswered, and however many it
        # opens, a player downloads meanwhile.
        self.assertEqual(fetch(host.port, "ruleset/base.xml", source="127.0.0.2"), (None, b""))
        held("127.0.0.2", 70)
        joined(self, host.port, "alice")
        self.assertEqual(fetch(host.port, "ruleset/base.xml"), ("HTTP/1.1 200 OK", base))
        # A player's own unfinished requests are held to its share: another player downloads.
        held("127.0.0.1", 70)
        joined(self, host.port, "bob", source="127.0.0.3")
        self.assertEqual(fetch(host.port, "ruleset/base.xml", source="127.0.0.3"), ("HTTP/1.1 200 OK", base))
        self.assertEqual(host.terminate(), 0, host.output())

    def started(self, host):
        self.addCleanup(host.close)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        return host

    def test_readers_of_a_module_picture_hold_no_copy_of_it(self):
        # The sample module's map, 24 MB of noise: sixteen addresses, four slow readers each.
        host = prepared_host()
        archive = os.path.join(host.data, "modules", "StarterAdventure.mod")
        with zipfile.ZipFile(archive) as old:
            entries = [(info, old.read(info)) for info in old.infolist()]
        size = 24 << 20
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as new:
            for info, data in entries:
                new.writestr(info.filename, os.urandom(size) if info.filename == "Old Mill.png" else data)
        # What the host holds, not what the address checker keeps of what it freed.
        host.env["ASAN_OPTIONS"] = host.env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=4"
        self.started(host)
        bob = joined(self, host.port, "bob")
        self.assertIsNotNone(bob.chat("before"))
        base_kb = resident_kb(host.process.pid)
        request = b"\xff\xff\xff\xffFILEXGET /Old Mill.png@Starter Adventure HTTP/1.0\r\n\r\n"
        readers = []
        for n in range(16):
            source = "127.0.6.%d" % (n + 1)
            joined(self, host.port, "reader%d" % n, source)
            for _ in range(4):
                s = socket.socket()
                self.addCleanup(s.close)
                s.bind((source, 0))
                s.connect(("127.0.0.1", host.port))
                s.sendall(request)
                s.setblocking(False)
                readers.append([s, b"", 0])
        # Each takes 64 KB a second, well within the host's patience for a reader that moves.
        peak_kb = 0
        for _ in range(20):
            for reader in readers:
                try:
                    data = reader[0].recv(65536)
                except BlockingIOError:
                    continue
                if b"\r\n\r\n" not in reader[1]:
                    reader[1] += data
                reader[2] += len(data)
            peak_kb = max(peak_kb, resident_kb(host.process.pid))
            time.sleep(0.5)
        heads = [r[1].split(b"\r\n\r\n")[0] for r in readers]
        print("64 slow readers of a module's 24 MB picture: the host grew %d MB at most" %
              ((peak_kb - base_kb) // 1024), file=sys.stderr)
        self.assertEqual([h for h in heads if b"Content-Length: %d" % size not in h], [])
        self.assertLess(peak_kb - base_kb, 48 * 1024)
        self.assertIsNotNone(bob.chat("after"))
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_named_pipe_named_as_a_picture_is_refused(self):
        # bob holds a map whose picture is a named pipe nothing ever writes to.
        host = prepared_host()
        host.write_database(DB.replace("</root>", '\t<maps>\r\n\t\t<pipe>\r\n\t\t\t<image type="image">\r\n'
                                       '\t\t\t\t<bitmap>images/pipe.png</bitmap>\r\n\t\t\t</image>\r\n'
                                       '\t\t\t<holder name="bob" />\r\n\t\t</pipe>\r\n\t</maps>\r\n</root>'))
        os.makedirs(host.campaign_file("images"))
        os.mkfifo(host.campaign_file("images/pipe.png"))
        self.started(host)
        bob = joined(self, host.port, "bob")
        self.assertIsNotNone(bob.chat("the map is mine"), host.output()[-3000:])
        self.assertEqual(fetch(host.port, "campaign/images/pipe.png"), ("HTTP/1.1 404 NOT FOUND", b""))
        began = time.time()
        self.assertIsNotNone(bob.chat("still here"), host.output()[-3000:])
        print("a named pipe asked for as a picture: refused; bob's chat line back after %.3f s" %
              (time.time() - began), file=sys.stderr)
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_portrait_is_a_small_picture_and_uploads_are_paced(self):
        host = campaign_host(self)
        mallory = joined(self, host.port, "mallory")
        ident = character(self, mallory)
        stored = host.campaign_file(os.path.join("portraits", ident))
        # A quarter of a megabyte that claims 8000x8000 pixels: refused from its header.
        mallory.send(portrait_chunks(png(8000, 8000)))
        frames = mallory.chat("after the large portrait")
        self.assertIsNotNone(frames)
        self.assertNotIn(b"CHPRR", [code for code, _ in frames])
        self.assertFalse(os.path.exists(stored))
        # Ten small portraits at once: a few are taken, the rest wait for their turn.
        mallory.send(portrait_chunks(png(16, 16)) * 10)
        frames = mallory.chat("after ten portraits")
        self.assertIsNotNone(frames)
        announced = [payload for code, payload in frames if code == b"CHPRR"]
        self.assertGreaterEqual(len(announced), 1)
        self.assertLessEqual(len(announced), 5)
        self.assertTrue(os.path.exists(stored))
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_module_part_that_would_make_too_many_nodes_is_refused(self):
        folder = tempfile.mkdtemp(prefix="qvflood-")
        self.addCleanup(shutil.rmtree, folder, True)
        archive = flood_module(folder, 1000000)
        self.assertLess(os.path.getsize(archive), 64 * 1024)
        host = campaign_host(self, modules=[(archive, "Flood")])
        self.assertTrue(host.wait_for(
            lambda: "The part db.xml of the module Flood was not loaded: it holds 1000001 elements" in console(host),
            60), console(host))
        # The rest of the table goes on: the sample module is there, a player is answered.
        mallory = joined(self, host.port, "mallory")
        mallory.send(frame(b"MODAQ", texts("Flood")))
        self.assertIsNotNone(mallory.chat("still here"))
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_players_unfinished_texts_are_bounded_together(self):
        host = campaign_host(self)
        mallory = joined(self, host.port, "mallory")
        ident = character(self, mallory)
        piece = b"<p>" + b"y" * 3990 + b"</p>"

        def chunk(node, text, final):
            path = "charsheet.%s.%s" % (ident, node)
            return frame(b"DATAR", texts(path) + b"\x04" + texts("") + (b"\x01" if final else b"\x00") + text + b"\0")

        # Three texts of nearly a megabyte each, none finished: the third is more than one
        # player may have waiting.
        for node in ("first", "second", "third"):
            mallory.send(chunk(node, piece, False) * 250)
        for node in ("first", "second", "third"):
            mallory.send(chunk(node, b"<p>end of " + node.encode() + b"</p>", True))
        self.assertIsNotNone(mallory.chat("texts sent"))
        self.assertIn("too much unfinished text", console(host))
        db = saved_database(self, host)
        self.assertIn("end of first", db)
        self.assertIn("end of second", db)
        self.assertNotIn("end of third", db)

    def test_a_players_long_stories_are_taken_and_odd_tags_are_measured_as_their_trees(self):
        host = campaign_host(self, display=own_display(self))
        base_kb = resident_kb(host.process.pid)

        def repeated(piece, size):
            return piece * (size // len(piece))

        def told(peer, what, seconds=60):
            """The line the host told the player about what it did not take, or None."""
            end = time.time() + seconds
            while time.time() < end:
                for code, payload in peer.seen:
                    if code == b"CHATR" and what in payload:
                        return payload
                peer.next(1)
            return None

        # alice's stories of 900 KB each: 20-character and 50-character paragraphs, and paragraphs
        # of 100 characters opening with a bold word. All are taken.
        alice = joined(self, host.port, "alice")
        ident = character(self, alice)
        stories = {"short": repeated(b"<p>" + b"w" * 20 + b"</p>\n", 900000),
                   "lines": repeated(b"<p>" + b"v" * 50 + b"</p>\n", 900000),
                   "bold": repeated(b"<p><b>Bold </b>" + b"u" * 95 + b"</p>\n", 900000)}
        for node, text in stories.items():
            alice.send(text_frames("charsheet.%s.%s" % (ident, node), text))
        self.assertIsNotNone(alice.chat("stories sent", 120))
        # A larger one is refused, and alice reads how long it is.
        larger = repeated(b"<p>" + b"x" * 50 + b"</p>\n", 1200000)
        alice.send(text_frames("charsheet.%s.larger" % ident, larger))
        line = told(alice, b"did not take your text")
        self.assertIsNotNone(line, console(host)[-2000:])
        # Its own length, beside what the host counts of it.
        self.assertIn(("it is %s bytes long, " % format(len(larger), ",")).encode(), line)
        self.assertIn(b"as the host keeps it, and the host takes 1,048,576 bytes of a text at most", line)

        # Two players of two addresses, a megabyte of odd tags each: measured as their trees,
        # refused; bob's note and story are taken after them.
        for name, source in (("mallory", "127.0.0.2"), ("trudy", "127.0.0.3")):
            peer = joined(self, host.port, name, source=source)
            odd = character(self, peer)
            for tag in (b"<p\x0b/>", b"<p\x0c/>"):
                peer.send(text_frames("charsheet.%s.odd" % odd, repeated(tag, 1 << 20)))
            self.assertIsNotNone(peer.chat("odd tags sent", 120))
        refusals = [l for l in console(host).splitlines() if "records hold as many bytes as they may" in l]
        self.assertEqual(len(refusals), 4, console(host)[-3000:])
        bob = joined(self, host.port, "bob", source="127.0.0.4")
        bobs = character(self, bob)
        bob.send(datar("charsheet.%s.note" % bobs, 2, b"Meet at the mill\0") +
                 text_frames("charsheet.%s.story" % bobs, stories["lines"]))
        self.assertIsNotNone(bob.chat("note and story sent", 120))
        self.assertIsNone(told(bob, b"did not take", 5))
        grown = resident_kb(host.process.pid) - base_kb
        print("host memory grew %d MB" % (grown // 1024), file=sys.stderr)

        # All of it is in db.xml after "/save".
        count = chat_log(host).count(b"Campaign saved.")
        say(host, "/save")
        self.assertTrue(host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > count, 120))
        db = read_text(host.campaign_file("db.xml"))
        self.assertEqual(db.count("<p>" + "w" * 20 + " </p>"), 900000 // 28)
        self.assertEqual(db.count("<p>" + "v" * 50 + " </p>"), 2 * (900000 // 58))
        self.assertEqual(db.count("<p><b>Bold </b>" + "u" * 95 + " </p>"), 900000 // 115)
        self.assertEqual(db.count("x" * 50), 0)
        self.assertIn(">Meet at the mill<", db)
        self.assertNotIn("<odd type=\"formattedtext\">\n\t", db)
        self.assertEqual(host.terminate(), 0, host.output())

    def test_window_sizes_and_viewer_lists_from_a_player_stay_bounded(self):
        host = campaign_host(self)
        mallory = joined(self, host.port, "mallory")
        ident = character(self, mallory)
        for width, height in ((0x7FFFFFFF, 0x7FFFFFFF), (-0x80000000, 0x7FFFFFFF)):
            mallory.send(frame(b"WINBQ", texts("charsheet", "charsheet." + ident) + int32(width) + int32(height)))
            self.assertIsNotNone(mallory.chat("sized"), host.output())
        # Made-up window keys: a player is listed for a bounded number, then let go.
        viewer = joined(self, host.port, "viewer")
        viewer.send(b"".join(frame(b"WINVQ", texts("junk:%d" % i) + int32(1)) for i in range(5000)))
        self.assertTrue(viewer.closed_by_host(60))
        self.assertIn("'viewer' is listed as viewing too many windows", console(host))
        self.assertIsNotNone(mallory.chat("still here"))
        self.assertIsNone(host.process.poll(), host.output())
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_chat_import_of_a_device_returns(self):
        host = campaign_host(self, display=own_display(self))
        mallory = joined(self, host.port, "mallory")
        say(host, "/chatimport /dev/zero")
        self.assertIsNotNone(mallory.chat("the host still answers", 60))
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
