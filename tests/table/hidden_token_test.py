"""A player whose token the mask hides keeps moving it, between real processes on 127.0.0.1: the
host shares a map with ann, a peer written from the frame layout; ann places her token, the game
master reveals part of the map with the mask, which hides the token, and ann (as a program whose
word that the token went had not come yet) moves it twenty times. The host takes none of the
moves and counts none as an offence: ann is told why, her program is told the token went, she
stays at the table, and when the game master reveals the token's part of the map it comes back
to her where the host has it. cleo, a script that sends a move for token ids in turn, is answered
alike for a token the game master hid, one under the mask and an id no token has: she cannot
tell which ids hide a token."""
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from netproc import answer, check, failures  # noqa: E402
from image_peer import command, data_folders, dump, eventually, map_digest, start_host  # noqa: E402
from wire_peer import Peer, strings, texts  # noqa: E402

BINARY = sys.argv[1]
MAP = "maps.cave.image"
ORC = "tokens/shared/orc.png"
root, folder = data_folders("qvhiddentoken-")


def frames_until(peer, want, seconds=60):
    """The frames ann is sent until one satisfies want (code, payload); all of them, and whether
    it came."""
    seen, end = [], time.time() + seconds
    while time.time() < end:
        code, payload = peer.next(max(0.05, end - time.time()))
        if code is None:
            break
        seen.append((code, payload))
        if want(code, payload):
            return seen, True
    return seen, False


def move(tid, x, y):
    return texts(MAP) + struct.pack("<iiiiii", tid, 1, x, y, 0, 0)


host, port = start_host(BINARY, folder)
with open(os.path.join(root, "host", "campaigns", "Maps", "db.xml"), "w") as f:
    f.write('<root version="2.2" />\n')
answer(host, "picture images/map.png 600 400", "WROTE")
answer(host, f"image {MAP} images/map.png", "MADE")
answer(host, f"attach {MAP}", "ATTACHED")
command(host, f"proto {ORC}")

ann = Peer(port, "ann")
check(ann.next_frame(b"CONNR") is not None, "ann logged in")
ann.send(b"CON2Q")
answer(host, f"share {MAP} ann", "SHARED")

# ann's orc, the host's id for it.
ann.send(b"TOKAQ", texts(MAP, ORC) + struct.pack("<ii", 500, 350))
seen, placed = frames_until(ann, lambda c, p: c == b"TOKAR" and p.startswith(texts(MAP)))
check(placed, f"ann's orc was placed: {[c for c, _ in seen]}")
tid = struct.unpack("<i", seen[-1][1][len(texts(MAP)):][:4])[0] if placed else 1

# The game master reveals the cave's mouth: the rest of the map, ann's orc with it, is hidden.
host.tell(f"reveal {MAP} 20 20 300 30 280 250 30 200")
check(eventually(lambda: map_digest(host, MAP), lambda d: d.get("mask", "none") != "none").get("mask") != "none",
      "the host has a mask")
gone = texts(MAP) + struct.pack("<i", tid)
seen, hidden = frames_until(ann, lambda c, p: c == b"TOKDR" and p == gone)
check(hidden, f"ann's program is told her orc went: {[c for c, _ in seen]}")

# Twenty moves of it, as a program that still shows it sends them.
for n in range(20):
    ann.send(b"TOKUQ", move(tid, 520 + n, 350))
    time.sleep(0.02)
seen, _ = frames_until(ann, lambda c, p: False, seconds=3)
told = [strings(p, 3)[0][2] for c, p in seen if c == b"CHATR"]
check(told and told[0] == 'The host did not take your change of a token on "%s": the token is not there.' % MAP,
      f"ann reads why her moves were not taken: {told}")
check(1 <= sum(1 for c, p in seen if c == b"TOKDR" and p == gone) <= 20,
      f"ann's program is told again that the orc is gone: {[c for c, _ in seen]}")
