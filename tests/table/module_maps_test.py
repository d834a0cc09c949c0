"""An evening on the sample module's map "Old Mill" on a real host process: the host loads
"Starter Adventure" from its data folder's modules/, and the game master places four tokens
(the module's own pictures and one of the data folder's), points, reveals part of the map
through its mask and draws a stroke. Unloading the module and loading it again brings all of it
back; so do the save, the host's end and the next start, which opens the campaign and loads the
module again. The module archive is never written, and a module nothing changed on writes no
file."""
import hashlib
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
from netproc import Proc, answer, check, failures  # noqa: E402
from image_peer import data_folders, eventually, map_digest  # noqa: E402

BINARY = sys.argv[1]
ARCHIVE = sys.argv[2]
MODULE = "Starter Adventure"
# "%20" stands for the module name's space in the peer's commands.
MAP = "image.oldmill.image@Starter%20Adventure"
FOE = "tokens/foe.png@Starter%20Adventure"
HERO = "tokens/hero.png@Starter%20Adventure"
root, folder = data_folders("qvmodulemaps-")
CAMPAIGN = os.path.join(folder("host"), "campaigns", "Maps")
KEPT = os.path.join(CAMPAIGN, "modulemaps.xml")
os.makedirs(os.path.join(folder("host"), "modules"))
INSTALLED = os.path.join(folder("host"), "modules", "StarterAdventure.mod")
shutil.copy(ARCHIVE, INSTALLED)


def archive_digest():
    with open(INSTALLED, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def dump(proc):
    line = answer(proc, f"map dump {MAP}", f"DUMP {MAP} ", seconds=30)
    return line[len(f"DUMP {MAP} "):] if line else ""


def table(state):
    """Each token (id, picture, position, whether its picture was read) and each pointer."""
    tokens = [(i, name, x, y, picture != "none") for i, name, x, y, picture in
              re.findall(r"token\{(\d+) (.*?) at=(-?\d+),(-?\d+) .*? picture=(\S+)\}", state)]
    pointers = re.findall(r"pointer\{(\S*) (\d+) type=(\d+) (-?\d+),(-?\d+)-(-?\d+),(-?\d+)\}", state)
    return tokens, pointers


def layers(host):
    """The map's picture size and its mask's and drawing's digests, once the map shows."""
    answer(host, f"attach {MAP}", "ATTACHED", seconds=120)
    digest = eventually(lambda: map_digest(host, MAP), lambda d: d.get("drawing", "none") != "none")
    answer(host, f"detach {MAP}", "DETACHED")
    return {key: digest.get(key) for key in ("picture", "mask", "drawing")}


def command(proc, line):
    """A token or pointer command of the peer, run on the image value."""
    words = line.split()
    answer(proc, "map " + line, f"DONE {words[0]} {words[1]}")


def start_host():
    """A host that opens the campaign as the program does and loads the module."""
    host = Proc(BINARY, "host", "--data", folder("host"), "--campaign", "Maps")
    if not host.wait_line(lambda l: l.startswith("PORT "), timeout=60):
        print("host did not start:", "".join(host.err))
        sys.exit(1)
    # The data folder's token picture is known from the start, as the ruleset load makes it.
    command(host, "proto tokens/shared/orc.png")
    check(answer(host, "module open", "OPENED") == "OPENED 0", "the campaign opens")
    check(answer(host, "module scan", "SCANNED") == "SCANNED 1", "the host finds the module")
    check(answer(host, "module load " + MODULE, "LOADED", seconds=120) == "LOADED " + MODULE, "the module loads")
    return host


def stop(host):
    host.stop()
    report = host.sanitizer_report()
    check(report is None, f"the host ran clean under the sanitizers: {report}")


archive = archive_digest()

# --- The evening.
host = start_host()
check(answer(host, "module save", "SAVEDALL") == "SAVEDALL 0", "the campaign is saved")
check(not os.path.exists(KEPT), "a module nothing changed on writes no file")

answer(host, f"attach {MAP}", "ATTACHED", seconds=120)
command(host, f"add {MAP} {FOE} 72 72")
command(host, f"add {MAP} {FOE} 120 72")
command(host, f"add {MAP} {HERO} 168 120")
command(host, "add %s tokens/shared/orc.png 216 168" % MAP)
command(host, f"pointer {MAP} - 1 3 300 200 400 300")
host.tell(f"reveal {MAP} 20 20 300 20 300 250 20 250")
answer(host, f"ink {MAP} 255 40 200 280 200", "INKED")
evening = table(dump(host))
check(len(evening[0]) == 4 and all(read for *_, read in evening[0]) and len(evening[1]) == 1,
      f"four tokens with their pictures and a pointer on Old Mill: {evening}")
check(eventually(lambda: map_digest(host, MAP), lambda d: d.get("mask", "none") != "none").get("mask") != "none",
      "the host has a mask")
answer(host, f"detach {MAP}", "DETACHED")
drawn = layers(host)
check(drawn["picture"] not in (None, "0,0") and drawn["mask"] != "none", f"the map's layers: {drawn}")

# Unloaded and loaded again in the same session.
check(answer(host, f"exists {MAP}", "EXISTS") == f"EXISTS {MAP} 1", "the map is there")
check(answer(host, "module unload " + MODULE, "UNLOADED") == "UNLOADED " + MODULE, "the module unloads")
check(answer(host, f"exists {MAP}", "EXISTS") == f"EXISTS {MAP} 0", "its map is gone")
check(answer(host, "module load " + MODULE, "LOADED") == "LOADED " + MODULE, "the module loads again")
check(table(dump(host)) == evening, "the tokens and the pointer are back after the module was loaded again")
check(layers(host) == drawn, "the mask and the stroke are back after the module was loaded again")

# The evening ends: the host saves and quits.
check(answer(host, "module save", "SAVEDALL") == "SAVEDALL 0", "the campaign is saved")
stop(host)
check(os.path.isfile(KEPT), "the save wrote modulemaps.xml")
kept = open(KEPT, encoding="latin-1").read() if os.path.isfile(KEPT) else ""
check(f'<module name="{MODULE}">' in kept and '<map path="image.oldmill.image">' in kept,
      f"modulemaps.xml holds Old Mill: {kept}")
check(kept.count("<token>") == 4 and kept.count("<pointer>") == 1, f"with its tokens and its pointer: {kept}")
for layer in ("mask", "drawing"):
    name = re.search(f"<{layer}>([^<]+)</{layer}>", kept)
    check(name and os.path.isfile(os.path.join(CAMPAIGN, name.group(1))),
          f"the {layer} is a file of the campaign: {name and name.group(1)}")
check(archive_digest() == archive, "the module archive was not written")

# --- The next evening: the host opens the campaign and loads the module; Old Mill is as it was.
host = start_host()
check(table(dump(host)) == evening, "the tokens and the pointer are back after a restart")
check(layers(host) == drawn, "the mask and the stroke are back after a restart")
stop(host)
check(archive_digest() == archive, "the module archive was not written")

print("module maps:", "FAILED" if failures else "ok", len(failures), "failures", flush=True)
sys.exit(1 if failures else 0)
