"""Tokens and pointers between real processes on 127.0.0.1: a host and two players, each with
a picture standing in for an image value. A token is placed by a player, moved, walked along
a proposed path the host accepts, locked, targeted (until targeting is turned off) and deleted;
players try what they may not (moving a locked token or one they do not control, deleting the
host's token, drawing and colouring as another user's identity) and the host refuses it. A late
joiner gets every token and pointer with nobody's proposed move lost. Every process ends with
the same state: the dumps of the picture are compared, pictures fetched from the host included."""
import re
import sys
import tempfile
import time

from netproc import Proc, check, failures, join_holder

BINARY = sys.argv[1]
MAP = "maps.cave"


def command(proc, line):
    proc.tell(line)
    words = line.split()
    done = proc.wait_line(lambda l: l == f"DONE {words[0]} {words[1]}", timeout=30)
    check(done is not None, f"{line!r} ran")


def dump(proc):
    proc.tell("dump " + MAP)
    line = proc.wait_line(lambda l: l.startswith(f"DUMP {MAP} "), timeout=20)
    return line[len(f"DUMP {MAP} "):] if line else None


# Tokens a player placed are its own: the host tells its owner that it may move them (the
# modifiable bit of the state word, 2) whatever it tells the others.
OWNED = {"alice": (2,), "bob": (3,)}


def shared_view(name, state):
    """The dump with the owners' modifiable bit left out of the tokens players own; None when the
    owner's program was not told it may move its own token."""
    if state is None:
        return None
    for owner, ids in OWNED.items():
        for tid in ids:
            part = token(state, tid)
            found = re.search(r" state=(\d+) ", part)
            if not found:
                continue
            word = int(found.group(1))
            if name == owner and not word & 2:
                return None
            state = state.replace(part, part.replace(found.group(0), " state=%d " % (word & ~2)))
    return state


def settle(everyone, seconds=30, want=None):
    """The dumps once every process shows the same (and, given want, it holds), or the last seen."""
    end = time.monotonic() + seconds
    seen = {}
    while time.monotonic() < end:
        seen = {name: shared_view(name, dump(proc)) for name, proc in everyone}
        values = set(seen.values())
        if len(values) == 1 and None not in values and (want is None or want(next(iter(values)))):
            return seen
        time.sleep(0.1)
    return seen


def agree(everyone, what, want=None):
    seen = settle(everyone, want=want)
    same = len(set(seen.values())) == 1
    check(same, f"{what}: every process holds the same state: {seen}")
    if want is not None and same:
        check(want(next(iter(seen.values()))), f"{what}: {next(iter(seen.values()))}")
    return next(iter(seen.values())) if same else ""


def refusals(host, who):
    return sum(1 for line in host.err if "Refused" in line and f"from '{who}'" in line)


