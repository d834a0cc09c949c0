"""A map in play between real processes on 127.0.0.1, and players who join late or quit while
they draw. The host shares a masked map with ann and bob; ann draws holding the drawing lock;
tokens stand on it (one hidden by the game master, one under the mask, one of the game
master's own pictures), targeted, with a proposed move pending on the locked map; the host,
ann and bob point at it (ann in the colour the host takes for her). Then carol joins and is given the map: she holds what the others hold
(the mask and drawing by snapshot, every token with its targets, flags and pending move,
every pointer in its owner's colour, who holds the lock), and the others keep their
proposals; bob's second identity points for the first time in one colour everywhere. dave, a peer written from the frame layout, joins too: every frame he is sent is
read for what he may not see (the hidden tokens, the game master's pictures, bob's own map).
Then the drawers quit while they hold the lock: ann's program ends, bob's is killed, and dave
closes his connection half-way through a stroke's frame. Each time the host frees the lock
and tells the others, the next player takes it and draws, and the half-sent frame changes
nothing."""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from netproc import Proc, answer, check, failures  # noqa: E402
from image_peer import data_folders, eventually, map_digest  # noqa: E402
from wire_peer import Peer, frame, strings, texts  # noqa: E402

BINARY = sys.argv[1]
MAP = "maps.cave.image"
PRIVATE = "sheets.bob.picture"
MARKER = "maps.marker.image"
root, folder = data_folders("qvlatejoin-")


def command(proc, line):
    """A token or pointer command of the peer, run on the image value."""
    words = line.split()
    answer(proc, "map " + line, f"DONE {words[0]} {words[1]}")


def digest(proc):
    return map_digest(proc, MAP)


def dump(proc, path=MAP):
    proc.tell(f"map dump {path}")
    line = proc.wait_line(lambda l: l.startswith(f"DUMP {path} ") or l.startswith("UNKNOWN map dump"), timeout=30)
    return line[len(f"DUMP {path} "):] if line and line.startswith("DUMP") else None



def agree(procs, what, want):
    """The dumps once every process shows the same and want holds for it."""
    seen = eventually(lambda: [dump(p) for p in procs], lambda d: len(set(d)) == 1 and d[0] and want(d[0]))
    check(len(set(seen)) == 1, f"{what}: every process holds the same: {seen}")
    check(bool(seen[0]) and want(seen[0]), f"{what}: {seen[0]}")
    return seen[0]


def token(state, tid):
    start = state.find("token{" + str(tid) + " ")
    return state[start:state.find("}", start) + 1] if start >= 0 else ""


def without_token(state, tid):
    part = token(state, tid)
    return state.replace(" " + part, "") if part else state


def without_colours(state):
    return re.sub(r" colour\{[^}]*\}", "", state or "")


def pointer_colours(state):
    """The colour (red, green, blue) of each owner of a pointer on the map."""
    colours = {m.group(1): int(m.group(2), 16) & 0xFFFFFF for m in re.finditer(r"colour\{([^=]*)=(\w+)\}", state)}
    return {owner: colours.get(owner) for owner in re.findall(r"pointer\{([^ ]*) ", state)}


def player(name, port):
    proc = Proc(BINARY, "player", "--data", folder(name), "--port", str(port), "--name", name)
    check(proc.wait_line(lambda l: l == "READY " + name, timeout=120) is not None, f"{name} joined")
    return proc


def given_map(proc, name):
    answer(host, f"share {MAP} {name}", "SHARED")
    answer(proc, f"attach {MAP}", "ATTACHED", seconds=120)
    seen = eventually(lambda: digest(proc), lambda d: d.get("picture") == "600,400")
    check(seen.get("picture") == "600,400", f"{name} fetched the picture: {seen}")


def lock_holder_is(procs, holder):
    for proc in procs:
        seen = eventually(lambda: digest(proc), lambda d: d.get("holder") == holder)
        check(seen.get("holder") == holder, f"the lock holder is {holder!r} everywhere: {seen}")


def same_drawing(procs, reference):
    for proc in procs:
        seen = eventually(lambda: digest(proc), lambda d: d.get("drawing") == reference)
        check(seen.get("drawing") == reference, f"the same drawing everywhere: {seen} {reference}")


def stroke(points, strength=255):
    """A freehand ink stroke in its wire form."""
    out = struct.pack("<iiii", 0, 1, 0, len(points))
    for x, y in points:
        out += struct.pack("<hh", x, y)
    return out + struct.pack("<i", len(points)) + struct.pack("<i", strength) * len(points)


