"""Joining a real host: the real player downloads the ruleset it lacks into its session cache
and both sides log the login; a second player of the same name is refused; a player typing wrong
passwords has the tries she is told and sends only what she typed; a peer written from the frame
layout joins step by step; hostile requests to the file server are refused while the host goes
on serving."""
import hashlib
import io
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from launcher_screen import (ADDRESS, ASKED_PASSWORD, CAMPAIGN_PASSWORD, HEIGHT, NEW_CAMPAIGN, PASSWORD_OK,  # noqa: E402
                             START, USER, WIDTH, LauncherScreen, asks_password, launcher_window, page_shown, rgb)
from launcher_screen import TITLE as LAUNCHER_TITLE  # noqa: E402
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, console, keep_screenshot, own_display  # noqa: E402
from hostile_peer import PROGRAM_LOGIN  # noqa: E402
from wire_peer import Peer, fetch, frame, strings, texts  # noqa: E402
from xgrab import write_png  # noqa: E402

DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<charsheet>\r\n\t\t<peer>\r\n\t\t\t<holder name="peer" owner="true" />\r\n'
      '\t\t\t<hp type="number">3</hp>\r\n\t\t</peer>\r\n\t</charsheet>\r\n</root>\r\n')


def identity_request(ident, parent, label="name", flags=0):
    return frame(b"IDENQ", texts(ident, parent, label) + struct.pack("<i", flags))


