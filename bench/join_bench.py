#!/usr/bin/env python3
"""Time for a player to join a campaign whose ruleset it lacks, at two sizes: the sample
ruleset as it is, and padded with 10 MB of files the host lists; downloaded over loopback,
against the same join with the ruleset already in the player's cache. The difference is the
download's part of the join; beside it, in the same interleaved rounds, curl fetching the same
files one by one from a plain HTTP server (python3 -m http.server), and copying them with `cp`.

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


def join_seconds(binary_dir, port, keep=None):
    """Seconds from starting the player to its user interface running, the seconds from the
    first file it wrote into its cache to the last, and the player's run."""
    player = QuorvikRun(binary_dir)
    shutil.rmtree(os.path.join(player.data, "rulesets", "Starter"))
    if keep:
        shutil.copytree(os.path.join(keep.data, "cache"), os.path.join(player.data, "cache"))
    watch = PackWatch(player)
    watch.look()
    watch.first = watch.last = None
    began = time.time()
    player.launch("-c127.0.0.1", "-ubench", "-p%d" % port, "-l1")

    def joined():
        watch.look()
        return player.running_ui()

    if not wait_closely(player, joined, 300):
        raise RuntimeError("the player did not join: " + player.output())
    took = time.time() - began
    player.terminate()
    return took, watch.seconds(), player


def curl_seconds(folder, port):
    """Seconds for one curl to fetch every file of the folder from the HTTP server on the
    port, one after the other, writing each into a folder of its own; and the seconds from its
    first file written to its last."""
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


def measure(binary_dir, runs, padded):
    """One host of the ruleset (padded or not) and its interleaved rounds: the joins with and
    without the ruleset cached, curl and cp of the same files."""
    host = QuorvikRun(binary_dir)
    server = None
    try:
        folder = pad_ruleset(host.data) if padded else os.path.join(host.data, "rulesets", "Starter")
        host.start("-l1")
        if not host.wait_for(host.running_ui, 120):
            raise RuntimeError("the host did not start: " + host.output())
        web_port = free_port()
        server = subprocess.Popen([sys.executable, "-m", "http.server", str(web_port), "--bind", "127.0.0.1",
                                   "--directory", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        downloads, cached, copies, curls, spreads, curl_spreads = [], [], [], [], [], []
        wait_for_server(web_port)
        for _ in range(runs):
            took, spread, player = join_seconds(binary_dir, host.port)
            downloads.append(took)
            spreads.append(spread)
            took, _, again = join_seconds(binary_dir, host.port, keep=player)
            cached.append(took)
            again.close()
            player.close()
            target = tempfile.mkdtemp(prefix="qvcp-")
            began = time.time()
            subprocess.run(["cp", "-r", folder, target], check=True)
            subprocess.run(["sync", "-f", target], check=False)
            copies.append(time.time() - began)
            shutil.rmtree(target)
            took, spread = curl_seconds(folder, web_port)
            curls.append(took)
            curl_spreads.append(spread)
        size = sum(os.path.getsize(os.path.join(p, n)) for p, _, ns in os.walk(folder) for n in ns)
        count = sum(len(ns) for _, _, ns in os.walk(folder))
    finally:
        if server:
            server.terminate()
            server.wait()
        host.terminate()
        host.close()
    print("ruleset: %.2f MB in %d files" % (size / 1e6, count))
    print("  join, downloading the ruleset:   median %.3f s  (runs: %s)" %
          (statistics.median(downloads), ", ".join("%.3f" % t for t in downloads)))
    print("  join, ruleset already cached:    median %.3f s  (runs: %s)" %
          (statistics.median(cached), ", ".join("%.3f" % t for t in cached)))
    download = statistics.median(downloads) - statistics.median(cached)
    print("  download part of the join:       %.3f s" % download)
    print("  curl, one by one over HTTP:      median %.3f s  (runs: %s)" %
          (statistics.median(curls), ", ".join("%.3f" % t for t in curls)))
    print("  download part / curl:            %.1fx" % (download / statistics.median(curls)))
    print("  player's files, first to last:   median %.3f s  (runs: %s)" %
          (statistics.median(spreads), ", ".join("%.3f" % t for t in spreads)))
    print("  curl's files, first to last:     median %.3f s  (runs: %s)" %
          (statistics.median(curl_spreads), ", ".join("%.3f" % t for t in curl_spreads)))
    print("  first to last, ours / curl:      %.1fx" %
          (statistics.median(spreads) / max(statistics.median(curl_spreads), 1e-9)))
    print("  cp -r of the same files:         median %.3f s" % statistics.median(copies))


def main():
    binary_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    measure(binary_dir, runs, padded=False)
    measure(binary_dir, runs, padded=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
