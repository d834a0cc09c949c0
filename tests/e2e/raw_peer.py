"""A player spoken from the frame layout alone (32-bit little-endian payload length, five code
letters, payload), for the tests that try the real host as a hostile player would; and the
file server's requests on connections of their own."""
import socket
import struct
import time


def frame(code, payload=b""):
    return struct.pack("<I", len(payload)) + code + payload


def texts(*values):
    """Zero-terminated strings, from str (Latin-1) or bytes."""
    return b"".join((v if isinstance(v, bytes) else v.encode("latin-1")) + b"\0" for v in values)


def int32(value):
    return struct.pack("<i", value)


def strings(payload, count):
    """The first count zero-terminated strings of a payload, and the rest."""
    out = []
    for _ in range(count):
        end = payload.index(b"\0")
        out.append(payload[:end].decode("latin-1"))
        payload = payload[end + 1:]
    return out, payload


class Peer:
    """One connection to the host; logs in as name unless told not to. source: the local
    address to connect from (127.0.0.x are all this machine)."""

    def __init__(self, port, name=None, password=b"", source=None):
        self.sock = socket.socket()
        if source:
            self.sock.bind((source, 0))
        self.sock.settimeout(30)
        self.sock.connect(("127.0.0.1", port))
        self.data = b""
        self.closed = False
        self.name = name
        if name:
            self.send(frame(b"CONNQ", b"raw-peer".ljust(20, b"\0") + name.encode() + b"\0" + password + b"\0"))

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
                    code, payload = self.data[4:9], self.data[9:9 + length]
                    self.data = self.data[9 + length:]
                    return code, payload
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
        """Every frame up to and including the first of last_code; None when it never came."""
        seen = []
        end = time.time() + seconds
        while True:
            code, payload = self.next(max(0.1, end - time.time()))
            if code is None:
                return None
            seen.append((code, payload))
            if code == last_code:
                return seen

    def chat(self, text, seconds=60):
        """Sends a chat line and returns the frames up to its relay (None when it never came)."""
        line = text.encode("latin-1") + b"\0"
        self.send(frame(b"CHATQ", line))
        seen = []
        end = time.time() + seconds
        while True:
            code, payload = self.next(max(0.1, end - time.time()))
            if code is None:
                return None
            seen.append((code, payload))
            if code == b"CHATR" and payload.endswith(line):
                return seen

    def closed_by_host(self, seconds=30):
        end = time.time() + seconds
        while time.time() < end and not self.closed:
            self.next(max(0.1, end - time.time()))
        return self.closed

    def close(self):
        self.sock.close()


def joined(port, name, seconds=60):
    """A logged-in player that said it is ready (CON2Q), and the frames the host sent it up to
    the end of the module list (MODLR) or the token library."""
    peer = Peer(port, name)
    code, payload = peer.next(seconds)
    assert code == b"CONNR" and payload[:3] == b"\x02\x02\x00", (code, payload)
    peer.send(frame(b"CON2Q"))
    return peer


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


def process_memory_kb(pid):
    """The resident memory of a process, in kilobytes (0 when it is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
