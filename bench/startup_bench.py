#!/usr/bin/env python3
"""Start-up, shutdown and idle cost of the real Quorvik hosting the sample ruleset, beside a plain
SDL2 + OpenGL window of the same size that clears and swaps (bench_BareWindow: its first frame
and its memory), in interleaved runs.

Run under a display (xvfb-run) after ./scripts/bench:
    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/startup_bench.py build/bench [runs]
Prints the time from start to the first frame shown (counted by the swap counter preloaded into
both programs) with the peak memory by then, the shutdown time after SIGTERM, and the processor
time the idle main loop uses over 10 s.
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from dice_frames_bench import SwapCounter, cpu_seconds  # noqa: E402
from quorvik_run import QuorvikRun  # noqa: E402


def peak_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def first_frame(process, counter, began):
    """Seconds from began to the first frame shown, the processor seconds by then, and the peak
    memory a second later."""
    end = time.time() + 120
    while counter.frames() == 0 and time.time() < end and process.poll() is None:
        time.sleep(0.002)
    if counter.frames() == 0:
        raise RuntimeError("no frame was shown")
    cpu = cpu_seconds(process.pid)
    with open(counter.path, "rb") as f:
        shown = int.from_bytes(f.read(16)[8:], "little") / 1e9
    time.sleep(1)
    return shown - began, peak_mb(process.pid), cpu


def bare_start(binary_dir):
    counter = SwapCounter(binary_dir)
    began = time.time()
    process = subprocess.Popen([os.path.join(binary_dir, "bench", "bench_BareWindow")],
                               env=counter.env(dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")))
    try:
        return first_frame(process, counter, began)
    finally:
        process.terminate()
        process.wait()
        counter.close()


def main():
    binary_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    starts, peaks, cpus, bare, stops, idles = [], [], [], [], [], []
    for i in range(runs):
        run = QuorvikRun(binary_dir)
        counter = SwapCounter(binary_dir)
        run.env = counter.env(run.env)
        try:
            began = time.time()
            run.start("-l1")
            took, peak, cpu = first_frame(run.process, counter, began)
            starts.append(took)
            peaks.append(peak)
            cpus.append(cpu)
            if not run.wait_for(run.running_ui, 60):
                print("did not start:", run.output())
                return 1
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
            counter.close()
        bare.append(bare_start(binary_dir))
    bare_start_s = statistics.median(b[0] for b in bare)
    bare_peak = statistics.median(b[1] for b in bare)
    bare_cpu = statistics.median(b[2] for b in bare)
    print("start to first frame: median %.3f s (min %.3f, max %.3f, %d runs), %.2f s of processor time, "
          "peak %.0f MB" % (statistics.median(starts), min(starts), max(starts), len(starts),
                            statistics.median(cpus), statistics.median(peaks)))
    print("plain window's first frame: median %.3f s, %.2f s of processor time, peak %.0f MB" %
          (bare_start_s, bare_cpu, bare_peak))
    print("ratio: %.2fx the time, %.2fx the processor time, %.2fx the memory" %
          (statistics.median(starts) / bare_start_s, statistics.median(cpus) / bare_cpu,
           statistics.median(peaks) / bare_peak))
    print("shutdown after SIGTERM: median %.3f s (min %.3f, max %.3f)" %
          (statistics.median(stops), min(stops), max(stops)))
    print("idle main loop over 10 s: %.2f%% of one core" % (100 * idles[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