def wait_refusals(host, who, count, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end and refusals(host, who) < count:
        time.sleep(0.05)
    return refusals(host, who) >= count


def token(state, tid):
    start = state.find("token{" + str(tid) + " ")
    return state[start:state.find("}", start) + 1] if start >= 0 else ""


data = tempfile.TemporaryDirectory()
host = Proc(BINARY, "host", "--tick", "5", "--data", data.name)
port_line = host.wait_line(lambda l: l.startswith("PORT "))
if not port_line:
    print("host did not start:", "".join(host.err))
    sys.exit(1)
port = int(port_line.split()[1])
alice = join_holder(BINARY, host, port, "alice", 5)
bob = join_holder(BINARY, host, port, "bob", 5)
everyone = [("host", host), ("alice", alice), ("bob", bob)]

for name, proc in everyone:
    command(proc, "picture " + MAP)
command(host, "colour - 2a0070")  # the host's pointer colour, as its dice colour setting gives it
command(host, "proto tokens/shared/orc.png")
command(host, "hostproto tokens/host/dragon.png")
for user, identity in (("alice", "hero"), ("bob", "rogue")):
    command(host, f"hold {MAP} {user}")
    command(host, f"grant {user} {identity}")

# The host's dragon, pinned; alice places an orc (token 2, hers) and moves it.
command(host, f"add {MAP} tokens/host/dragon.png 100 100")
command(host, f"modifiable {MAP} 1 0")
command(alice, f"add {MAP} tokens/shared/orc.png 10 10")
agree(everyone, "two tokens placed", lambda s: "token{2 tokens/shared/orc.png at=10,10" in s)
command(alice, f"move {MAP} 2 40 10")
state = agree(everyone, "the orc moved", lambda s: "at=40,10 walked=40,10" in token(s, 2))
# Both pictures reached every program: the players fetched them from the host.
check(token(state, 1).endswith("picture=9x7}") and token(state, 2).endswith("picture=9x7}"),
      f"every program holds both pictures: {state}")

# The map is locked: alice proposes a path of waypoints, the host accepts, the orc walks it.
command(host, f"lock {MAP} 1")
command(alice, f"propose {MAP} 2 30 0 0 30 30 0")
agree(everyone, "the proposal", lambda s: "pending=[30,0;0,30;30,0]" in token(s, 2))
command(host, f"accept {MAP} 2")
state = agree(everyone, "the walk along the path",
              lambda s: "at=100,40 walked=100,40 pending=[] path=[]" in token(s, 2))

# bob moves the locked orc: refused, nobody sees it, bob's own copy is put back.
before = refusals(host, "bob")
command(bob, f"move {MAP} 2 0 0")
check(wait_refusals(host, "bob", before + 1), "the host refuses bob's move of a locked token")
agree(everyone, "the locked orc stayed", lambda s: "at=100,40" in token(s, 2))

# Targeting: bob targets the orc as his rogue; alice's forged target as bob's is refused.
command(host, f"lock {MAP} 0")
command(host, f"targetable {MAP} 2 1")
command(bob, f"target {MAP} 2 rogue 1")
agree(everyone, "bob's target", lambda s: "targets=rogue;" in token(s, 2))
before = refusals(host, "alice")
command(alice, f"target {MAP} 2 hero 0")
command(alice, f"target {MAP} 2 rogue 0")
check(wait_refusals(host, "alice", before + 1), "the host refuses alice's target as bob's identity")
agree(everyone, "bob's target stays", lambda s: "targets=rogue;" in token(s, 2))
# Another flag of the token leaves its targets; targeting turned off empties them everywhere.
command(host, f"modifiable {MAP} 2 1")
agree(everyone, "the targets stay", lambda s: "targets=rogue;" in token(s, 2))
command(host, f"targetable {MAP} 2 0")
agree(everyone, "targeting off", lambda s: "targets= " in token(s, 2))

# What bob does not control: the host's pinned dragon, and alice's orc once pinned.
command(host, f"modifiable {MAP} 2 0")
before = refusals(host, "bob")
command(bob, f"move {MAP} 1 5 5")
command(bob, f"move {MAP} 2 5 5")
command(bob, f"delete {MAP} 1")
check(wait_refusals(host, "bob", before + 3), "the host refuses bob's moves and deletion")
command(alice, f"move {MAP} 2 60 60")  # her own pinned orc still moves
agree(everyone, "only alice's own move took",
      lambda s: "at=100,100" in token(s, 1) and "at=60,60" in token(s, 2))

# Pointers: bob draws as alice's identity and colours it: refused; his own pointer and
# alice's colour reach everyone.
command(bob, f"pointer {MAP} rogue 1 2 5 5 20 20")
# bob's program lists his pointer at once; the host's is drawn after it has his, so that the
# drawing order is the same everywhere.
agree(everyone, "bob's pointer", lambda s: "pointer{rogue 1" in s)
before = refusals(host, "bob")
command(bob, f"pointer {MAP} hero 1 1 0 0 10 10")
command(bob, f"colour hero 0000ff")
check(wait_refusals(host, "bob", before + 2), "the host refuses bob's forged pointer and colour")
command(alice, f"colour hero 00ff00")
command(host, f"pointer {MAP} - 0 1 -7 3 50 60")
state = agree(everyone, "the pointers",
              lambda s: "pointer{rogue 1 type=2 5,5-20,20}" in s and "colour{hero=ff00}" in s and "pointer{ 0" in s)
check("pointer{hero" not in state, f"no forged pointer anywhere: {state}")

# A token is placed and deleted by bob.
command(bob, f"add {MAP} tokens/shared/orc.png 200 200")
agree(everyone, "bob's token", lambda s: "token{3 " in s)
command(bob, f"delete {MAP} 3")
agree(everyone, "bob's token deleted", lambda s: "token{3 " not in s and "token{2 " in s and "token{1 " in s)

# alice proposes on the locked map; carol joins late and gets everything, the proposal
# included, which nobody loses.
command(host, f"modifiable {MAP} 2 1")
command(host, f"lock {MAP} 1")
command(alice, f"propose {MAP} 2 0 -20 -20 0")
agree(everyone, "alice's proposal", lambda s: "pending=[0,-20;-20,0]" in token(s, 2))
carol = join_holder(BINARY, host, port, "carol", 5)
command(carol, "picture " + MAP)
command(host, f"hold {MAP} carol")
command(host, "welcome carol")
everyone.append(("carol", carol))
state = agree(everyone, "the late joiner",
              lambda s: "pending=[0,-20;-20,0]" in token(s, 2) and "lock=1" in s and "pointer{rogue 1" in s
              and token(s, 1).endswith("picture=9x7}"))

for name, proc in reversed(everyone):
    proc.stop()
    report = proc.sanitizer_report()
    check(report is None, f"no sanitizer report from {name}: {report}")

print("token table:", "FAILED" if failures else "ok", flush=True)
sys.exit(1 if failures else 0)