host = Proc(BINARY, "host", "--data", folder("host"), "--campaign", "Maps")
port_line = host.wait_line(lambda l: l.startswith("PORT "), timeout=60)
if not port_line:
    print("host did not start:", "".join(host.err))
    sys.exit(1)
port = int(port_line.split()[1])
with open(os.path.join(root, "host", "campaigns", "Maps", "db.xml"), "w") as f:
    f.write('<root version="2.2" />\n')

answer(host, "picture images/map.png 600 400", "WROTE")
answer(host, f"image {MAP} images/map.png", "MADE")
answer(host, f"image {MARKER} images/map.png", "MADE")
answer(host, f"attach {MAP}", "ATTACHED")
ann = player("ann", port)
bob = player("bob", port)
for name, proc in (("ann", ann), ("bob", bob)):
    given_map(proc, name)
players = [ann, bob]
command(host, "proto tokens/shared/orc.png")
command(host, "hostproto tokens/host/dragon.png")
command(host, "grant ann hero")
command(host, "grant bob thief")
command(host, "grant bob rogue")  # the identity he speaks as

# The game master reveals the cave's mouth; ann draws while holding the lock, and keeps it.
host.tell(f"reveal {MAP} 20 20 300 30 280 250 30 200")
check(eventually(lambda: digest(host), lambda d: d.get("mask", "none") != "none").get("mask") != "none",
      "the host has a mask")
answer(ann, f"lock {MAP} 1", f"LOCK {MAP} 1 1")
answer(ann, f"ink {MAP} 255 40 40 250 60 60 180", "INKED")
lock_holder_is([host, bob], "ann")
layers = eventually(lambda: digest(host), lambda d: d.get("drawing", "none") != "none")
same_drawing([ann, bob], layers.get("drawing"))

# Tokens: the host's orc (1), a dragon of the game master's own pictures it hides (2), one
# under the mask (3), one it shows (4); ann's orc (5), hers by her identity. The orc is
# targeted by bob; the map is locked and ann proposes a path for hers.
command(host, f"add {MAP} tokens/shared/orc.png 100 100")
command(host, f"add {MAP} tokens/host/dragon.png 60 60")
command(host, f"visible {MAP} 2 0")
command(host, f"add {MAP} tokens/shared/orc.png 500 350")
command(host, f"add {MAP} tokens/host/dragon.png 200 150")
command(host, f"targetable {MAP} 1 1")
agree([host], "the host's tokens", lambda s: all(token(s, i) for i in (1, 2, 3, 4)))
command(ann, f"add {MAP} tokens/shared/orc.png 120 180")
agree([ann, bob], "the tokens the players see",
      lambda s: all(token(s, i) for i in (1, 4, 5)) and not token(s, 2) and not token(s, 3))
command(bob, f"target {MAP} 1 rogue 1")
command(host, f"lock {MAP} 1")
command(ann, f"propose {MAP} 5 30 0 0 30")
seen = agree([ann, bob], "ann's proposal",
             lambda s: "pending=[30,0;0,30]" in token(s, 5) and "targets=rogue;" in token(s, 1) and "lock=1" in s)
check(token(seen, 4).endswith("picture=9x7}"), f"the players fetched the shown dragon's picture: {seen}")

# Pointers: bob's arrow as his rogue, then the game master's cone, each in its owner's colour.
command(bob, "colour rogue 00ff00")
command(bob, f"pointer {MAP} rogue 1 1 5 5 50 50")
agree([ann, bob], "bob's pointer", lambda s: "pointer{rogue 1 type=1" in s)
command(host, "colour - 2a0070")
command(host, f"pointer {MAP} - 2 3 300 200 400 300")
# Each program lists pointers in the order it learnt of them: ann's after the host's everywhere.
agree([ann, bob], "the host's pointer", lambda s: "pointer{ 2 type=3" in s)
# ann points as her hero, whose colour was never chosen: the host's word makes it.
command(ann, f"pointer {MAP} hero 4 1 20 20 80 80")
before = agree([ann, bob], "the pointers",
               lambda s: "pointer{ 2 type=3" in s and "colour{=2a0070}" in s and "colour{rogue=ff00}" in s
               and "pointer{hero 4" in s)
hosted = dump(host)
check(without_token(without_token(hosted, 2), 3) == before,
      f"the players hold the host's map but for what it hides: {hosted} {before}")

