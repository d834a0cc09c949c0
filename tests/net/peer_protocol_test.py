"""A peer written from the frame layout alone (32-bit little-endian payload length, five
code letters, payload) talks to the project's host on 127.0.0.1. Well-formed frames are
handled; malformed input gets a clean refusal: the host neither crashes nor leaks nor
stalls the other users."""
import resource
import select
import socket
import struct
import sys
import time

from netproc import Proc

BINARY = sys.argv[1]
PASSWORD = b"pw"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def frame(code, payload=b""):
    return struct.pack("<I", len(payload)) + code + payload


def login_payload(name, password):
    return b"L" * 20 + name + b"\0" + password + b"\0"


class Peer:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buf = b""

    def send(self, data):
        self.s.sendall(data)

    def frames(self, timeout=3.0, want=None):
        """Frames until `want` of them arrived, the time is up, or the host closed."""
        out = []
        end = time.monotonic() + timeout
        while time.monotonic() < end and (want is None or len(out) < want):
            while len(self.buf) >= 9:
                (n,) = struct.unpack("<I", self.buf[:4])
                if len(self.buf) < 9 + n:
                    break
                out.append((self.buf[4:9], self.buf[9:9 + n]))
                self.buf = self.buf[9 + n:]
            if want is not None and len(out) >= want:
                break
            r, _, _ = select.select([self.s], [], [], max(0.0, end - time.monotonic()))
            if not r:
                break
            try:
                data = self.s.recv(65536)
            except ConnectionResetError:
                data = b""
            if not data:
                break
            self.buf += data
        return out

    def closed_by_host(self, timeout=3.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            r, _, _ = select.select([self.s], [], [], max(0.0, end - time.monotonic()))
            if not r:
                return False
            try:
                data = self.s.recv(65536)
            except ConnectionResetError:
                return True
            if not data:
                return True
        return False

    def close(self):
        self.s.close()


def login(port, name, password=PASSWORD):
    p = Peer(port)
    p.send(frame(b"CONNQ", login_payload(name, password)))
    got = p.frames(want=1)
    check(got and got[0][0] == b"CONNR", f"{name}: CONNR answers the login")
    return p, got[0][1] if got else b""


def chat_round_trip(peer, text, timeout=3.0):
    """Sends a chat line and waits for its relay (other users' lines may come first)."""
    peer.send(frame(b"CHATQ", text + b"\0"))
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = peer.frames(timeout=end - time.monotonic(), want=1)
        if not got:
            return False
        if got[0] == (b"CHATR", text + b"\0"):
            return True
    return False


soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
wanted = 8192 if hard == resource.RLIM_INFINITY else min(8192, hard)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, wanted), hard))
FLOOD = min(2000, resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 200)
host = Proc(BINARY, "host", "--password", PASSWORD.decode())
line = host.wait_line(lambda l: l.startswith("PORT "))
if not line:
    print("host did not start:", "".join(host.err))
    sys.exit(1)
port = int(line.split()[1])

