"""Running the network test program as real processes: start, read lines with a deadline,
stop by process id, and check the sanitizer verdict."""
import atexit
import os
import queue
import signal
import subprocess
import sys
import threading
import time


_started = []
# What the checks of a test script found wrong, in order.
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


@atexit.register
def _stop_all():
    """Whatever ends the test script, no process it started outlives it."""
    for proc in _started:
        if proc.p.poll() is None:
            proc.stop(timeout=5.0)


class Proc:
    def __init__(self, binary, *args):
        env = dict(os.environ)
        self.args = [binary, *args]
        self.p = subprocess.Popen(self.args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env, text=True, bufsize=1)
        _started.append(self)
        self.lines = queue.Queue()
        self.seen = []
        self.err = []
        threading.Thread(target=self._pump, args=(self.p.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._collect, args=(self.p.stderr,), daemon=True).start()

    @staticmethod
    def _pump(stream, q):
        for line in stream:
            q.put(line.rstrip("\n"))

    def _collect(self, stream):
        for line in stream:
            self.err.append(line)

    def wait_line(self, predicate, timeout=20.0):
        """The first new line that satisfies predicate, or None when the time is up."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            self.seen.append(line)
            if predicate(line):
                return line
        return None

    def tell(self, text):
        self.p.stdin.write(text + "\n")
        self.p.stdin.flush()

    def stop(self, timeout=20.0):
        """SIGTERM, a bounded wait, then SIGKILL; returns the exit code."""
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
        try:
            self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait(timeout=5)
        time.sleep(0.05)
        return self.p.returncode

    def wait_exit(self, timeout=60.0):
        try:
            return self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return self.stop()

    def sanitizer_report(self):
        text = "".join(self.err)
        for mark in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
            if mark in text:
                return text
        return None


def answer(proc, line, prefix, seconds=60):
    """Tells the process a command line and waits for its line that starts with the prefix."""
    proc.tell(line)
    got = proc.wait_line(lambda l: l.startswith(prefix), timeout=seconds)
    check(got is not None, f"{line!r} answered with {prefix!r}")
    return got


def start_host(binary, tick):
    """A host of the test program; ends the test script when it does not start."""
    host = Proc(binary, "host", "--tick", str(tick))
    line = host.wait_line(lambda l: l.startswith("PORT "))
    if not line:
        print("host did not start:", "".join(host.err))
        sys.exit(1)
    return host, int(line.split()[1])


def join_holder(binary, host, port, name, tick):
    """A client that holds campaign nodes and runs a dice scene, logged in and seen by the host."""
    client = Proc(binary, "holder", "--port", str(port), "--name", name, "--tick", str(tick), "--timeout", "200")
    check(client.wait_line(lambda l: l == "LOGGEDIN") is not None, f"{name} logged in")
    check(host.wait_line(lambda l: l == f"JOINED {name}") is not None, f"host saw {name} join")
    return client
