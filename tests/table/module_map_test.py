"""A module's map in play between real processes on 127.0.0.1: the map lies in the part of a
module every program loads (its picture read from the module's archive in each data folder),
and the table plays on it as on a campaign map. ann places her own token and moves it, bob
targets the game master's token, ann points, takes the drawing lock (her request answered) and
draws, and bob's request while she holds it is answered too; the others see all of it and the
host refuses nothing. carol joins late: once she shows the map, every token, pointer, the ink
and who holds the lock come to her. The game master masks the map, a token stands under the
mask, and "Delete Mask" shows it to every player at once; erin, who shows the map first after
the game master masked it and set its grid, gets the mask and the grid with it."""
import os
import re
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from netproc import answer, check, failures  # noqa: E402
from image_peer import (command, data_folders, dump as dump_map, eventually, map_digest, player as start_player,  # noqa: E402
                        start_host, without_colours)
from wire_peer import Peer, texts  # noqa: E402

BINARY = sys.argv[1]
MAP = "image.mill.image@Adventure"
SECRET = "image.cellar.image@Adventure"
ARCHIVE = "modules/adventure.mod"
root, folder = data_folders("qvmodulemap-")


def dump(proc):
    return dump_map(proc, MAP)


def player(name, port):
    return start_player(BINARY, folder, name, port)


def token(state, tid):
    found = re.search(r"token\{" + str(tid) + r" [^}]*\}", state)
    return found.group(0) if found else ""


def visible(state, tid):
    """Whether the token is there and shown (its state word's visible bit)."""
    found = re.search(r"state=(\d+)", token(state, tid))
    return bool(found) and int(found.group(1)) & 8 != 0


def agree(procs, what, want):
    seen = eventually(lambda: [dump(p) for p in procs], lambda d: all(want(x) for x in d))
    check(all(want(x) for x in seen), f"{what}: {seen}")
    return seen


def install_module(name):
    """The module's archive in the program's data folder, holding the map's picture."""
    path = os.path.join(folder(name), ARCHIVE)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as archive:
        archive.write(os.path.join(root, "host", "campaigns", "Maps", "images", "map.png"), "images/map.png")


def shows_map(proc, name):
    """The program loads the module's map and shows it."""
    install_module(name)
    answer(proc, f"modulemap {MAP} {ARCHIVE} images/map.png 4", "MADE")
    answer(proc, f"attach {MAP}", "ATTACHED", seconds=120)
    seen = eventually(lambda: map_digest(proc, MAP), lambda d: d.get("picture") == "600,400")
    check(seen.get("picture") == "600,400", f"{name} shows the module's picture: {seen}")


def lock_holder_is(procs, holder):
    for proc in procs:
        seen = eventually(lambda: map_digest(proc, MAP), lambda d: d.get("holder") == holder)
        check(seen.get("holder") == holder, f"the lock holder is {holder!r} everywhere: {seen}")


def refusals(proc):
    """The host's refusals of the players who play by the rules."""
    return [line for line in proc.err if "Refused" in line and "'dave'" not in line]


host, port = start_host(BINARY, folder)
answer(host, "picture images/map.png 600 400", "WROTE")
shows_map(host, "host")
command(host, "proto tokens/shared/orc.png")
ann = player("ann", port)
bob = player("bob", port)
for name, proc in (("ann", ann), ("bob", bob)):
    shows_map(proc, name)
command(host, "grant ann hero")
command(host, "grant bob rogue")

# The game master's token (1), targetable, and ann's own (2), which she moves.
command(host, f"add {MAP} tokens/shared/orc.png 100 100")
command(host, f"targetable {MAP} 1 1")
command(ann, f"add {MAP} tokens/shared/orc.png 200 200")
agree([host, ann, bob], "both tokens", lambda s: token(s, 1) and token(s, 2))
command(ann, f"move {MAP} 2 250 220")
command(bob, f"target {MAP} 1 rogue 1")
command(ann, f"pointer {MAP} hero 1 1 10 10 60 60")
played = agree([host, ann, bob], "what ann and bob did",
               lambda s: "at=250,220" in token(s, 2) and "targets=rogue;" in token(s, 1) and "pointer{hero 1" in s)

