#!/usr/bin/env python3
"""The night on the map's whole road (the end-to-end scenario of tests/e2e/test_map_night.py)
with its settling pauses cut to a quarter: seconds from the host's start to its last save, and the
host's peak memory and processor time over the evening. Beside bench/night_bench.py, which does
the same for the game night without a map.

Run under a display after ./scripts/bench (or any build with app/Quorvik):
    xvfb-run -a python3 bench/map_night_bench.py build/bench
"""
import os
import sys
import time
import unittest

os.environ["QV_BINARY_DIR"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
os.environ.setdefault("QV_NIGHT_PAUSE", "0.25")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import test_map_night  # noqa: E402


def main():
    began = time.time()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(test_map_night.MapNight)
    result = unittest.TextTestRunner(verbosity=1).run(suite)
    if not result.wasSuccessful():
        return 1
    figures = test_map_night.HOST_FIGURES
    print("road, start to last save: %.1f s" % (figures["saved_at"] - began))
    print("host peak memory: %.1f MB" % (figures["peak_kb"] / 1024.0))
    print("host processor time: %.1f s" % figures["cpu_s"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
