"""A map shared between real processes on 127.0.0.1: a host and two players, then a third
who joins late. The host shares a picture (the players fetch it over the game port), reveals
part of its mask, and a player who holds the drawing lock draws; every process then holds the
same mask and drawing pixels (their digests are compared), the late player gets them as
snapshots, and a player's forged mask stroke or hostile layer name changes nothing on the host.
The host's file server gives players the announced snapshots and nothing else of the folder."""
import os
import re
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from netproc import Proc, answer, check, failures  # noqa: E402
from image_peer import data_folders, map_digest  # noqa: E402

BINARY = sys.argv[1]
MAP = "maps.cave.image"
root, folder = data_folders("qvimages-")


def digest(proc):
    return map_digest(proc, MAP)


def eventually(proc, predicate, seconds=120):
    """The digest of proc once predicate holds for it (or the last one seen)."""
    end = time.monotonic() + seconds
    seen = {}
    while time.monotonic() < end:
        seen = digest(proc)
        if predicate(seen):
            return seen
        time.sleep(0.1)
    return seen


def player(name, port):
    proc = Proc(BINARY, "player", "--data", folder(name), "--port", str(port), "--name", name)
    check(proc.wait_line(lambda l: l == "READY " + name, timeout=120) is not None, f"{name} joined")
    return proc