class LoginRelay:
    """Passes one player's connection on to the host and notes what the player's logins sent:
    the login value and the password of each CONNQ, and the result of each CONNR the host
    answered."""

    def __init__(self, host_port):
        self.host_port = host_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.values, self.passwords, self.results = [], [], []
        self.host_closed = False
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        player, _ = self.listener.accept()
        host = socket.create_connection(("127.0.0.1", self.host_port))
        threading.Thread(target=self.carry, args=(host, player, True), daemon=True).start()
        self.carry(player, host, False)

    def carry(self, source, sink, from_host):
        data = b""
        while True:
            try:
                chunk = source.recv(1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                self.host_closed = self.host_closed or from_host
                try:
                    sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                source.close()
                return
            data += chunk
            while len(data) >= 9 and len(data) >= 9 + struct.unpack("<I", data[:4])[0]:
                length = struct.unpack("<I", data[:4])[0]
                code, payload, data = data[4:9], data[9:9 + length], data[9 + length:]
                if code == b"CONNQ":
                    self.values.append(payload[:20])
                    self.passwords.append(strings(payload[20:], 2)[0][1])
                elif code == b"CONNR":
                    self.results.append(struct.unpack("b", payload[2:3])[0])
            try:
                sink.sendall(chunk)
            except OSError:
                source.close()
                return

    def close(self):
        self.listener.close()


class Join(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def start_host(self):
        self.host.write_database(DB)
        self.host.start("-l1")
        self.assertTrue(self.host.wait_for(self.host.running_ui, STARTUP), self.host.output())

    def player(self, name):
        run = QuorvikRun(BINARY_DIR)
        self.addCleanup(run.close)
        # The player has no ruleset at all: everything comes from the host.
        os.rename(os.path.join(run.data, "rulesets", "Starter"), os.path.join(run.root, "Starter-elsewhere"))
        run.launch("-c127.0.0.1", "-u" + name, "-p%d" % self.host.port, "-l1")
        return run

    def test_a_player_downloads_what_it_lacks_and_a_second_of_its_name_is_refused(self):
        self.start_host()
        alice = self.player("alice")
        self.assertTrue(alice.wait_for(alice.running_ui, STARTUP), alice.output())
        self.assertTrue(self.host.wait_for(lambda: "'alice' connected" in console(self.host), 60))
        self.assertIn("'alice' connected", console(alice))

        # The ruleset files the host lists are in the session cache, byte for byte.
        pack = os.path.join(alice.data, "cache", self.host.campaign, "campaign.dat")
        ruleset = os.path.join(self.host.data, "rulesets", "Starter")
        with open(pack, "rb") as f:
            packed = f.read()
        self.assertEqual(packed[:6], b"QVPAK1")  # the session cache is kept packed
        with zipfile.ZipFile(io.BytesIO(bytes(255 - b for b in packed[6:]))) as cache:
            names = [n for n in cache.namelist() if n.startswith("ruleset/")]
            self.assertIn("ruleset/base.xml", names)
            self.assertIn("ruleset/scripts/starter.lua", names)
            self.assertIn("ruleset/graphics/frames/desktop.png", names)
            for name in names:
                with open(os.path.join(ruleset, name[len("ruleset/"):]), "rb") as f:
                    self.assertEqual(cache.read(name), f.read(), name)

        twin = self.player("alice")
        self.assertEqual(twin.ended(STARTUP), 1, twin.output())
        self.assertIn("User name already in use", twin.output())
        # The first alice is still at the table.
        self.assertIsNone(alice.process.poll())
        self.assertEqual(alice.terminate(), 0, alice.output())
        self.assertEqual(self.host.terminate(), 0, self.host.output())

    def test_a_peer_from_the_frame_layout_joins_step_by_step(self):
        self.start_host()
        peer = Peer(self.host.port, "peer")
        self.addCleanup(peer.close)
        code, payload = peer.next()
        self.assertEqual(code, b"CONNR")
        self.assertEqual(payload[:3], b"\x02\x02\x00")
        (campaign, setting, ruleset, package), rest = strings(payload[3:], 4)
        self.assertEqual((campaign, ruleset, package), (self.host.campaign, "Starter", ""))
        self.assertEqual(rest, b"\0" * 20)  # a ruleset folder has no package

        peer.sock.sendall(frame(b"CNDBQ"))
        listed = {}
        while True:
            code, payload = peer.next()
            self.assertIsNotNone(code, "the list ended without CNDER")
            if code == b"CNDER":
                break
            self.assertEqual(code, b"CNDBR")
            (name,), rest = strings(payload, 1)
            listed[name] = (rest[:20], struct.unpack("<i", rest[20:24])[0])
        self.assertIn("base.xml", listed)
        self.assertIn("scripts/starter.lua", listed)
        for name, (digest, size) in listed.items():
            status, body = fetch(self.host.port, "ruleset/" + name)
            self.assertEqual(status, "HTTP/1.1 200 OK", name)
            self.assertEqual((hashlib.sha1(body).digest(), len(body)), (digest, size), name)

        # Ready: the nodes it owns, then the token library.
        peer.sock.sendall(frame(b"CON2Q"))
        code, payload = peer.next()
        self.assertEqual(code, b"DATAR")
        self.assertTrue(payload.startswith(b"charsheet.peer\0"), payload)
        while code != b"TLIBR":
            code, payload = peer.next()
            self.assertIsNotNone(code, "no token library")
        (picture,), _ = strings(payload, 1)
        self.assertTrue(picture.startswith("ruleset/tokens/"), picture)
        # The library's pictures are served by that name.
        status, body = fetch(self.host.port, picture)
        self.assertEqual(status, "HTTP/1.1 200 OK", picture)
        with open(os.path.join(self.host.data, "rulesets", "Starter", picture[len("ruleset/"):]), "rb") as f:
            self.assertEqual(body, f.read())
        self.assertEqual(self.host.terminate(), 0, self.host.output())

    def test_hostile_file_requests_are_refused_and_the_host_goes_on_serving(self):
        self.start_host()
        # Before anybody logged in from this address, nothing is served: the request is closed
        # unanswered.
        self.assertEqual(fetch(self.host.port, "ruleset/base.xml"), (None, b""))
        peer = Peer(self.host.port, "peer")
        self.addCleanup(peer.close)
        self.assertEqual(peer.next()[0], b"CONNR")
        refused = ["campaign/db.xml", "ruleset/../campaigns/%s/db.xml" % self.host.campaign,
                   "ruleset/../../../etc/passwd", "/etc/passwd", "ruleset//base.xml", "ruleset/./base.xml",
                   "ruleset/not-listed.xml", "campaign/chatlog.html", "campaign/CampaignRegistry.lua",
                   "campaign/../../settings.xml", "ruleset\\..\\..\\console.log", "rules/base.xml",
                   "ruleset/base.xml\x01", "base.xml@..", "campaign/images", "tokens/../db.xml",
                   "portraits/nobody.png", "campaign/portraits/nobody.png"]
        for path in refused:
            status, body = fetch(self.host.port, path)
            self.assertIn(status, ("HTTP/1.1 404 NOT FOUND", None), path)
            self.assertEqual(body, b"", path)
        # A request without the FILEX frame is not a login: the connection is closed.
        self.assertIsNone(fetch(self.host.port, "ruleset/base.xml", send_frame=False)[0])

        # Many idle connections: the game goes on, and the file server serves again once
        # they have timed out (after half a minute).
        idle = []
        for _ in range(80):
            s = socket.create_connection(("127.0.0.1", self.host.port), timeout=30)
            s.sendall(b"\xff\xff\xff\xffFILEXGET /ruleset/base.xml")
            idle.append(s)
            time.sleep(0.01)
        self.addCleanup(lambda: [s.close() for s in idle])
        peer.sock.sendall(frame(b"CNDBQ"))
        codes = []
        while not codes or codes[-1] != b"CNDER":
            code, _ = peer.next()
            self.assertIsNotNone(code, "the host stopped answering its player")
            codes.append(code)
        served = False
        end = time.time() + 240
        while not served and time.time() < end:
            status, body = fetch(self.host.port, "ruleset/base.xml")
            served = status == "HTTP/1.1 200 OK"
            time.sleep(0.5)
        self.assertTrue(served, "the file server did not serve again")
        with open(os.path.join(self.host.data, "rulesets", "Starter", "base.xml"), "rb") as f:
            self.assertEqual(body, f.read())
        self.assertIsNone(self.host.process.poll())
        self.assertEqual(self.host.terminate(), 0, self.host.output())

    def joined_peer(self, name):
        peer = Peer(self.host.port, name)
        self.addCleanup(peer.close)
        self.assertEqual(peer.next()[0], b"CONNR")
        peer.sock.sendall(frame(b"CON2Q"))
        return peer

    def frames_until(self, peer, last_code):
        seen = []
        while not seen or seen[-1][0] != last_code:
            code, payload = peer.next()
            self.assertIsNotNone(code, "no %s after %s" % (last_code, [c for c, _ in seen]))
            seen.append((code, payload))
        return seen

    def test_identities_are_granted_announced_and_guarded(self):
        os.makedirs(self.host.campaign_file("portraits"))
        for name in ("peer.png", "other.png"):
            with open(os.path.join(self.host.campaign_file("portraits"), name), "wb") as f:
                f.write(b"portrait of " + name.encode())
        self.start_host()
        peer = self.joined_peer("peer")
        # The peer's own character node becomes its identity.
        peer.sock.sendall(identity_request("peer", "charsheet"))
        seen = self.frames_until(peer, b"IDEAQ")
        codes = [c for c, _ in seen]
        reply = dict(seen)[b"IDENR"]
        self.assertEqual(struct.unpack("<i", reply[:4])[0], 0)
        self.assertEqual(reply[4:], texts("peer", "peer") + b"\0\0\0\0")
        self.assertIn(b"LGINR", codes)
        self.assertEqual(dict(seen)[b"IDEAQ"], texts("peer", "peer"))
        # The portrait of an identity at the table is served; another one is not.
        self.assertEqual(fetch(self.host.port, "portraits/peer.png"), ("HTTP/1.1 200 OK", b"portrait of peer.png"))
        self.assertEqual(fetch(self.host.port, "portraits/other.png")[0], "HTTP/1.1 404 NOT FOUND")

        # A late joiner hears the pointer colours (the host's own, the empty owner), then of
        # the identity: login, label, colour, activation.
        bob = self.joined_peer("bob")
        seen = self.frames_until(bob, b"IDEAQ")
        relevant = [(c, p) for c, p in seen if c in (b"LGINR", b"IDELR", b"PNTCR", b"IDEAQ")]
        self.assertEqual([c for c, _ in relevant], [b"PNTCR", b"LGINR", b"IDELR", b"PNTCR", b"IDEAQ"])
        self.assertEqual(relevant[0][1][:1], b"\0")

        def answer(request):
            bob.sock.sendall(request)
            seen = self.frames_until(bob, b"IDENR")
            return struct.unpack("<i", seen[-1][1][:4])[0]

        # Another user's character, the root's own children, names that are paths: refused.
        self.assertEqual(answer(identity_request("peer", "charsheet")), 2)
        self.assertEqual(answer(identity_request("charsheet", "")), 2)
        self.assertEqual(answer(identity_request("a.b", "charsheet")), 2)
        self.assertEqual(answer(identity_request("x" * 120, "charsheet")), 2)
        # A free name under the parent is granted as the next generated child.
        bob.sock.sendall(identity_request("", "charsheet"))
        seen = self.frames_until(bob, b"IDENR")
        self.assertEqual(struct.unpack("<i", seen[-1][1][:4])[0], 0)
        self.assertIn(b"id-", seen[-1][1])
        # One user holds a bounded number of identities.
        granted = 1
        while granted < 64:
            self.assertEqual(answer(identity_request("", "charsheet")), 0)
            granted += 1
        self.assertEqual(answer(identity_request("", "charsheet")), 2)

        # Speaking as or releasing someone else's identity is dropped; a forged sender name
        # in a state message is replaced by the connection's user.
        bob.sock.sendall(frame(b"IDEAQ", texts("peer", "peer")) + frame(b"LGOTQ", texts("peer")) +
                         frame(b"CHINQ", texts("peer") + struct.pack("<i", 1)))
        seen = self.frames_until(peer, b"CHINR")
        self.assertEqual(seen[-1][1], texts("bob") + struct.pack("<i", 1))
        self.assertNotIn(b"LGOTR", [c for c, _ in seen])
        log = console(self.host)
        self.assertIn("'bob' asked to speak as \"peer\", which is not theirs; dropped", log)
        self.assertIn("'bob' asked to release \"peer\", which is not theirs; dropped", log)

        # A player who leaves takes its identities along.
        peer.close()
        seen = self.frames_until(bob, b"LGOTR")
        self.assertEqual(seen[-1][1], texts("peer"))
        self.assertEqual(self.host.terminate(), 0, self.host.output())

    def host_of_our_making(self):
        """A listening socket for a host spoken from the frame layout, and its port."""
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.settimeout(STARTUP)
        self.addCleanup(listener.close)
        return listener, listener.getsockname()[1]

    def test_names_from_a_host_never_leave_the_players_folders(self):
        listener, port = self.host_of_our_making()
        cases = [("campaign", "../../../escape", "", 'The host named the campaign "../../../escape"'),
                 ("package", "Fine", "../../../escape.pak", "does not match a local installation")]
        for what, campaign, package, told in cases:
            player = QuorvikRun(BINARY_DIR)
            self.addCleanup(player.close)
            player.launch("-c127.0.0.1", "-ualice", "-p%d" % port, "-l1")
            conn, _ = listener.accept()
            self.addCleanup(conn.close)
            host = Peer.over(conn)
            self.assertEqual(host.next(60)[0], b"CONNQ", what)
            conn.sendall(frame(b"CONNR", b"\x02\x02\x00" + texts(campaign, "", "Starter", package) + b"\1" * 20))
            if not package:
                self.assertEqual(host.next(60)[0], b"CNDBQ", what)
                conn.sendall(frame(b"CNDER"))
            player.ended(STARTUP)
            found = [os.path.join(p, n) for p, ds, fs in os.walk(player.root) for n in ds + fs if "escape" in n]
            self.assertEqual(found, [], what)
            self.assertIn(told, player.output() + console(player), what)

    def test_a_join_from_the_command_line_asks_the_password_in_a_window(self):
        # A host of our making that wants a password; the player has a display of its own.
        listener, port = self.host_of_our_making()
        player = QuorvikRun(BINARY_DIR)
        self.addCleanup(player.close)
        player.env["DISPLAY"] = own_display(self)
        player.launch("-c127.0.0.1", "-ualice", "-p%d" % port, "-l1")
        conn, _ = listener.accept()
        self.addCleanup(conn.close)
        host = Peer.over(conn)

        def window():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", LAUNCHER_TITLE],
                                 capture_output=True, text=True, timeout=60, env=player.env)
            ids = out.stdout.split()
            return ids[-1] if ids else None

        def login_password():
            code, payload = host.next(STARTUP)
            self.assertEqual(code, b"CONNQ", player.output())
            (name, password), _ = strings(payload[20:], 2)
            self.assertEqual(name, "alice")
            return password

        def answer_prompt(password, shot):
            prompt = LauncherScreen(window, player.env, STARTUP, asks_password)
            path = os.path.join(player.root, shot + ".png")
            write_png(path, WIDTH, HEIGHT, prompt.wait(asks_password))
            keep_screenshot(path, shot)
            prompt.fill(ASKED_PASSWORD, password)
            prompt.click(*PASSWORD_OK, asks_password)

        self.assertEqual(login_password(), "")
        conn.sendall(frame(b"CONNR", b"\x02\x02\xfe"))  # a password is wanted
        answer_prompt("not-it", "join_password_asked")
        self.assertEqual(login_password(), "not-it")
        conn.sendall(frame(b"CONNR", b"\x02\x02\xfe"))
        answer_prompt("s3cret", "join_password_again")
        self.assertEqual(login_password(), "s3cret")
        conn.sendall(frame(b"CONNR", b"\x02\x02\x00" + texts("Fine", "", "Starter", "") + b"\1" * 20))
        self.assertIsNotNone(host.next_frame(b"CNDBQ", STARTUP), player.output())
        # One file to fetch, from a file server that never answers: the download shows in a
        # window of its own until the person cancels it, and the program ends.
        conn.sendall(frame(b"CNDBR", texts("base.xml") + b"\0" * 20 + struct.pack("<i", 4096)) + frame(b"CNDER"))

        def downloading(rows):
            # A button's light face below a dark band where the password box has its field.
            return sum(rgb(rows, 310, 275)) > 300 and not asks_password(rows)

        download = LauncherScreen(window, player.env, STARTUP, downloading)
        path = os.path.join(player.root, "join_download.png")
        write_png(path, WIDTH, HEIGHT, download.wait(downloading))
        keep_screenshot(path, "join_download")
        download.click(350, 281, downloading)  # Cancel
        self.assertEqual(player.ended(STARTUP), 1, player.output() + console(player))
        self.assertIsNone(window())

    def test_a_person_has_the_tries_she_is_told(self):
        # The game master hosts with "Use password" from the launcher; the player joins from
        # hers, through a relay that reads what her logins send.
        self.host.env["DISPLAY"] = own_display(self)
        self.host.launch("-p%d" % self.host.port, "-l1")
        gm = LauncherScreen(launcher_window(self.host.env), self.host.env, STARTUP)
        gm.tab("host")
        gm.fill(USER, "Gamemaster")
        gm.fill(NEW_CAMPAIGN, "Tries")
        gm.click(420, 255)  # "Starter", the only ruleset
        gm.click(440, 335)  # Create
        made = os.path.join(self.host.data, "campaigns", "Tries", "campaign.xml")
        self.assertTrue(self.host.wait_for(lambda: os.path.exists(made), 120), self.host.output())
        gm.toggle(370, 373)  # Use password
        gm.fill(CAMPAIGN_PASSWORD, "secret")
        gm.click(*START, lambda rows: page_shown(rows) == "host")
        self.assertTrue(self.host.wait_for(self.host.running_ui, STARTUP), self.host.output())
        relay = LoginRelay(self.host.port)
        self.addCleanup(relay.close)
        player = QuorvikRun(BINARY_DIR)
        self.addCleanup(player.close)
        player.env["DISPLAY"] = own_display(self)
        player.launch("-l1")
        launcher = LauncherScreen(launcher_window(player.env), player.env, STARTUP)
        launcher.tab("join")
        launcher.fill(USER, "Mira")
        launcher.fill(ADDRESS, "127.0.0.1:%d" % relay.port)
        launcher.key("Return")

        def too_many():
            return "Too many wrong passwords" in console(self.host)

        # She types a wrong password three times and sends each with Enter, held a moment: long
        # enough for the key to repeat into the box that comes back.
        typed = ["wrong1", "wrong2", "wrong3"]
        for n, password in enumerate(typed):
            asked = launcher.wait(lambda rows: asks_password(rows) or too_many(), STARTUP)
            self.assertFalse(too_many(), "the host gave up after %d typed: %s" % (n, relay.passwords))
            self.assertTrue(asked, "no password box: " + player.output())
            path = os.path.join(player.root, "join_tries_%d.png" % n)
            write_png(path, WIDTH, HEIGHT, asked)
            keep_screenshot(path, "join_tries_%d" % n)
            launcher.fill(ASKED_PASSWORD, password)
            answers = len(relay.results)
            launcher.xdo("windowfocus", launcher.find(), "keydown", "Return")
            try:
                self.assertTrue(player.wait_for(lambda: len(relay.results) > answers, 120), relay.passwords)
                time.sleep(1.5)
            finally:
                launcher.xdo("keyup", "Return")
        self.assertTrue(self.host.wait_for(too_many, 120), console(self.host))
        self.assertTrue(player.wait_for(lambda: relay.host_closed, 120), "the host kept the connection")
        # Only what she typed went to the host, and a fourth try is none: her launcher is back on
        # its join page.
        self.assertEqual(relay.passwords, [""] + typed)
        self.assertEqual(relay.results, [-2] * 4)
        # Her program says at each login that it puts back what it keeps of a refused change.
        self.assertEqual(relay.values, [PROGRAM_LOGIN] * 4)
        back = launcher.wait(lambda rows: page_shown(rows) == "join" and not asks_password(rows), 120)
        self.assertTrue(back)
        path = os.path.join(player.root, "join_tries_spent.png")
        write_png(path, WIDTH, HEIGHT, back)
        keep_screenshot(path, "join_tries_spent")
        time.sleep(2)
        self.assertEqual(relay.passwords, [""] + typed)
        self.assertEqual(console(self.host).count("Too many wrong passwords"), 1, console(self.host))
        self.assertIsNone(self.host.process.poll())

    def test_a_packaged_ruleset_is_named_with_its_digest_and_must_match(self):
        self.host.pack_ruleset()
        self.start_host()
        pak = os.path.join(self.host.data, "rulesets", "Starter.pak")
        peer = Peer(self.host.port, "peer")
        self.addCleanup(peer.close)
        code, payload = peer.next()
        self.assertEqual(code, b"CONNR")
        (campaign, setting, ruleset, package), digest = strings(payload[3:], 4)
        self.assertEqual((campaign, ruleset, package), (self.host.campaign, "Starter", "Starter.pak"))
        # The package digest: SHA-1 over the sorted hex digests of its entries.
        with zipfile.ZipFile(pak) as pack:
            hexes = sorted({hashlib.sha1(pack.read(n)).hexdigest() for n in pack.namelist()})
        self.assertEqual(digest, hashlib.sha1("".join(hexes).encode()).digest())

        # A player with the same package joins; one whose package differs is refused.
        for what, change, status in (("same", False, None), ("different", True, 1)):
            player = QuorvikRun(BINARY_DIR)
            self.addCleanup(player.close)
            shutil.rmtree(os.path.join(player.data, "rulesets", "Starter"))
            shutil.copy(pak, os.path.join(player.data, "rulesets", "Starter.pak"))
            if change:
                with zipfile.ZipFile(os.path.join(player.data, "rulesets", "Starter.pak"), "a") as pack:
                    pack.writestr("extra.txt", "not the host's")
            player.launch("-c127.0.0.1", "-u" + what, "-p%d" % self.host.port, "-l1")
            if status is None:
                self.assertTrue(player.wait_for(player.running_ui, STARTUP), player.output())
            else:
                self.assertEqual(player.ended(STARTUP), status, player.output())
                self.assertIn("The host is running a proprietary ruleset that does not match a local installation.",
                              player.output())
        self.assertEqual(self.host.terminate(), 0, self.host.output())


if __name__ == "__main__":
    unittest.main()