try:
    # Well-formed: a login, its answer (version 2.2, accepted, campaign fields) and a relay.
    live, answer = login(port, b"live")
    check(answer[:3] == b"\x02\x02\x00", f"accepted login answer {answer[:3]!r}")
    check(answer.count(b"\0") >= 4 and len(answer) == 3 + 4 + 20, "campaign fields and digest follow")
    check(chat_round_trip(live, b"hello"), "a chat line comes back as CHATR")
    # Two frames in one write, and one frame split across writes.
    live.send(frame(b"CHATQ", b"one\0") + frame(b"CHATQ", b"two\0"))
    got = live.frames(want=2)
    check([p for _, p in got] == [b"one\0", b"two\0"], f"two frames in one write {got}")
    whole = frame(b"CHATQ", b"split\0")
    for i in range(len(whole)):
        live.send(whole[i:i + 1])
    check(live.frames(want=1) == [(b"CHATR", b"split\0")], "a frame sent byte by byte")

    # Malformed input before login: each connection is closed, the host carries on.
    before_login = [
        ("chat before login", frame(b"CHATQ", b"hi\0")),
        ("host-only code before login", frame(b"CHCLR")),
        ("unknown code", frame(b"ZZZZZ")),
        ("over-long frame", struct.pack("<I", 9000) + b"CHATQ" + b"x" * 100),
        ("huge length", struct.pack("<I", 0x7FFFFFFF) + b"CONNQ"),
        ("login payload without its zero", frame(b"CONNQ", b"L" * 20 + b"nozero")),
        ("login longer than its fields", frame(b"CONNQ", b"L" * 400)),
        ("name over 19 characters", frame(b"CONNQ", login_payload(b"n" * 30, PASSWORD))),
        ("the host's own name", frame(b"CONNQ", login_payload(b"GM", PASSWORD))),
        ("file request without a server", b"\xff\xff\xff\xffFILEXGET / HTTP/1.0\r\n\r\n"),
        ("binary garbage", bytes(range(256)) * 4),
    ]
    for what, data in before_login:
        p = Peer(port)
        p.send(data)
        check(p.closed_by_host(), f"closed: {what}")
        p.close()

    # Inputs the host cannot refuse yet (a header still waiting for its bytes) are left when
    # the peer goes away.
    for what, data in [("short header", b"\x05\x00"), ("lying length", struct.pack("<I", 100) + b"CHATQ" + b"abc")]:
        p = Peer(port)
        p.send(data)
        time.sleep(0.1)
        p.close()

    # Wrong passwords: answered with -2 on the same connection, closed after three.
    p = Peer(port)
    for i in range(3):
        p.send(frame(b"CONNQ", login_payload(b"guess", b"wrong%d" % i)))
    answers = p.frames(want=3)
    check([a[1][:3] for a in answers] == [b"\x02\x02\xfe"] * 3, f"three -2 answers {answers}")
    check(p.closed_by_host(), "closed after three wrong passwords")
    p.close()

    # After login: codes a player may not send are dropped and the connection stays.
    player, _ = login(port, b"player")
    for code, payload in [(b"CHATR", b"x\0"), (b"CHCLR", b""), (b"WINDQ", b"a\0b\0"), (b"DATDR", b"n\0"),
                          (b"CONNQ", login_payload(b"again", PASSWORD)), (b"DATAQ", b"p" * 300),
                          (b"CHATQ", b"no zero")]:
        player.send(frame(code, payload))
    check(chat_round_trip(player, b"still here"), "a player's refused codes leave the connection working")
    # An over-long frame from a logged-in player closes its connection only.
    player.send(struct.pack("<I", 8184) + b"CHATQ" + b"y" * 8184)
    check(player.closed_by_host(), "over-long frame closes the player's connection")
    player.close()
    check(host.wait_line(lambda l: l == "LEFT player") is not None, "the host let the player go")

    # Thousands of idle connections: they are refused beyond the cap, and the live user's
    # chat keeps flowing meanwhile.
    idle = []
    worst = 0.0
    for i in range(FLOOD):
        try:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            idle.append(s)
        except OSError:
            break
        if i % 200 == 0:
            t = time.monotonic()
            check(chat_round_trip(live, b"ping %d" % i), f"live user answered during the flood ({i})")
            worst = max(worst, time.monotonic() - t)
    check(len(idle) == FLOOD, f"opened {len(idle)} of {FLOOD} idle connections")
    time.sleep(0.5)
    t = time.monotonic()
    check(chat_round_trip(live, b"after flood"), "live user answered after the flood")
    worst = max(worst, time.monotonic() - t)
    check(worst < 1.0, f"round trips stayed under a second (worst {worst:.3f} s)")
    for s in idle:
        s.close()
    time.sleep(0.3)
    late, answer = login(port, b"late")
    check(answer[:3] == b"\x02\x02\x00", "a new player can still log in")
    check(chat_round_trip(late, b"hi"), "and chat")
    late.close()
    live.close()
finally:
    code = host.stop()
check(code == 0, f"host exit code {code}")
check(any(l == "STOPPED" for l in host.seen) or host.wait_line(lambda l: l == "STOPPED", 1) is not None,
      "host stopped cleanly")
report = host.sanitizer_report()
check(report is None, f"no sanitizer report: {report}")
log = "".join(host.err)
check("Too many connections waiting to log in" in log, "the cap on waiting connections is logged")
print(f"peer protocol: {'FAILED' if failures else 'ok'} (worst round trip {worst * 1000:.0f} ms)", flush=True)
sys.exit(1 if failures else 0)