# ann draws under the lock; bob's request while she holds it is answered, refused.
answer(ann, f"lock {MAP} 1", f"LOCK {MAP} 1 1")
answer(ann, f"ink {MAP} 255 40 40 250 60 60 180", "INKED")
lock_holder_is([host, bob], "ann")
drawing = eventually(lambda: map_digest(host, MAP), lambda d: d.get("drawing", "none") != "none").get("drawing")
seen = eventually(lambda: map_digest(bob, MAP), lambda d: d.get("drawing") == drawing)
check(drawing not in (None, "none") and seen.get("drawing") == drawing, f"bob sees ann's ink: {seen} {drawing}")
check(refusals(host) == [], f"the host refused nothing of the players': {refusals(host)}")

# dave, a peer written from the frame layout, asks for the lock while ann holds it, and for the
# lock of the game master's own map of the module, which he does not hold: both are answered,
# refused, and the second tells him nothing of that map's lock.
answer(host, f"modulemap {SECRET} {ARCHIVE} images/map.png 1", "MADE")
dave = Peer(port, "dave")
check(dave.next_frame(b"CONNR") is not None, "dave logged in")
dave.send(b"CON2Q")
dave.send(b"IMGLQ", texts(MAP) + b"\1")
check(dave.next_frame(b"IMGLR") == texts(MAP) + b"\0\1", "dave's request while ann draws is answered")
dave.send(b"IMGLQ", texts(SECRET) + b"\1")
check(dave.next_frame(b"IMGLR") == texts(SECRET) + b"\0\0", "dave's request for a map he does not hold is answered")
dave.close()

# carol joins late: showing the map brings what lies on it.
carol = player("carol", port)
shows_map(carol, "carol")
state = agree([carol], "carol's map", lambda s: without_colours(s) == without_colours(played[1]))
check(without_colours(state[0]) == without_colours(played[1]), f"carol holds what ann holds: {state[0]} {played[1]}")
got = eventually(lambda: map_digest(carol, MAP), lambda d: d.get("holder") == "ann" and d.get("drawing") == drawing)
check(got.get("holder") == "ann", f"carol knows ann holds the drawing lock: {got}")
check(got.get("drawing") == drawing, f"carol has ann's ink: {got} {drawing}")
answer(ann, f"lock {MAP} 0", f"LOCK {MAP} 1 0")

# The game master reveals the map's left part; a token under the mask (3) is nobody's to see
# until "Delete Mask".
host.tell(f"reveal {MAP} 0 0 300 0 300 399 0 399")
check(eventually(lambda: map_digest(host, MAP), lambda d: d.get("mask", "none") != "none").get("mask") != "none",
      "the host has a mask")
command(host, f"add {MAP} tokens/shared/orc.png 500 300")
players = [ann, bob, carol]
for proc in players:
    masked = eventually(lambda: map_digest(proc, MAP), lambda d: d.get("mask", "none") != "none")
    check(masked.get("mask", "none") != "none", f"the players have the mask: {masked}")
# The game master sets another grid; erin shows the map for the first time: it comes to her with
# the game master's grid and mask, not as the module has it.
answer(host, f"grid {MAP} 40 4 8", f"GRID {MAP}")
held = eventually(lambda: map_digest(ann, MAP), lambda d: d.get("grid") == "40,4,8")
check(held.get("grid") == "40,4,8", f"ann, who shows the map, has the new grid: {held}")
erin = player("erin", port)
shows_map(erin, "erin")
host_mask = map_digest(host, MAP).get("mask")
seen = eventually(lambda: map_digest(erin, MAP), lambda d: d.get("mask") == host_mask and d.get("grid") == "40,4,8")
check(seen.get("grid") == "40,4,8", f"erin has the game master's grid: {seen}")
check(seen.get("mask") == host_mask, f"erin has the game master's mask: {seen} {host_mask}")
players.append(erin)
hidden = [dump(p) for p in players]
check(not any(visible(s, 3) for s in hidden), f"the token under the mask shows to nobody: {hidden}")
answer(host, f"deletemask {MAP}", "MASKDELETED")
agree(players, "the token the mask hid shows", lambda s: visible(s, 3) and visible(s, 1) and visible(s, 2))
check(refusals(host) == [], f"the host refused nothing of the players': {refusals(host)}")

for proc in (ann, bob, carol, erin, host):
    proc.stop()
for name, proc in (("host", host), ("ann", ann), ("bob", bob), ("carol", carol), ("erin", erin)):
    report = proc.sanitizer_report()
    check(report is None, f"{name} ran clean under the sanitizers: {report}")

print("module map:", "FAILED" if failures else "ok", len(failures), "failures", flush=True)
sys.exit(1 if failures else 0)
