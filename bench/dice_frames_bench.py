#!/usr/bin/env python3
"""Processor time and frames per second of the real Quorvik host while three tray dice roll,
beside a plain SDL2 + OpenGL window of the same size that clears and swaps as many frames a
second (bench_BareWindow), in interleaved runs on one display; and the frames a still table
draws.

Run under a display (xvfb-run -a -s "-screen 0 1280x1024x24") after ./scripts/bench:
    python3 bench/dice_frames_bench.py build/bench [runs]
Frames are counted by the swap counter preloaded into both programs; processor time is the
process's own (all its threads) from /proc.
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from quorvik_run import QuorvikRun, xdotool_on_window  # noqa: E402

TRAY_D6 = (470, 703)
EMPTY_DESKTOP = (600, 300)
SECONDS = 5.0


def cpu_seconds(pid, thread=None):
    """The processor time of the process (all its threads), or of one of its threads."""
    with open("/proc/%d/stat" % pid if thread is None else "/proc/%d/task/%d/stat" % (pid, thread)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class SwapCounter:
    """The file the preloaded counter writes: frames shown and the time of the first."""

    def __init__(self, binary_dir):
        self.library = os.path.join(binary_dir, "bench", "libqv_swap_counter.so")
        handle, self.path = tempfile.mkstemp(prefix="qvswaps-")
        os.close(handle)

    def env(self, env):
        env = dict(env)
        env["LD_PRELOAD"] = self.library
        env["QV_SWAP_COUNTER"] = self.path
        return env

    def frames(self):
        with open(self.path, "rb") as f:
            data = f.read(16)
        return struct.unpack("<QQ", data)[0] if len(data) == 16 else 0

    def close(self):
        os.unlink(self.path)


def measure(pid, counter, seconds):
    """Share of one core and frames per second over the next seconds."""
    cpu, frames, began = cpu_seconds(pid), counter.frames(), time.time()
    time.sleep(seconds)
    took = time.time() - began
    return (cpu_seconds(pid) - cpu) / took, (counter.frames() - frames) / took


def throw_three(run):
    """Takes the tray d6, adds two more with the right button, and lets them go over the desktop."""
    steps = []
    for step in range(1, 11):
        x = TRAY_D6[0] + (EMPTY_DESKTOP[0] - TRAY_D6[0]) * step // 10
        y = TRAY_D6[1] + (EMPTY_DESKTOP[1] - TRAY_D6[1]) * step // 10
        steps += ["mousemove", "--window", "{window}", str(x), str(y), "sleep", "0.03"]
    xdotool_on_window(run, "windowraise", "{window}", "mousemove", "--window", "{window}", str(TRAY_D6[0]),
                      str(TRAY_D6[1]), "sleep", "0.3", "mousedown", "1", "sleep", "0.2", "click", "3", "sleep",
                      "0.1", "click", "3", "sleep", "0.1", *steps, "mouseup", "1")


def quorvik_sample(binary_dir):
    """One host: the still table, then three dice thrown."""
    run = QuorvikRun(binary_dir)
    counter = SwapCounter(binary_dir)
    run.env = counter.env(run.env)
    try:
        run.start("-l1")
        if not run.wait_for(run.running_ui, 120) or not run.wait_for(run.window_id, 60):
            raise RuntimeError("the host did not start: " + run.output())
        time.sleep(4)  # the tray dice settle at their places
        still = measure(run.process.pid, counter, 2.0)
        throw_three(run)
        rolling = measure(run.process.pid, counter, SECONDS)
        return still, rolling
    finally:
        run.terminate()
        run.close()
        counter.close()


def bare_sample(binary_dir, period_ms):
    counter = SwapCounter(binary_dir)
    process = subprocess.Popen([os.path.join(binary_dir, "bench", "bench_BareWindow"), str(period_ms)],
                               env=counter.env(dict(os.environ, LIBGL_ALWAYS_SOFTWARE="1")))
    try:
        end = time.time() + 60
        while counter.frames() == 0 and time.time() < end and process.poll() is None:
            time.sleep(0.05)
        time.sleep(0.5)
        return measure(process.pid, counter, SECONDS)
    finally:
        process.terminate()
        process.wait()
        counter.close()


def main():
    binary_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    still, rolling, bare = [], [], []
    for _ in range(runs):
        s, r = quorvik_sample(binary_dir)
        still.append(s)
        rolling.append(r)
        # The yardstick shows as many frames a second as the dice did.
        bare.append(bare_sample(binary_dir, max(1, round(1000.0 / max(r[1], 1.0)))))

    def median(samples, i):
        return statistics.median(sample[i] for sample in samples)

    print("three tray dice rolling: median %.1f %% of a core, %.0f frames/s (runs: %s)" %
          (100 * median(rolling, 0), median(rolling, 1),
           ", ".join("%.0f%%/%.0ffps" % (100 * c, f) for c, f in rolling)))
    print("plain window, as many frames: median %.1f %% of a core, %.0f frames/s" %
          (100 * median(bare, 0), median(bare, 1)))
    print("ratio of processor time: %.1fx" % (median(rolling, 0) / max(median(bare, 0), 1e-9)))
    print("still table: median %.1f %% of a core, %.1f frames/s" % (100 * median(still, 0), median(still, 1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