# Still at the table: the host answers her.
ann.send(b"IMGLQ", texts(MAP) + b"\1")
seen, answered = frames_until(ann, lambda c, p: c == b"IMGLR")
check(answered and seen[-1][1] == texts(MAP) + b"\1\1", f"ann is still at the table: {[c for c, _ in seen]}")
ann.send(b"IMGLQ", texts(MAP) + b"\0")
errors = "".join(host.err)
check("disconnected" not in errors and "too many" not in errors, f"ann was not sent away: {errors}")
notices = [l for l in host.err if "Refused a token change" in l]
check(notices and all(l.startswith("Network Notice:") for l in notices),
      f"each move is a notice on the host's console, not an offence: {notices}")

# Revealed again, the orc comes back to ann where the host has it.
host.tell(f"reveal {MAP} 450 300 590 300 590 390 450 390")
seen, back = frames_until(ann, lambda c, p: c == b"TOKAR" and p.startswith(gone))
check(back and seen[-1][1] == gone + texts(ORC) + struct.pack("<iii", 500, 350, 0),
      f"ann's orc is back where the host has it: {seen[-1] if seen else None}")
check(ann.sock.fileno() >= 0, "ann is still connected")

# The game master's troll, shown, then hidden by hand.
command(host, f"add {MAP} {ORC} 100 100")
seen, shown = frames_until(ann, lambda c, p: c == b"TOKAR" and p.startswith(texts(MAP)) and
                           p.endswith(texts(ORC) + struct.pack("<iii", 100, 100, 0)))
check(shown, f"ann sees the troll: {[c for c, _ in seen]}")
troll = struct.unpack("<i", seen[-1][1][len(texts(MAP)):][:4])[0] if shown else 2
command(host, f"visible {MAP} {troll} 0")
seen, hidden = frames_until(ann, lambda c, p: c == b"TOKDR" and p == texts(MAP) + struct.pack("<i", troll))
check(hidden, f"the troll went from ann's program: {[c for c, _ in seen]}")
ann.close()
# A second orc where the mask hides it: the players never hear of it.
command(host, f"add {MAP} {ORC} 400 50")
lurker = troll + 1
check(f"token{{{lurker} {ORC} at=400,50 " in dump(host, MAP), f"the host has token {lurker} under the mask")

cleo = Peer(port, "cleo")
check(cleo.next_frame(b"CONNR") is not None, "cleo logged in")
cleo.send(b"CON2Q")
answer(host, f"share {MAP} cleo", "SHARED")
frames_until(cleo, lambda c, p: False, seconds=3)


def probe(tid):
    """What cleo is told of a move of the id (the host's line about it and the token's TOKDR, in
    the order they came), with the id written as 0; whatever else comes meanwhile (the shared map
    may still be on its way) is left aside."""
    cleo.send(b"TOKUQ", move(tid, 150, 150))
    gone = texts(MAP) + struct.pack("<i", tid)
    told = []

    def answered(code, payload):
        if (code == b"TOKDR" and payload == gone) or (code == b"CHATR" and b"token" in payload):
            told.append((code, payload.replace(struct.pack("<i", tid), struct.pack("<i", 0))))
        return {c for c, _ in told} == {b"TOKDR", b"CHATR"}
    frames_until(cleo, answered)
    return told


answers = {what: probe(tid) for what, tid in (("hidden by hand", troll), ("under the mask", lurker),
                                               ("no token", troll + 1000))}
check(answers["hidden by hand"] and answers["hidden by hand"][0][0] == b"CHATR",
      f"cleo reads that the token is not there: {answers['hidden by hand']}")
for what in ("under the mask", "no token"):
    check(answers[what] == answers["hidden by hand"],
          f"cleo's move of a token {what} is answered as one hidden by hand: {answers[what]} "
          f"against {answers['hidden by hand']}")
cleo.close()

host.stop()
if failures:
    print("FAILED:", failures)
    sys.exit(1)
print("ok")
