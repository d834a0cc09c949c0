"""Two evenings on one map between real processes on 127.0.0.1: a host and two players.
The first evening the game master masks the map, places a token in the part it reveals and one
under the mask, and everybody points (ann in a colour of her own); bob holds the drawing lock.
The game master takes the map back from ann and gives it to her again: its token, every
pointer and who holds the lock come to her again. The host saves and everybody quits: db.xml
holds every pointer. The next evening the host reads db.xml and never opens the map: the
players it gives the map to get the token the mask shows and never the hidden one, every
pointer is back, a late joiner draws ann's pointers in the colour everybody else does (the
one db.xml gave them), and ann's new pointer leaves her old one in place."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
from netproc import Proc, answer, check, failures  # noqa: E402
from image_peer import data_folders, eventually, map_digest  # noqa: E402

BINARY = sys.argv[1]
MAP = "maps.cave.image"
root, folder = data_folders("qvevening-")
DB = os.path.join(root, "host", "campaigns", "Maps", "db.xml")


def command(proc, line):
    """A token or pointer command of the peer, run on the image value."""
    words = line.split()
    answer(proc, "map " + line, f"DONE {words[0]} {words[1]}")


def dump(proc):
    proc.tell(f"map dump {MAP}")
    line = proc.wait_line(lambda l: l.startswith(f"DUMP {MAP} ") or l.startswith("UNKNOWN map dump"), timeout=30)
    return line[len(f"DUMP {MAP} "):] if line and line.startswith("DUMP") else ""



def tokens(state):
    return sorted(int(i) for i in re.findall(r"token\{(\d+) ", state))


def pointers(state):
    return sorted(re.findall(r"pointer\{([^ ]*) (\d+) ", state))


def pointer_colours(state):
    """The colour (red, green, blue) of each owner of a pointer on the map."""
    colours = {m.group(1): int(m.group(2), 16) & 0xFFFFFF for m in re.finditer(r"colour\{([^=]*)=(\w+)\}", state)}
    return {owner: colours.get(owner) for owner, _ in pointers(state)}


def start_host(*commands):
    host = Proc(BINARY, "host", "--data", folder("host"), "--campaign", "Maps")
    line = host.wait_line(lambda l: l.startswith("PORT "), timeout=60)
    if not line:
        print("host did not start:", "".join(host.err))
        sys.exit(1)
    for text in commands:
        command(host, text)
    return host, int(line.split()[1])


def player(name, port):
    proc = Proc(BINARY, "player", "--data", folder(name), "--port", str(port), "--name", name)
    check(proc.wait_line(lambda l: l == "READY " + name, timeout=120) is not None, f"{name} joined")
    return proc


def given_map(host, proc, name):
    answer(host, f"share {MAP} {name}", "SHARED")
    answer(proc, f"attach {MAP}", "ATTACHED", seconds=120)
    seen = eventually(lambda: map_digest(proc, MAP), lambda d: d.get("picture") == "600,400")
    check(seen.get("picture") == "600,400", f"{name} has the picture: {seen}")


def stop(*procs):
    for proc in procs:
        proc.stop()
        report = proc.sanitizer_report()
        check(report is None, f"{proc.args[1]} ran clean under the sanitizers: {report}")


PROTOTYPES = ("proto tokens/shared/orc.png",)

# --- The first evening.
host, port = start_host(*PROTOTYPES)
answer(host, "picture images/map.png 600 400", "WROTE")
answer(host, f"image {MAP} images/map.png", "MADE")
answer(host, f"attach {MAP}", "ATTACHED")
host.tell(f"reveal {MAP} 20 20 300 20 300 250 20 250")
check(eventually(lambda: map_digest(host, MAP), lambda d: d.get("mask", "none") != "none").get("mask") != "none",
      "the host has a mask")
# Token 1 stands in the revealed part, token 2 under the mask.
command(host, f"add {MAP} tokens/shared/orc.png 100 100")
command(host, f"add {MAP} tokens/shared/orc.png 500 350")
command(host, "grant ann hero")
command(host, "grant bob rogue")
ann = player("ann", port)
bob = player("bob", port)
for name, proc in (("ann", ann), ("bob", bob)):
    given_map(host, proc, name)

command(host, "colour - 2a0070")  # the host's pointer colour, as its dice colour setting gives it
command(host, f"pointer {MAP} - 1 3 300 200 400 300")
command(ann, "colour hero c0ffee")
command(ann, f"draw {MAP} hero 1 20 20 80 80")
command(bob, f"draw {MAP} rogue 2 50 50 90 90")
answer(bob, f"lock {MAP} 1", f"LOCK {MAP} 1 1")
everything = [("", "1"), ("hero", "1"), ("rogue", "1")]
seen = eventually(lambda: [dump(p) for p in (host, ann, bob)], lambda d: all(pointers(x) == everything for x in d))
check(all(pointers(x) == everything for x in seen), f"every pointer everywhere: {seen}")
check(tokens(seen[1]) == [1] and tokens(seen[2]) == [1], f"the players see the token the mask shows: {seen}")

# The game master takes the map back from ann and gives it to her again.
answer(host, f"takeback {MAP} ann", "TAKENBACK")
check(eventually(lambda: answer(ann, f"exists {MAP}", "EXISTS"), lambda l: l == f"EXISTS {MAP} 0") ==
      f"EXISTS {MAP} 0", "ann's copy of the map is gone")
given_map(host, ann, "ann")
again = eventually(lambda: dump(ann), lambda d: pointers(d) == everything and tokens(d) == [1])
check(pointers(again) == everything and tokens(again) == [1], f"ann got the token and the pointers again: {again}")
holder = eventually(lambda: map_digest(ann, MAP), lambda d: d.get("holder") == "bob")
check(holder.get("holder") == "bob", f"ann knows again that bob holds the drawing lock: {holder}")
answer(bob, f"lock {MAP} 0", f"LOCK {MAP} 1 0")

# The evening ends: the host saves and everybody quits. Every pointer is in db.xml.
answer(host, f"detach {MAP}", "DETACHED")
answer(host, "savedb", "SAVEDDB")
stop(ann, bob, host)
with open(DB, encoding="latin-1") as f:
    saved = f.read()
owners = sorted(re.findall(r"<owner>([^<]*)</owner>", saved))
check(owners == ["", "hero", "rogue"], f"db.xml holds the host's and both players' pointers: {owners}")
check("<color>c0ffee</color>" in saved, "db.xml holds ann's colour")

# --- The next evening: the host reads db.xml and never opens the map.
host, port = start_host(*PROTOTYPES)
answer(host, "loaddb", "LOADEDDB")
state = dump(host)
check(pointers(state) == everything and tokens(state) == [1, 2], f"the host has its map back: {state}")
ann = player("ann", port)
command(host, "grant ann hero")
given_map(host, ann, "ann")
seen = eventually(lambda: dump(ann), lambda d: pointers(d) == everything and tokens(d) == [1])
check(tokens(seen) == [1], f"ann was given the token the mask shows and not the hidden one: {seen}")
check(pointers(seen) == everything, f"ann has every pointer back: {seen}")

# bob joins late: each pointer is drawn in its owner's colour, the same as everybody's.
bob = player("bob", port)
command(host, "grant bob rogue")
given_map(host, bob, "bob")
seen = eventually(lambda: [dump(p) for p in (host, ann, bob)],
                  lambda d: all(pointers(x) == everything for x in d) and
                  len({str(sorted(pointer_colours(x).items())) for x in d}) == 1)
colours = [pointer_colours(x) for x in seen]
check(len({str(sorted(c.items())) for c in colours}) == 1, f"every program draws the pointers alike: {colours}")
check(colours[2].get("hero") == 0xC0FFEE, f"bob draws ann's pointer in her colour: {colours}")
check(tokens(seen[2]) == [1], f"bob was given the token the mask shows only: {seen[2]}")

# ann draws again: her pointer of the first evening stays, the new one is added everywhere.
command(ann, f"draw {MAP} hero 4 10 300 60 350")
more = sorted(everything + [("hero", "2")])
seen = eventually(lambda: [dump(p) for p in (host, ann, bob)], lambda d: all(pointers(x) == more for x in d))
check(all(pointers(x) == more for x in seen), f"ann's new pointer came beside her old one: {seen}")
answer(host, "savedb", "SAVEDDB")
stop(ann, bob, host)
with open(DB, encoding="latin-1") as f:
    owners = sorted(re.findall(r"<owner>([^<]*)</owner>", f.read()))
check(owners == ["", "hero", "hero", "rogue"], f"db.xml holds every pointer of both evenings: {owners}")

print("map evening:", "FAILED" if failures else "ok", len(failures), "failures", flush=True)
sys.exit(1 if failures else 0)
