"""A host and clients of the project's own program exchange chat frames on 127.0.0.1:
every logged-in user gets every relayed line in order, the host lists users in login order,
a slow reader gets everything, and a client that stops reading is dropped while the others
carry on."""
import sys

from netproc import Proc, check, failures

BINARY = sys.argv[1]


def start_host(*args):
    host = Proc(BINARY, "host", *args)
    line = host.wait_line(lambda l: l.startswith("PORT "))
    if not line:
        print("host did not start:", "".join(host.err))
        sys.exit(1)
    return host, int(line.split()[1])


def join(host, port, name, *args):
    client = Proc(BINARY, "client", "--port", str(port), "--name", name, *args)
    check(client.wait_line(lambda l: l == "LOGGEDIN") is not None, f"{name} logged in")
    check(host.wait_line(lambda l: l == f"JOINED {name}") is not None, f"host saw {name} join")
    check(host.wait_line(lambda l: l.startswith("USERS ")) is not None, f"host listed users after {name}")
    return client


def finish(procs):
    for proc in procs:
        proc.stop()
        report = proc.sanitizer_report()
        check(report is None, f"no sanitizer report from {' '.join(proc.args[1:3])}: {report}")


def exchange():
    """Three clients each send 150 lines; everyone receives all 450 in per-sender order."""
    host, port = start_host()
    names = ["ann", "bob", "cat"]
    clients = []
    for name in names:
        clients.append(join(host, port, name, "--send", "150", "--burst", "10", "--expect", "450",
                            "--tick", "10", "--size", "40"))
    users = [l for l in host.seen if l.startswith("USERS ")]
    check(users and users[-1] == "USERS ann,bob,cat", f"login order {users}")
    for c in clients:
        c.tell("go")
    for name, c in zip(names, clients):
        done = c.wait_line(lambda l: l.startswith(("DONE", "TIMEOUT", "ORDER", "HOSTLOST")), timeout=60)
        check(done == "DONE received=450 order=ok", f"{name}: {done}")
    finish(clients + [host])


def slow_and_stopped():
    """A sender, a slow reader and one that stops reading, with a 1 MiB queue limit."""
    host, port = start_host("--queue-limit", str(1 << 20))
    total = 4000
    sender = join(host, port, "snd", "--send", str(total), "--burst", "60", "--size", "2000",
                  "--expect", str(total), "--tick", "15")
    slow = join(host, port, "slow", "--expect", str(total), "--tick", "100")
    stopper = join(host, port, "stop", "--stop-reading")
    sender.tell("go")
    check(host.wait_line(lambda l: l == "LEFT stop", timeout=90) is not None, "the stopped reader was dropped")
    for name, c in (("sender", sender), ("slow", slow)):
        done = c.wait_line(lambda l: l.startswith(("DONE", "TIMEOUT", "ORDER", "HOSTLOST")), timeout=120)
        check(done == f"DONE received={total} order=ok", f"{name}: {done}")
    check(not any(l.startswith("LEFT snd") or l.startswith("LEFT slow") for l in host.seen), "others stayed")
    finish([sender, slow, stopper, host])
    check("'stop' is not reading its messages" in "".join(host.err), "the drop is logged")


exchange()
slow_and_stopped()
print("sessions:", "FAILED" if failures else "ok", flush=True)
sys.exit(1 if failures else 0)
