#!/usr/bin/env python3
"""Time for a player to join a campaign whose ruleset it lacks, at two sizes: the sample
ruleset as it is, and padded with 10 MB of files the host lists; downloaded over loopback.

The yardstick is the plain program: the time from the player's start to its desktop (the trace
line "Initialization OK, running UI"), against curl fetching the same files from a plain HTTP
server on the same machine (one curl for the whole list over a kept connection, from a
keep-alive server that sends each reply at once). Each round joins a fresh player, then the same
player again with the files in its cache, then runs curl: what the files cost the join is the
fresh join less the cached one, and each round's cost is set against that round's curl.

The old yardstick is kept beside it for history: the medians' difference against curl fetching
the files one connection each (python3 -m http.server, HTTP/1.0), the player's first to last
file written against curl's, and `cp -r` of the same files.

Run under a display after ./scripts/bench (or any build with app/Quorvik):
    xvfb-run -a python3 bench/join_bench.py build/bench [runs]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

if __name__ == "__main__" and len(sys.argv) == 4 and sys.argv[1] == "--serve":
    # The plain HTTP server of the yardstick: HTTP/1.1 with kept connections, each reply sent at
    # once (no Nagle delay between its head and its body), nothing logged.
    import functools
    import http.server

    class PlainHandler(http.server.SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

    http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])),
                                    functools.partial(PlainHandler, directory=sys.argv[3])).serve_forever()

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from quorvik_run import QuorvikRun, free_port  # noqa: E402

PAD_FILES = 10
PAD_BYTES = 1024 * 1024


def pad_ruleset(data):
    """Ten 1 MB XML files the ruleset includes, so that the host lists them to players."""
    folder = os.path.join(data, "rulesets", "Starter")
    os.makedirs(os.path.join(folder, "pad"))
    includes = ""
    for i in range(PAD_FILES):
        name = "pad/pad%02d.xml" % i
        filler = os.urandom(PAD_BYTES // 2).hex()
        with open(os.path.join(folder, name), "w") as f:
            f.write('<?xml version="1.0" encoding="iso-8859-1"?>\n<root><!-- %s --></root>\n' % filler)
        includes += '\t<includefile source="%s" />\n' % name
    base = os.path.join(folder, "base.xml")
    with open(base) as f:
        text = f.read()
    with open(base, "w") as f:
        f.write(text.replace("</root>", includes + "</root>", 1))
    return folder


def wait_closely(run, predicate, seconds):
    """Waits for predicate, looking every 2 ms: the bench times what it waits for."""
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        if run.process.poll() is not None:
            return predicate()
        time.sleep(0.002)
    return False


def spread_seconds(folder):
    """Seconds from the first file written below the folder to the last (their times of change):
    how long a download of many files took from its first file to its last."""
    times = [os.stat(os.path.join(p, n)).st_mtime_ns for p, _, ns in os.walk(folder) for n in ns]
    return (max(times) - min(times)) / 1e9 if times else 0.0


class PackWatch:
    """The times the player's cache pack grew: its download's first and last file written."""

    def __init__(self, player):
        self.path = os.path.join(player.data, "cache", player.campaign, "campaign.dat")
        self.size = -1
        self.first = self.last = None

    def look(self):
        try:
            size = os.path.getsize(self.path)
        except OSError:
            return
        if size != self.size:
            now = time.time()
            if self.size >= 0 or self.first is None:
                self.first = self.first or now
                self.last = now
            self.size = size

    def seconds(self):
        return self.last - self.first if self.first is not None else 0.0


class JoinTimes:
    """One join: seconds from the player's start to its desktop, the seconds of its network part
    (trace "Starting client" to "Connected to host": login, file list and download) and the
    seconds from the first file it wrote into its cache to the last."""

    def __init__(self, total, network, spread):
        self.total, self.network, self.spread = total, network, spread


def join_seconds(binary_dir, port, keep=None):
    """Joins a player (fresh, or with the cache of the player `keep`): its JoinTimes and run."""
    player = QuorvikRun(binary_dir)
    shutil.rmtree(os.path.join(player.data, "rulesets", "Starter"))
    if keep:
        shutil.copytree(os.path.join(keep.data, "cache"), os.path.join(player.data, "cache"))
    watch = PackWatch(player)
    watch.look()
    watch.first = watch.last = None
    seen = {}
    began = time.time()
    player.launch("-c127.0.0.1", "-ubench", "-p%d" % port, "-l1")

    def joined():
        watch.look()
        lines = player.trace_lines()
        for line in ("Starting client", "Connected to host"):
            if line in lines and line not in seen:
                seen[line] = time.time()
        return "Initialization OK, running UI" in lines

    if not wait_closely(player, joined, 300):
        raise RuntimeError("the player did not join: " + player.output())
    took = time.time() - began
    network = seen.get("Connected to host", began) - seen.get("Starting client", began)
    player.terminate()
    return JoinTimes(took, network, watch.seconds()), player


def curl_seconds(folder, port):
    """Seconds for one curl to fetch every file of the folder from the HTTP server on the
    port, one after the other (over one connection when the server keeps it), writing each into
    a folder of its own; and the seconds from its first file written to its last."""
    target = tempfile.mkdtemp(prefix="qvcurl-")
    args = ["curl", "-s", "-f", "--create-dirs"]
    for parent, _, names in os.walk(folder):
        for name in sorted(names):
            relative = os.path.relpath(os.path.join(parent, name), folder)
            args += ["-o", os.path.join(target, relative),
                     "http://127.0.0.1:%d/%s" % (port, urllib.parse.quote(relative))]
    began = time.time()
    subprocess.run(args, check=True)
    took = time.time() - began
    spread = spread_seconds(target)
    shutil.rmtree(target)
    return took, spread


def wait_for_server(port):
    end = time.time() + 30
    while time.time() < end:
        if subprocess.run(["curl", "-s", "-o", "/dev/null", "http://127.0.0.1:%d/" % port]).returncode == 0:
            return
        time.sleep(0.1)
    raise RuntimeError("the HTTP server did not start")


def runs_text(values, form="%.3f"):
    return ", ".join(form % v for v in values)


def measure(binary_dir, runs, padded):
    """One host of the ruleset (padded or not) and its interleaved rounds: a fresh join, the
    join again with the files cached, curl from the plain server, and the old yardstick's curl
    (a connection per file) and cp of the same files."""
    host = QuorvikRun(binary_dir)
    servers = []
    try:
        folder = pad_ruleset(host.data) if padded else os.path.join(host.data, "rulesets", "Starter")
        host.start("-l1")
        if not host.wait_for(host.running_ui, 120):
            raise RuntimeError("the host did not start: " + host.output())
        plain_port, old_port = free_port(), free_port()
        servers.append(subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", str(plain_port), folder],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        servers.append(subprocess.Popen([sys.executable, "-m", "http.server", str(old_port), "--bind", "127.0.0.1",
                                         "--directory", folder], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        wait_for_server(plain_port)
        wait_for_server(old_port)
        fresh, cached, curls, old_curls, old_curl_spreads, copies = [], [], [], [], [], []
        for _ in range(runs):
            times, player = join_seconds(binary_dir, host.port)
            fresh.append(times)
            times, again = join_seconds(binary_dir, host.port, keep=player)
            cached.append(times)
            again.close()
            player.close()
            curls.append(curl_seconds(folder, plain_port)[0])
            took, spread = curl_seconds(folder, old_port)
            old_curls.append(took)
            old_curl_spreads.append(spread)
            target = tempfile.mkdtemp(prefix="qvcp-")
            began = time.time()
            subprocess.run(["cp", "-r", folder, target], check=True)
            subprocess.run(["sync", "-f", target], check=False)
            copies.append(time.time() - began)
            shutil.rmtree(target)
        size = sum(os.path.getsize(os.path.join(p, n)) for p, _, ns in os.walk(folder) for n in ns)
        count = sum(len(ns) for _, _, ns in os.walk(folder))
    finally:
        for server in servers:
            server.terminate()
            server.wait()
        host.terminate()
        host.close()
    median = statistics.median
    totals = [t.total for t in fresh]
    cached_totals = [t.total for t in cached]
    costs = [f.total - c.total for f, c in zip(fresh, cached)]
    ratios = [cost / curl for cost, curl in zip(costs, curls)]
    net_ratios = [(f.network - c.network) / curl for f, c, curl in zip(fresh, cached, curls)]
    print("ruleset: %.2f MB in %d files" % (size / 1e6, count))
    print("  plain yardstick: start to desktop, against curl of the same files (kept connection)")
    print("    join, fresh player to desktop:     median %.3f s  (runs: %s)" % (median(totals), runs_text(totals)))
    print("    join, files already cached:        median %.3f s  (runs: %s)" %
          (median(cached_totals), runs_text(cached_totals)))
    print("    the files' cost (fresh - cached):  median %.3f s  (runs: %s)" % (median(costs), runs_text(costs)))
    print("    curl of the same files:            median %.3f s  (runs: %s)" % (median(curls), runs_text(curls)))
    print("    files' cost / curl, each round:    median %.2fx, spread %.2fx to %.2fx  (runs: %s)" %
          (median(ratios), min(ratios), max(ratios), runs_text(ratios, "%.2f")))
    print("    join / (cached join + curl):       median %.2fx  (runs: %s)" %
          (median([f / (c + u) for f, c, u in zip(totals, cached_totals, curls)]),
           runs_text([f / (c + u) for f, c, u in zip(totals, cached_totals, curls)], "%.2f")))
    print("    network part, fresh / cached:      median %.3f s / %.3f s" %
          (median([t.network for t in fresh]), median([t.network for t in cached])))
    print("    network part's cost / curl:        median %.2fx, spread %.2fx to %.2fx  (runs: %s)" %
          (median(net_ratios), min(net_ratios), max(net_ratios), runs_text(net_ratios, "%.2f")))
    download = median(totals) - median(cached_totals)
    spreads = [t.spread for t in fresh]
    print("  old yardstick (history): curl a connection per file (python3 -m http.server)")
    print("    download part of the join:         %.3f s (median fresh - median cached)" % download)
    print("    curl, one by one over HTTP/1.0:    median %.3f s  (runs: %s)" %
          (median(old_curls), runs_text(old_curls)))
    print("    download part / curl:              %.1fx" % (download / median(old_curls)))
    # Since the player writes its files together, this runs from the session file it writes at
    # login to that one write.
    print("    player's files, first to last:     median %.3f s  (runs: %s)" % (median(spreads), runs_text(spreads)))
    print("    curl's files, first to last:       median %.3f s  (runs: %s)" %
          (median(old_curl_spreads), runs_text(old_curl_spreads)))
    print("    first to last, ours / curl:        %.1fx" % (median(spreads) / max(median(old_curl_spreads), 1e-9)))
    print("    cp -r of the same files:           median %.3f s" % median(copies))


def main():
    binary_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    measure(binary_dir, runs, padded=False)
    measure(binary_dir, runs, padded=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