# bob's own picture: a token and a pointer on it are his and the game master's only.
answer(host, f"own {PRIVATE} bob", "MADE")
command(host, f"add {PRIVATE} tokens/shared/orc.png 3 3")
command(host, f"pointer {PRIVATE} - 7 1 0 0 5 5")

# carol joins late and is given the map.
carol = player("carol", port)
given_map(carol, "carol")
# The identities' colours come with the identity state: what the pointers are drawn in counts.
state = eventually(lambda: dump(carol), lambda d: without_colours(d) == without_colours(before)
                   and pointer_colours(d) == pointer_colours(before))
check(without_colours(state) == without_colours(before), f"carol holds the map as the others do: {state} {before}")
check(pointer_colours(state) == pointer_colours(before), f"carol draws each pointer in its owner's colour: {state}")
check(pointer_colours(before) == {"rogue": 0x00FF00, "": 0x2A0070, "hero": 0}, f"the pointers' colours: {before}")
check(agree([ann, bob], "the others after the late join", lambda s: s == before) == before,
      "the others lost nothing when carol joined")
# bob's thief, at the table when carol joined, points for the first time: in one colour everywhere.
command(bob, f"pointer {MAP} thief 3 1 10 300 60 350")
seen = eventually(lambda: [dump(p) for p in (ann, bob, carol)],
                  lambda d: all(x and "pointer{thief 3" in x for x in d)
                  and len({str(sorted(pointer_colours(x).items())) for x in d}) == 1)
check(len({str(sorted(pointer_colours(x).items())) for x in seen}) == 1 and "pointer{thief 3" in seen[2],
      f"the thief's pointer has one colour everywhere: {[pointer_colours(x) for x in seen]}")
check("pending=[30,0;0,30]" in token(state, 5), f"nobody lost ann's proposal: {state}")
got = eventually(lambda: digest(carol), lambda d: d.get("mask") == layers.get("mask") and
                 d.get("drawing") == layers.get("drawing") and d.get("holder") == "ann")
check(got.get("mask") == layers.get("mask"), f"carol got the mask by snapshot: {got} {layers}")
check(got.get("drawing") == layers.get("drawing"), f"carol got the drawing by snapshot: {got} {layers}")
check(got.get("holder") == "ann", f"carol knows ann holds the drawing lock: {got}")
check(answer(carol, f"exists {PRIVATE}", "EXISTS") == f"EXISTS {PRIVATE} 0", "carol was not sent bob's picture")
check(dump(bob, PRIVATE) is not None and "pointer{ 7" in dump(bob, PRIVATE), "bob has his own picture")

# dave joins from the wire and is given the map after the marker's share: every frame sent
# to him up to the marker is what joining sends.
dave = Peer(port, "dave")
check(dave.next_frame(b"CONNR") is not None, "dave logged in")
dave.send(b"CON2Q")
frames = []


def read_until(last):
    while True:
        code, payload = dave.next(60)
        if code is None:
            check(False, f"dave was sent what ends the join: {[c for c, _ in frames]}")
            return
        frames.append((code, payload))
        if last(code, payload):
            return


# The token library is among what the host sends once a player is ready: the map is given after it.
read_until(lambda code, payload: code == b"TLIBR")
answer(host, f"share {MAP} dave", "SHARED")
answer(host, f"share {MARKER} dave", "SHARED")
read_until(lambda code, payload: code == b"DATAR" and payload.startswith(MARKER.encode() + b"\0"))


def of(code):
    return [p for c, p in frames if c == code]


added = {struct.unpack("<i", p[len(MAP) + 1:len(MAP) + 5])[0] for p in of(b"TOKAR")}
check(added == {1, 4, 5}, f"dave was sent the tokens players see, and no other: {added}")
check(not any(b"sheets.bob" in p for _, p in frames), "nothing of bob's own picture went to dave")
library = [strings(p, 1)[0][0] for p in of(b"TLIBR")]
check("tokens/shared/orc.png" in library and "tokens/host/dragon.png" not in library,
      f"the library offers dave the shared pictures only: {library}")
