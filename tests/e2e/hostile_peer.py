"""The real host tried as a hostile player would: a player spoken from the frame layout alone
(32-bit little-endian payload length, five code letters, payload), the file server's requests
on connections of their own, and a campaign with things that are not the players' (the game
master's notes and story, another user's character, a module's game-master part)."""
import os
import shutil
import socket
import struct
import sys
import time
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, QuorvikRun, read_text  # noqa: E402

BINARY_DIR = os.environ.get("QV_BINARY_DIR", "")
SAMPLE_MODULE = "Starter Adventure"
# What no player may read: each text stands for its node.
SECRETS = [b"The butler did it", b"Ambush at dawn", b"Chapter one", b"smugglers' tunnel"]
DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<notes>\r\n\t\t<secret type="string">The butler did it</secret>\r\n\t</notes>\r\n'
      '\t<gmnotes>\r\n\t\t<plan type="string">Ambush at dawn</plan>\r\n\t</gmnotes>\r\n'
      '\t<story>\r\n\t\t<entry type="formattedtext">\r\n\t\t\t<p>Chapter one</p>\r\n\t\t</entry>\r\n\t</story>\r\n'
      '\t<charsheet>\r\n'
      '\t\t<hero>\r\n\t\t\t<name type="string">Hero</name>\r\n\t\t</hero>\r\n'
      '\t\t<bobs>\r\n\t\t\t<holder name="bob" owner="true" />\r\n'
      '\t\t\t<name type="string">Bob\'s own</name>\r\n\t\t</bobs>\r\n'
      '\t\t<id-7>\r\n\t\t\t<holder name="bob" owner="true" />\r\n'
      '\t\t\t<name type="string">Bob\'s second</name>\r\n\t\t</id-7>\r\n'
      '\t</charsheet>\r\n</root>\r\n')


def frame(code, payload=b""):
    return struct.pack("<I", len(payload)) + code + payload


def texts(*values):
    """Zero-terminated strings, from str (Latin-1) or bytes."""
    return b"".join((v if isinstance(v, bytes) else v.encode("latin-1")) + b"\0" for v in values)


def int32(value):
    return struct.pack("<i", value)


def identity_request(ident, parent, label="name", flags=0):
    return frame(b"IDENQ", texts(ident, parent, label) + int32(flags))


def png(width, height):
    """A PNG of black RGB pixels: a small file for a large picture."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    pack = zlib.compressobj(9)
    row = b"\0" * (1 + 3 * width)
    data = b"".join(pack.compress(row) for _ in range(height)) + pack.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def portrait_chunks(picture):
    """A portrait upload for the sender's current identity, as CHPDQ frames."""
    count = (len(picture) + 7999) // 8000
    return b"".join(frame(b"CHPDQ", bytes([n + 1, count]) + int32(len(picture)) +
                          int32(len(picture[n * 8000:(n + 1) * 8000])) + texts("") + picture[n * 8000:(n + 1) * 8000])
                    for n in range(count))


def flood_module(folder, elements):
    """A module archive of a few kilobytes whose db part holds that many empty elements."""
    path = os.path.join(folder, "Flood.mod")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("definition.xml", '<?xml version="1.0" encoding="iso-8859-1"?>\n<root version="2.02">\n'
                         "\t<name>Flood</name>\n\t<ruleset>Starter</ruleset>\n\t<author>x</author>\n</root>\n")
        archive.writestr("db.xml", b'<?xml version="1.0" encoding="iso-8859-1"?>\n<root version="2.02">' +
                         b"<a/>" * elements + b"</root>\n")
    return path


def console(run):
    path = os.path.join(run.data, "console.log")
    return read_text(path) if os.path.exists(path) else ""


def module_state(names):
    entries = "".join('\t<module name="%s">\n\t\t<loaded />\n\t\t<allow />\n\t</module>\n' % n for n in names)
    return '<?xml version="1.0" encoding="iso-8859-1"?>\n<modulestate version="2.2">\n' + entries + "</modulestate>\n"


def prepared_host(modules=(), binary_dir=None):
    """A host of the campaign above, not started yet, with the sample module (and the archives
    given as (path, module name)) installed and loaded at its start."""
    binary_dir = binary_dir or BINARY_DIR
    host = QuorvikRun(binary_dir)
    host.write_database(DB)
    folder = os.path.join(host.data, "modules")
    os.makedirs(folder)
    archives = [(os.path.join(binary_dir, "data", "modules", "StarterAdventure.mod"), SAMPLE_MODULE)] + list(modules)
    for path, _ in archives:
        shutil.copy(path, folder)
    with open(host.campaign_file("modulestate.xml"), "w", encoding="latin-1") as f:
        f.write(module_state([name for _, name in archives]))
    return host


