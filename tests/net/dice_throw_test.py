"""A throw of dice between real processes on 127.0.0.1: a player throws seven dice of every kind;
the host replays the throw and passes it on to the other player, who replays it too; every die
lands on the same face everywhere as it did for the thrower. The same throw seed twice gives the
same values. Throws that fill the host's scene still reach the other player."""
import sys

from netproc import check, failures, join_holder, start_host

BINARY = sys.argv[1]
DICE = ["d20", "d12", "d10", "d8", "d6", "d4", "d100"]


def received(proc, count, first):
    """The faces of received dice first .. first+count-1, by their order of arrival."""
    faces = {}
    while len(faces) < count:
        line = proc.wait_line(lambda l: l.startswith("DIE "), timeout=120)
        if line is None:
            break
        _, index, value = line.split()
        if int(index) >= first:
            faces[int(index) - first] = int(value)
    return [faces.get(i) for i in range(count)]


def throw(thrower, seed, first, watchers):
    thrower.tell(f"throw {seed} " + " ".join(DICE))
    landed = thrower.wait_line(lambda l: l.startswith("LANDED"), timeout=120)
    check(landed is not None, f"the throw {seed} landed for the thrower")
    values = [int(v) for v in landed.split()[1:]] if landed else []
    check(len(values) == len(DICE), f"one value per die: {values}")
    for name, proc in watchers:
        faces = received(proc, len(DICE), first)
        check(faces == values, f"{name} saw {faces}, the thrower {values}")
    return values


host, port = start_host(BINARY, 2)
alice = join_holder(BINARY, host, port, "alice", 2)
bob = join_holder(BINARY, host, port, "bob", 2)

first = throw(alice, 1234, 0, [("host", host), ("bob", bob)])
# The same seed again throws the same dice the same way.
second = throw(alice, 1234, 7, [("host", host), ("bob", bob)])
check(first == second, f"the same seed threw {first} and then {second}")
other = throw(alice, 99, 14, [("host", host), ("bob", bob)])
check(other != first, f"another seed threw something else ({other})")

# Eight throws of a full hand at once fill the host's scene: it passes every one on all the same.
alice.tell("throws 30 8")
thrown = 0
while thrown < 8 and bob.wait_line(lambda l: l == "THROWN 30", timeout=120) is not None:
    thrown += 1
check(thrown == 8, f"bob saw {thrown} of alice's 8 throws")

for name, proc in (("alice", alice), ("bob", bob), ("host", host)):
    code = proc.stop()
    check(code == 0, f"{name} ended cleanly ({code})")
    check(not any("ERROR: AddressSanitizer" in l or "runtime error" in l for l in proc.err),
          f"{name} ran clean under the sanitizers")

print("dice throw:", "FAILED" if failures else "ok")
sys.exit(1 if failures else 0)