def fetch(port, path):
    """The file server's status code for a path, asked as a player's download asks."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"\xff\xff\xff\xffFILEX" + ("GET /%s HTTP/1.0\r\nHost: x\r\n\r\n" % path).encode())
        reply = b""
        s.settimeout(30)
        while b"\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    match = re.match(rb"HTTP/1\.\d (\d+)", reply)
    return int(match.group(1)) if match else None


# A snapshot left from an earlier session goes when the host starts.
stale = os.path.join(folder("host"), "campaigns", "Maps", "temp", "drawing_snapshot_old_1")
os.makedirs(os.path.dirname(stale))
with open(stale, "w") as f:
    f.write("old")
host = Proc(BINARY, "host", "--data", folder("host"), "--campaign", "Maps")
port_line = host.wait_line(lambda l: l.startswith("PORT "), timeout=60)
if not port_line:
    print("host did not start:", "".join(host.err))
    sys.exit(1)
port = int(port_line.split()[1])
campaign = os.path.join(root, "host", "campaigns", "Maps")
check(not os.path.exists(stale), "the host emptied its snapshot folder when it started")
db = os.path.join(campaign, "db.xml")
with open(db, "w") as f:
    f.write('<root version="2.2" />\n')

answer(host, "picture images/map.png 600 400", "WROTE")
answer(host, f"image {MAP} images/map.png", "MADE")
answer(host, f"attach {MAP}", "ATTACHED")

ann = player("ann", port)
bob = player("bob", port)
for name, proc in (("ann", ann), ("bob", bob)):
    answer(host, f"share {MAP} {name}", "SHARED")
    answer(proc, f"attach {MAP}", "ATTACHED", seconds=120)
    seen = eventually(proc, lambda d: d.get("picture") == "600,400")
    check(seen.get("picture") == "600,400", f"{name} fetched the picture: {seen}")

# The game master reveals part of the mask.
host.tell(f"reveal {MAP} 20 20 300 30 280 250 30 200")
hosted = eventually(host, lambda d: d.get("mask", "none") != "none")
check(hosted.get("mask", "none") != "none", "the host has a mask")

# Ann takes the drawing lock and draws. Bob hears that ann holds it (his own request would
# change nothing).
answer(ann, f"lock {MAP} 1", f"LOCK {MAP} 1 1")
check(eventually(bob, lambda d: d.get("holder") == "ann").get("holder") == "ann", "bob hears ann holds the lock")
answer(ann, f"ink {MAP} 255 10 10 590 390 100 380 500 20", "INKED")
answer(ann, f"ink {MAP} 120 0 200 599 210", "INKED")
drawn = digest(ann)


def same_layers(reference):
    return lambda d: d.get("mask") == reference.get("mask") and d.get("drawing") == reference.get("drawing")


# The host and bob come to hold what ann drew, on the mask the host revealed.
expected = eventually(host, same_layers({"mask": hosted.get("mask"), "drawing": drawn.get("drawing")}))
check(expected.get("drawing") == drawn.get("drawing"), f"the host holds ann's drawing: {expected} {drawn}")
check(expected.get("mask") == drawn.get("mask"), f"ann holds the host's mask: {expected} {drawn}")
seen = eventually(bob, same_layers(expected))
check(seen.get("mask") == expected.get("mask"), f"bob holds the host's mask: {seen} {expected}")
check(seen.get("drawing") == expected.get("drawing"), f"bob holds the host's drawing: {seen} {expected}")

# Ann gives the lock back; the host takes it and erases part of the drawing.
answer(ann, f"lock {MAP} 0", f"LOCK {MAP} 1 0")
answer(host, f"lock {MAP} 1", f"LOCKSTATE {MAP} 1")
host.tell(f"erase {MAP} 290 190 310 190 310 215 290 215")
expected = eventually(host, lambda d: d.get("drawing") != drawn.get("drawing"))
check(expected.get("drawing") != drawn.get("drawing"), "the host erased")
for name, proc in (("ann", ann), ("bob", bob)):
    seen = eventually(proc, same_layers(expected))
    check(seen.get("drawing") == expected.get("drawing"), f"{name} holds the erased drawing: {seen} {expected}")
answer(host, f"lock {MAP} 0", f"LOCKSTATE {MAP} 0")

# A late player gets the layers as snapshots.
carl = player("carl", port)
answer(host, f"share {MAP} carl", "SHARED")
answer(carl, f"attach {MAP}", "ATTACHED", seconds=120)
seen = eventually(carl, same_layers(expected))
check(seen.get("mask") == expected.get("mask"), f"carl got the host's mask: {seen}")
check(seen.get("drawing") == expected.get("drawing"), f"carl got the host's drawing: {seen}")

# Forged and hostile requests change nothing on the host.
with open(db, "rb") as f:
    database = f.read()
answer(bob, f"forge {MAP} 0 0 599 0 599 399 0 399", "FORGED")
answer(ann, f"lock {MAP} 1", f"LOCK {MAP} 1 1")
answer(ann, f"forge {MAP} 0 0 599 0 599 399 0 399", "FORGED")
answer(host, "own sheets.bob.picture bob", "MADE")
bob.tell("attach sheets.bob.picture")
bob.wait_line(lambda l: l.startswith("ATTACHED sheets.bob.picture"), timeout=60)
answer(bob, "datar sheets.bob.picture db.xml", "SENT")
answer(bob, f"datar {MAP} ../../../escape.png", "SENT")
end = time.monotonic() + 60
while time.monotonic() < end and sum("Refused" in l for l in host.err) < 3:
    time.sleep(0.1)
check(sum("Refused" in l for l in host.err) >= 3, "the host refused the forged requests: %s" % "".join(host.err))
after = digest(host)
check(after.get("mask") == expected.get("mask"), "a forged mask stroke changed nothing on the host")
check(after.get("drawing") == expected.get("drawing"), "nothing else changed on the host")
host.tell("digest sheets.bob.picture")
owned = host.wait_line(lambda l: l.startswith("DIGEST sheets.bob.picture"), timeout=30)
check(owned is not None and "maskname= " in owned, f"a player's DATAR names no mask on the host: {owned}")

# The file server: the picture and nothing outside what players may fetch.
check(fetch(port, "campaign/images/map.png") == 200, "the picture is served")
for path in ("campaign/db.xml", "campaign/temp/anything", "campaign/../Maps/db.xml"):
    check(fetch(port, path) == 404, f"{path} is not served")

answer(host, "save", "SAVED")
check(any(os.scandir(os.path.join(campaign, "maskedimages"))), "the mask was written")
check(any(os.scandir(os.path.join(campaign, "drawings"))), "the drawing was written")
with open(db, "rb") as f:
    check(f.read() == database, "the campaign database is untouched")
check(not os.path.exists(os.path.join(root, "escape.png")), "no file outside the campaign")
for name in ("ann", "bob", "carl"):
    cache = os.path.join(root, name)
    layer_files = [p for p, _, files in os.walk(cache) for f in files
                   if "maskedimages" in p or "drawings" in p]
    check(not layer_files, f"{name} wrote no layer files: {layer_files}")
# Every snapshot was acknowledged: the host's temp folder is empty again.
temp = os.path.join(campaign, "temp")
end = time.monotonic() + 60
while time.monotonic() < end and os.path.isdir(temp) and os.listdir(temp):
    time.sleep(0.1)
check(not os.path.isdir(temp) or not os.listdir(temp), f"the snapshots are gone: {os.listdir(temp)}")

for proc in (carl, bob, ann, host):
    proc.stop()
for name, proc in (("host", host), ("ann", ann), ("bob", bob), ("carl", carl)):
    report = proc.sanitizer_report()
    check(report is None, f"{name} ran clean under the sanitizers: {report}")

print("FAILED" if failures else "PASSED", len(failures), "failures")
sys.exit(1 if failures else 0)