def campaign_host(test, modules=(), display=None):
    """The prepared host, started and running (on the display given)."""
    host = prepared_host(modules)
    test.addCleanup(host.close)
    if display:
        host.env["DISPLAY"] = display
    host.start("-l1")
    test.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
    return host


def leaked(frames):
    """The secrets any of the frames carries."""
    return [s for s in SECRETS if any(s in payload for _, payload in frames)]


# The login value of the player's own program: it puts back the copy of a text it kept when the
# host refuses its change and announces the node. Any other (a peer's) does not.
PROGRAM_LOGIN = b"Quorvik 2.2 putback\0"


class Peer:
    """One connection to the host; logs in as name when one is given, with the login value given
    (PROGRAM_LOGIN: as the player's own program). source: the local address to connect from
    (every 127.0.0.x is this machine)."""

    def __init__(self, port, name=None, source=None, login=b"hostile"):
        self.sock = socket.socket()
        if source:
            self.sock.bind((source, 0))
        self.sock.settimeout(30)
        self.sock.connect(("127.0.0.1", port))
        self.data = b""
        self.closed = False
        self.name = name
        # Every frame received, for the checks of what reached the player.
        self.seen = []
        if name:
            self.send(frame(b"CONNQ", login.ljust(20, b"\0") + name.encode() + b"\0\0"))

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            self.closed = True
            return False

    def next(self, seconds=30):
        """The next frame as (code, payload); (None, None) when the time is up or the host closed."""
        end = time.time() + seconds
        while True:
            if len(self.data) >= 9:
                length = struct.unpack("<I", self.data[:4])[0]
                if len(self.data) >= 9 + length:
                    item = (self.data[4:9], self.data[9:9 + length])
                    self.data = self.data[9 + length:]
                    self.seen.append(item)
                    return item
            left = end - time.time()
            if left <= 0 or self.closed:
                return None, None
            self.sock.settimeout(max(0.05, left))
            try:
                chunk = self.sock.recv(1 << 16)
            except socket.timeout:
                return None, None
            except OSError:
                chunk = b""
            if not chunk:
                self.closed = True
                continue
            self.data += chunk

    def until(self, last_code, seconds=60):
        """The frames up to and including the next one of last_code; None when it never came."""
        frames = []
        end = time.time() + seconds
        while True:
            code, payload = self.next(max(0.1, end - time.time()))
            if code is None:
                return None
            frames.append((code, payload))
            if code == last_code:
                return frames

    def chat(self, text, seconds=60):
        """Sends a chat line; the frames up to its relay, None when it never came."""
        payload = texts(self.name or "", "chatfont", text) + b"\0\0"
        self.send(frame(b"CHATQ", payload))
        frames = []
        end = time.time() + seconds
        while True:
            code, got = self.next(max(0.1, end - time.time()))
            if code is None:
                return None
            frames.append((code, got))
            if code == b"CHATR" and got == payload:
                return frames

    def closed_by_host(self, seconds=30):
        end = time.time() + seconds
        while time.time() < end and not self.closed:
            self.next(max(0.1, end - time.time()))
        return self.closed

    def close(self):
        self.sock.close()


def joined(test, port, name, source=None):
    """A logged-in player that said it is ready (CON2Q)."""
    peer = Peer(port, name, source)
    test.addCleanup(peer.close)
    code, payload = peer.next(60)
    test.assertEqual((code, payload[:3] if payload else None), (b"CONNR", b"\x02\x02\x00"))
    peer.send(frame(b"CON2Q"))
    return peer


def result_of(peer, request):
    """The result of an identity request (IDENR) and the frames up to it."""
    peer.send(request)
    frames = peer.until(b"IDENR")
    assert frames, "no answer to %r" % request
    return struct.unpack("<i", frames[-1][1][:4])[0], frames


def fetch(port, path, source=None, seconds=30):
    """(status line, body) of a file request on a connection of its own; (None, b"") when the
    host closed it without an answer."""
    s = socket.socket()
    if source:
        s.bind((source, 0))
    s.settimeout(seconds)
    with s:
        s.connect(("127.0.0.1", port))
        s.sendall(b"\xff\xff\xff\xffFILEXGET /" + path.encode("latin-1") + b" HTTP/1.0\r\n"
                  b"User-Agent:Zarnith (Mozilla)\r\nAccept:*/*\r\n\r\n")
        data = b""
        while True:
            try:
                chunk = s.recv(1 << 16)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            data += chunk
    if b"\r\n\r\n" not in data:
        return None, b""
    head, body = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1").split("\r\n")[0], body


def resident_kb(pid):
    """The resident memory of a process in kilobytes (0 when it is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def saved_database(test, host):
    """Ends the host (exit status 0) and returns the db.xml it saved."""
    test.assertEqual(host.terminate(), 0, host.output())
    with open(host.campaign_file("db.xml"), encoding="latin-1") as f:
        return f.read()
