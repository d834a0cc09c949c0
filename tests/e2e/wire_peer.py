"""A peer of the real program written from the frame layout alone: frames, a login as a player,
the host's frames read back, and requests to the host's file server."""
import socket
import struct
import time


def frame(code, payload=b""):
    return struct.pack("<I", len(payload)) + code + payload


def texts(*values):
    """Zero-ended strings, one after the other."""
    return b"".join(v.encode("latin-1") + b"\0" for v in values)


def strings(payload, count):
    """The first count zero-ended strings of a payload, and the rest of it."""
    out = []
    for _ in range(count):
        end = payload.index(b"\0")
        out.append(payload[:end].decode("latin-1"))
        payload = payload[end + 1:]
    return out, payload


class Peer:
    """One end of a connection that speaks in frames: a player that logs in to a host, or (over
    an accepted socket) a host that a real player logs in to."""

    def __init__(self, port, user, timeout=60):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""
        self.sock.sendall(frame(b"CONNQ", b"e2e-peer".ljust(20, b"\0") + user.encode() + b"\0\0"))

    @classmethod
    def over(cls, sock):
        peer = cls.__new__(cls)
        peer.sock, peer.buffer = sock, b""
        return peer

    def next(self, seconds=60):
        """The next frame as (code, payload); (None, None) when the connection closed or nothing
        came within the bound."""
        end = time.time() + seconds
        while True:
            if len(self.buffer) >= 9:
                length = struct.unpack("<I", self.buffer[:4])[0]
                if len(self.buffer) >= 9 + length:
                    code, payload = self.buffer[4:9], self.buffer[9:9 + length]
                    self.buffer = self.buffer[9 + length:]
                    return code, payload
            left = end - time.time()
            if left <= 0:
                return None, None
            self.sock.settimeout(max(0.05, left))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None, None
            if not data:
                return None, None
            self.buffer += data

    def next_frame(self, code, seconds=60):
        """The payload of the next frame of that code; frames before it are passed over. None
        when the connection closed or none came within the bound."""
        end = time.time() + seconds
        while True:
            got, payload = self.next(max(0, end - time.time()))
            if got is None:
                return None
            if got == code:
                return payload

    def send(self, code, payload=b""):
        self.sock.sendall(frame(code, payload))

    def close(self):
        self.sock.close()


def fetch(port, path, send_frame=True):
    """(status line, body) of a file request on its own connection; (None, b"") when refused."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        head = b"\xff\xff\xff\xffFILEX" if send_frame else b""
        s.sendall(head + b"GET /" + path.encode("latin-1") + b" HTTP/1.0\r\nUser-Agent:Zarnith (Mozilla)\r\n"
                  b"Accept:*/*\r\n\r\n")
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            data += chunk
    if b"\r\n\r\n" not in data:
        return None, b""
    head, body = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1").split("\r\n")[0], body
