"""Node sharing between real processes on 127.0.0.1: a host and two clients that hold
campaign nodes. An owner's change reaches the host and the other holder; a change to a node
the player does not own is refused and nobody sees it; after unsharing, later changes stay
away; a 9,000-character formatted text arrives whole everywhere, also while another client
sends its own chunks for the same text at the same time."""
import sys
import time

from netproc import check, failures, join_holder, start_host

BINARY = sys.argv[1]


def command(proc, line):
    proc.tell(line)
    words = line.split()
    done = proc.wait_line(lambda l: l == f"DONE {words[0]} {words[1]}", timeout=30)
    check(done is not None, f"{line!r} ran")


def show(proc, path):
    proc.tell("show " + path)
    line = proc.wait_line(lambda l: l.startswith(f"SHOW {path} "), timeout=20)
    return line[len(f"SHOW {path} "):] if line else None


def eventually(proc, path, predicate, seconds=20):
    """What proc shows for path once predicate holds (or the last thing it showed)."""
    end = time.monotonic() + seconds
    seen = None
    while time.monotonic() < end:
        seen = show(proc, path)
        if seen is not None and predicate(seen):
            return seen
        time.sleep(0.05)
    return seen


def barrier(host, client, name):
    """Returns once client has handled everything the host sent it before."""
    mark = f"barrier.{name}.m{time.monotonic_ns()}"
    command(host, f"hold {mark} {name}")
    check(eventually(client, mark, lambda s: s == "plain") == "plain", f"{name} got the barrier")


def refusals(host, who):
    return sum(1 for line in host.err if "Refused" in line and f"from '{who}'" in line)


def wait_refusals(host, who, count, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end and refusals(host, who) < count:
        time.sleep(0.05)
    return refusals(host, who) >= count


host, port = start_host(BINARY, 5)
alice = join_holder(BINARY, host, port, "alice", 5)
bob = join_holder(BINARY, host, port, "bob", 5)
everyone = [("host", host), ("alice", alice), ("bob", bob)]

# alice owns her sheet; bob holds it too.
command(host, "number chars.alice.hp 1")
command(host, "own chars.alice alice")
command(host, "hold chars.alice bob")
for name, proc in everyone:
    check(eventually(proc, "chars.alice.hp", lambda s: s == "number 1") == "number 1", f"{name} has the sheet")

# The owner's change reaches the host and the other holder.
command(alice, "number chars.alice.hp 7")
for name, proc in everyone:
    check(eventually(proc, "chars.alice.hp", lambda s: s == "number 7") == "number 7", f"{name} sees alice's 7")

# bob may not write alice's sheet: refused and logged; neither the host nor alice sees it.
command(bob, "number chars.alice.hp 99")
check(wait_refusals(host, "bob", 1), "the host logs bob's refused change")
check(show(host, "chars.alice.hp") == "number 7", "the host keeps 7")
barrier(host, alice, "alice")
check(show(alice, "chars.alice.hp") == "number 7", "alice never sees bob's 99")

# Unsharing: bob's copy goes, and alice's later changes stay away from him.
command(host, "unhold chars.alice bob")
check(eventually(bob, "chars.alice", lambda s: s == "missing") == "missing", "bob's copy is deleted")
command(alice, "number chars.alice.hp 8")
check(eventually(host, "chars.alice.hp", lambda s: s == "number 8") == "number 8", "the host sees 8")
barrier(host, bob, "bob")
check(show(bob, "chars.alice.hp") == "missing", "bob gets no child update after unsharing")

# A formatted text of 9,000 characters edited on a client arrives whole everywhere.
command(host, "hold chars.alice bob")
check(eventually(bob, "chars.alice.hp", lambda s: s == "number 8") == "number 8", "bob holds the sheet again")
command(alice, "text chars.alice.notes 9000 A")
mine = show(alice, "chars.alice.notes")
check(mine is not None and mine.startswith("text ") and int(mine.split()[1]) >= 9000, f"alice's text {mine}")
for name, proc in everyone:
    check(eventually(proc, "chars.alice.notes", lambda s: s == mine) == mine, f"{name} has alice's whole text")

# Two clients send chunks for the one text at the same time: nothing is spliced. bob's
# chunks are refused; alice's text ends up whole everywhere, bob's copy included.
before = refusals(host, "bob")
alice.tell("slowtext chars.alice.notes 9000 B 150")
bob.tell("slowtext chars.alice.notes 9000 C 150")
check(alice.wait_line(lambda l: l == "DONE slowtext chars.alice.notes", timeout=30) is not None, "alice sent")
check(bob.wait_line(lambda l: l == "DONE slowtext chars.alice.notes", timeout=30) is not None, "bob sent")
check(wait_refusals(host, "bob", before + 3), "each of bob's chunks is refused")
command(alice, "text chars.alice.mark 10 M")  # alice's frames after her text: a barrier
check(eventually(host, "chars.alice.mark", lambda s: s.startswith("text")) is not None, "the host has the mark")
texts = {}
for name, proc in everyone:
    texts[name] = eventually(proc, "chars.alice.notes", lambda s, n=name: n == "alice" or s == texts.get("alice"))
check(texts["alice"] != mine and texts["alice"].startswith("text "), f"alice's second text {texts['alice']}")
for name in ("host", "bob"):
    check(texts[name] == texts["alice"], f"{name} has exactly alice's second text: {texts[name]} / {texts['alice']}")

for proc in (alice, bob, host):
    proc.stop()
    report = proc.sanitizer_report()
    check(report is None, f"no sanitizer report from {' '.join(proc.args[1:3])}: {report}")

print("node sharing:", "FAILED" if failures else "ok", flush=True)
sys.exit(1 if failures else 0)
