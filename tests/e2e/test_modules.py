"""Modules between a real host and its players: the host restores its module state, announces
the loaded module to a joining peer (MODSR, MODLR), serves its common part and thumbnail but not
its game master's part, refuses a request for a module it does not have, and a real player
without the archive fetches the host's common part into its cache; the state file round trips."""
import hashlib
import os
import shutil
import struct
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, console, read_text  # noqa: E402
from wire_peer import Peer, fetch, frame, strings  # noqa: E402

ARCHIVE = os.path.join(BINARY_DIR, "data", "modules", "StarterAdventure.mod")
NAME = "Starter Adventure"
STATE = ('<?xml version="1.0" encoding="iso-8859-1"?>\n<modulestate version="2.2">\n'
         '\t<module name="Starter Adventure">\n\t\t<loaded />\n\t\t<allow />\n\t</module>\n'
         '\t<module name="Gone">\n\t\t<loaded />\n\t</module>\n</modulestate>\n')


class Modules(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)
        os.makedirs(os.path.join(self.host.data, "modules"))
        shutil.copy(ARCHIVE, os.path.join(self.host.data, "modules"))
        with open(self.host.campaign_file("modulestate.xml"), "w") as f:
            f.write(STATE)
        with zipfile.ZipFile(ARCHIVE) as archive:
            self.common = archive.read("common.xml")
            self.thumbnail = archive.read("thumbnail.png")

    def test_the_host_announces_serves_and_keeps_its_modules(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())

        peer = Peer(host.port, "peer")
        self.addCleanup(peer.close)
        self.assertEqual(peer.next()[0], b"CONNR")
        peer.sock.sendall(frame(b"CON2Q"))
        announced = []
        while True:
            code, payload = peer.next()
            self.assertIsNotNone(code, "no MODLR")
            if code == b"MODSR":
                (name,), rest = strings(payload, 1)
                permission, loaded = struct.unpack("<ii", rest[:8])
                announced.append((name, permission, loaded, rest[8:28]))
            if code == b"MODLR":
                self.assertEqual(payload, b"")
                break
        self.assertEqual(announced, [(NAME, 1, 1, hashlib.sha1(self.common).digest())])

        # The common part and the thumbnail are served; the game master's part is not.
        self.assertEqual(fetch(host.port, "common.xml@" + NAME), ("HTTP/1.1 200 OK", self.common))
        self.assertEqual(fetch(host.port, "thumbnail.png@" + NAME), ("HTTP/1.1 200 OK", self.thumbnail))
        self.assertNotEqual(fetch(host.port, "db.xml@" + NAME)[0], "HTTP/1.1 200 OK")
        self.assertNotEqual(fetch(host.port, "common.xml@Gone")[0], "HTTP/1.1 200 OK")

        # A request for a module the host does not have changes nothing and is logged.
        peer.sock.sendall(frame(b"MODAQ", b"Nothing here\0"))
        self.assertTrue(host.wait_for(lambda: "unknown module Nothing here" in console(host), 60), console(host))

        # A real player without the archive fetches the host's common part into its cache.
        player = QuorvikRun(BINARY_DIR)
        self.addCleanup(player.close)
        player.launch("-c127.0.0.1", "-ualice", "-p%d" % host.port, "-l1")
        cache = os.path.join(player.data, "cache", host.campaign, NAME + ".dat")

        # (the cache is a pack in the packed form, which only the program reads)
        self.assertTrue(player.wait_for(lambda: os.path.exists(cache), STARTUP),
                        str(player.files("cache")) + console(player))
        self.assertEqual(player.terminate(), 0, player.output())

        # The state file comes back as restored: the module loaded and allowed, "Gone" dropped.
        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("modulestate.xml"))
        self.assertIn('<module name="Starter Adventure">\n\t\t<loaded />\n\t\t<allow />\n\t</module>', saved)
        self.assertNotIn("Gone", saved)


if __name__ == "__main__":
    unittest.main()