check(texts(MAP, "ann") + b"\1" in of(b"IMGNR"), f"dave heard ann holds the lock: {of(b'IMGNR')}")
pointers = {tuple(strings(p, 2)[0]) for p in of(b"PNTRR")}
check(pointers == {(MAP, o) for o in ("", "rogue", "hero", "thief")}, f"dave was sent the map's pointers: {pointers}")
colours = {strings(p, 1)[0][0]: struct.unpack("<I", strings(p, 1)[1][:4])[0] & 0xFFFFFF for p in of(b"PNTCR")}
check(colours.get("") == 0x2A0070 and colours.get("rogue") == 0x00FF00 and colours.get("hero") == 0,
      f"dave got the owners' colours, the identities' the same as their pointers': {colours}")
pending = [p for p in of(b"TOKUR") if p.startswith(texts(MAP) + struct.pack("<ii", 5, -1))]
check(len(pending) == 1 and struct.pack("<iiiii", 2, 30, 0, 0, 30) in pending[0],
      f"dave was sent ann's proposal: {pending}")

# ann quits while she holds the lock: the host frees it and tells the others; bob takes it.
ann.stop()
players = [bob, carol]
lock_holder_is([host, bob, carol], "")
answer(bob, f"lock {MAP} 1", f"LOCK {MAP} 1 1")
lock_holder_is([host, carol], "bob")
answer(bob, f"ink {MAP} 200 300 40 300 240", "INKED")
drawn = eventually(lambda: digest(host), lambda d: d.get("drawing") != layers.get("drawing")).get("drawing")
check(drawn != layers.get("drawing"), "bob drew after ann quit")
same_drawing([bob, carol], drawn)

# bob's program is killed while he holds the lock: carol takes it and draws.
bob.p.kill()
bob.p.wait(timeout=30)
lock_holder_is([host, carol], "")
answer(carol, f"lock {MAP} 1", f"LOCK {MAP} 1 1")
answer(carol, f"ink {MAP} 255 500 300 560 380", "INKED")
drawn2 = eventually(lambda: digest(host), lambda d: d.get("drawing") != drawn).get("drawing")
check(drawn2 != drawn, "carol drew after bob was killed")
same_drawing([carol], drawn2)
# dave cannot give carol's lock back, tell the host who holds it, or draw without it.
dave.send(b"IMGLQ", texts(MAP) + b"\0")
check(dave.next_frame(b"IMGLR") == texts(MAP) + b"\0\1", "dave's give-back of carol's lock is refused")
dave.send(b"IMGNR", texts(MAP, "") + b"\0")
dave.send(b"IMSTQ", texts(MAP) + stroke([(0, 200), (599, 200)]))
# He would wait for his turn, which would end carol's, her strokes having stopped coming: he gives
# up waiting at once (both requests in one send), so that carol keeps hers however long she takes.
dave.sock.sendall(frame(b"IMGLQ", texts(MAP) + b"\1") + frame(b"IMGLQ", texts(MAP) + b"\0"))
check(dave.next_frame(b"IMGLR") == texts(MAP) + b"\0\1", "dave cannot take carol's lock")
check(dave.next_frame(b"IMGLR") == texts(MAP) + b"\0\1", "dave's give-back ends his wait")
lock_holder_is([host], "carol")
same_drawing([host], drawn2)
answer(carol, f"lock {MAP} 0", f"LOCK {MAP} 1 0")
lock_holder_is([host], "")

# dave takes the lock, sends one whole stroke and half of the next frame, and is gone.
dave.send(b"IMGLQ", texts(MAP) + b"\1")
check(dave.next_frame(b"IMGLR") == texts(MAP) + b"\1\1", "dave holds the lock")
lock_holder_is([host, carol], "dave")
dave.send(b"IMSTQ", texts(MAP) + stroke([(20, 380), (580, 20)]))
whole = eventually(lambda: digest(carol), lambda d: d.get("drawing") != drawn2).get("drawing")
check(whole != drawn2, "dave's whole stroke reached carol")
half = frame(b"IMSTQ", texts(MAP) + stroke([(0, 0), (599, 399), (0, 399), (599, 0)]))
dave.sock.sendall(half[:len(half) // 2])
dave.close()
lock_holder_is([host, carol], "")
same_drawing([host, carol], whole)
answer(carol, f"lock {MAP} 1", f"LOCK {MAP} 1 1")

for proc in (carol, host):
    proc.stop()
for name, proc in (("host", host), ("ann", ann), ("carol", carol)):
    report = proc.sanitizer_report()
    check(report is None, f"{name} ran clean under the sanitizers: {report}")

print("late join:", "FAILED" if failures else "ok", len(failures), "failures", flush=True)
sys.exit(1 if failures else 0)
