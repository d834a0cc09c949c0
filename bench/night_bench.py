#!/usr/bin/env python3
"""The game night's whole road (the end-to-end scenario of tests/e2e/test_game_night.py) with its
settling pauses cut to a quarter: seconds from the host's start to its last save, and the host's
peak memory and processor time over the evening.

Run under a display after ./scripts/bench (or any build with app/Quorvik):
    xvfb-run -a python3 bench/night_bench.py build/bench
"""
import importlib
import os
import sys
import time
import unittest

os.environ["QV_BINARY_DIR"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
os.environ.setdefault("QV_NIGHT_PAUSE", "0.25")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))


def run_road(module_name, case_name):
    """Runs the end-to-end test case of the module and prints the host's figures of its road."""
    module = importlib.import_module(module_name)
    began = time.time()
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(getattr(module, case_name))
    result = unittest.TextTestRunner(verbosity=1).run(suite)
    if not result.wasSuccessful():
        return 1
    figures = module.HOST_FIGURES
    print("road, start to last save: %.1f s" % (figures["saved_at"] - began))
    print("host peak memory: %.1f MB" % (figures["peak_kb"] / 1024.0))
    print("host processor time: %.1f s" % figures["cpu_s"])
    return 0


if __name__ == "__main__":
    sys.exit(run_road("test_game_night", "GameNight"))
