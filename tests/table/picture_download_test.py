"""A map's picture that does not reach a player as the host sent it, between real processes on
127.0.0.1: a host, and a player joined through a line (a forwarder) that spoils the picture's
first transfer: it cuts it off, resets it, or passes other bytes in its place. The player's
program asks again by itself: its map shows the picture with no share or restart, its console
says it asks again, and its cache never holds bytes other than the picture's."""
import hashlib
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from file_line import FileLine, cache_entry  # noqa: E402
from netproc import answer, check, failures  # noqa: E402
from image_peer import data_folders, eventually, map_digest, player, start_host  # noqa: E402

BINARY = sys.argv[1]
root, folder = data_folders("qvdownload-")


host, port = start_host(BINARY, folder)
campaign = os.path.join(root, "host", "campaigns", "Maps")
with open(os.path.join(campaign, "db.xml"), "w") as f:
    f.write('<root version="2.2" />\n')
line = FileLine(port)
line.start()
ann = player(BINARY, folder, "ann", line.port)

for n, how in enumerate(("cut", "reset", "other")):
    path, picture = f"maps.{how}.image", f"images/{how}.png"
    width = 600 + 10 * n
    answer(host, f"picture {picture} {width} 400", "WROTE")
    answer(host, f"image {path} {picture}", "MADE")
    with open(os.path.join(campaign, picture), "rb") as f:
        hosted = f.read()
    line.spoil["campaign/" + picture] = how
    answer(host, f"share {path} ann", "SHARED")
    answer(ann, f"attach {path}", "ATTACHED", seconds=120)
    seen = eventually(lambda: map_digest(ann, path), lambda d: d.get("picture") == f"{width},400", 180)
    check(seen.get("picture") == f"{width},400", f"{how}: ann's map shows the picture without a share: {seen}")
    asked = [(r["end"], r["passed"], r["length"]) for r in line.replies("campaign/" + picture)]
    # Other bytes pass whole.
    check(len(asked) == 2 and asked[0][0] == {"other": "whole"}.get(how, how) and asked[1][0] == "whole",
          f"{how}: ann asked for the picture again once it was spoilt: {asked}")
    kept = cache_entry(os.path.join(root, "ann"), "campaign/" + picture)
    check(kept is not None and hashlib.sha1(kept).digest() == hashlib.sha1(hosted).digest(),
          f"{how}: ann's cache holds the picture as the host has it")

console = ""
for parent, _, names in os.walk(os.path.join(root, "ann")):
    if "console.log" in names:
        with open(os.path.join(parent, "console.log"), encoding="latin-1") as f:
            console += f.read()
# Why each came again, as the player is told it, blaming no configuration.
for how, why in (("cut", "(connection closed before the end of the file)"), ("reset", "reset by peer)"),
                 ("other", "(the file that came is not the one announced)")):
    told = [l for l in console.splitlines() if f"file campaign/images/{how}.png" in l]
    check(len(told) == 1 and why + "; asking the host again in 2 seconds." in told[0] and
          "network configuration" not in told[0], f"{how}: ann's console says once why she asks again: {told}")

for proc in (ann, host):
    proc.stop()
for name, proc in (("host", host), ("ann", ann)):
    report = proc.sanitizer_report()
    check(report is None, f"{name} ran clean under the sanitizers: {report}")

shutil.rmtree(root, ignore_errors=True)
print("FAILED" if failures else "PASSED", len(failures), "failures")
sys.exit(1 if failures else 0)
