#!/usr/bin/env python3
"""Start-up, shutdown and idle cost of the real Quorvik hosting the sample ruleset.

Run under a display (xvfb-run) after ./scripts/bench:
    xvfb-run -a python3 bench/startup_bench.py build/bench
Prints the time from start to the first frame, the shutdown time after SIGTERM, and the
processor time the idle main loop uses over 10 s.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from quorvik_run import QuorvikRun  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def main():
    binary_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    starts, stops, idles = [], [], []
    for i in range(runs):
        run = QuorvikRun(binary_dir)
        try:
            began = time.time()
            run.start("-l1")
            if not run.wait_for(run.running_ui, 60):
                print("did not start:", run.output())
                return 1
            starts.append(time.time() - began)
            if i == 0:
                time.sleep(1)
                before = cpu_seconds(run.process.pid)
                time.sleep(10)
                idles.append((cpu_seconds(run.process.pid) - before) / 10)
            began = time.time()
            run.terminate()
            stops.append(time.time() - began)
        finally:
            run.close()
    print("start to first frame: median %.3f s (min %.3f, max %.3f, %d runs)" %
          (statistics.median(starts), min(starts), max(starts), len(starts)))
    print("shutdown after SIGTERM: median %.3f s (min %.3f, max %.3f)" %
          (statistics.median(stops), min(stops), max(stops)))
    print("idle main loop over 10 s: %.2f%% of one core" % (100 * idles[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
