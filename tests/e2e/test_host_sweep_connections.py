"""The host's tables of connections against a hostile player with many addresses and many
names: half-sent logins that fill the table of those waiting to log in, and file requests that
never end, held from addresses where many names logged in. Honest players still log in and
download, the honest player's chat line comes back, and the host reports nothing to the
sanitizers."""
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import Peer, campaign_host, fetch, frame, joined  # noqa: E402

HONEST = 30
# The host's figures: connections waiting to log in per address, the file server's connections,
# and the names one address keeps logged in at once.
PENDING_PER_ADDRESS = 16
FILE_CONNECTIONS = 64
USERS_PER_ADDRESS = 16


class Holder(threading.Thread):
    """An attacker that keeps `each` connections open from each of its addresses, each sending the
    bytes and nothing more, and opens another as soon as the host lets one go."""

    def __init__(self, port, sources, each, data):
        super().__init__(daemon=True)
        self.port, self.each, self.data = port, each, data
        self.held = {source: [] for source in sources}
        self.rounds = 0
        self.reopened = 0
        self.stopping = threading.Event()

    @staticmethod
    def gone(sock):
        try:
            return sock.recv(1 << 16) == b""
        except BlockingIOError:
            return False
        except OSError:
            return True

    def open(self, source):
        sock = socket.socket()
        try:
            sock.bind((source, 0))
            sock.settimeout(5)
            sock.connect(("127.0.0.1", self.port))
            sock.sendall(self.data)
            sock.setblocking(False)
            return sock
        except OSError:
            sock.close()
            return None

    def run(self):
        while not self.stopping.is_set():
            for source, socks in self.held.items():
                for sock in [s for s in socks if self.gone(s)]:
                    sock.close()
                    socks.remove(sock)
                    self.reopened += 1
                while len(socks) < self.each:
                    sock = self.open(source)
                    if sock is None:
                        break
                    socks.append(sock)
            self.rounds += 1
            self.stopping.wait(0.1)
        for socks in self.held.values():
            for sock in socks:
                sock.close()

    def __enter__(self):
        self.start()
        end = time.time() + 120
        while self.rounds < 5 and time.time() < end:
            time.sleep(0.1)
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.join()


class HostConnections(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = campaign_host(self)
        self.bob = joined(self, self.host.port, "bob")

    def watched(self, what):
        """The honest player's chat line comes back after the attack; the wait is printed."""
        start = time.time()
        self.assertIsNotNone(self.bob.chat("after " + what, 120), what + "\n" + self.host.output()[-3000:])
        print("%s: chat line back after %.2f s" % (what, time.time() - start), file=sys.stderr)
        self.assertIsNone(self.host.process.poll(), self.host.output())

    def login(self, name, source):
        """Whether a player logs in (CONNR with result 0) from the address."""
        peer = Peer(self.host.port, name, source)
        try:
            code, payload = peer.next(60)
            return code == b"CONNR" and payload[:3] == b"\x02\x02\x00"
        finally:
            peer.close()

    def test_half_sent_logins_and_held_file_requests_keep_no_one_out(self):
        host = self.host
        # Eight addresses hold a full table of connections waiting to log in, each with half a
        # login sent, while thirty players log in from addresses of their own.
        half_login = frame(b"CONNQ", b"hostile".ljust(20, b"\0") + b"flood\0\0")[:20]
        flood = ["127.0.2.%d" % n for n in range(1, 9)]
        with Holder(host.port, flood, PENDING_PER_ADDRESS, half_login) as holder:
            logged_in = sum(self.login("honest%d" % n, "127.0.3.%d" % (n + 1)) for n in range(HONEST))
            self.watched("half-sent logins")
        print("%d of %d honest logins; the flood opened %d connections again" %
              (logged_in, HONEST, holder.reopened), file=sys.stderr)
        self.assertEqual(logged_in, HONEST)

        # Sixteen names (as many as one address may keep) log in from one address and three more
        # addresses log in four names each;
        # each address holds as many file requests as it can, none of them ever finished.
        many = "127.0.4.1"
        names = [("many%d" % n, many) for n in range(USERS_PER_ADDRESS)]
        names += [("few%d_%d" % (a, n), "127.0.4.%d" % a) for a in range(2, 5) for n in range(4)]
        attackers = [joined(self, host.port, name, source) for name, source in names]
        held = b"\xff\xff\xff\xffFILEXGET /ruleset/base.xml HTTP/1.0\r\n"
        with Holder(host.port, sorted({source for _, source in names}), FILE_CONNECTIONS, held) as holder:
            fetched = [fetch(host.port, "ruleset/base.xml") for _ in range(HONEST)]
            self.watched("held file requests")
        arrived = sum(status == "HTTP/1.1 200 OK" and b"<root" in body for status, body in fetched)
        print("%d of %d files arrived; the holders opened %d connections again" %
              (arrived, HONEST, holder.reopened), file=sys.stderr)
        self.assertEqual(arrived, HONEST)
        for peer in attackers:
            peer.close()

        self.assertEqual(host.terminate(), 0, host.output())
        for mark in ("AddressSanitizer", "runtime error:", "LeakSanitizer"):
            self.assertNotIn(mark, host.output())


if __name__ == "__main__":
    unittest.main()
