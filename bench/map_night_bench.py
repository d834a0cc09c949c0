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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from night_bench import run_road  # noqa: E402

if __name__ == "__main__":
    sys.exit(run_road("test_map_night", "MapNight"))
