"""A host whose ruleset has a script error: the real program opens the Console window by itself
with the script error line in red, and goes on running."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorvik_run import STARTUP, QuorvikRun  # noqa: E402
from xgrab import grab, write_png  # noqa: E402


def console_window(run):
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(run.process.pid), "--name", r"^Console \("],
                         capture_output=True, text=True, timeout=60)
    ids = out.stdout.split()
    return ids[0] if ids else None


def red_pixels(rows):
    return sum(1 for row in rows for i in range(0, len(row), 3) if row[i] > 200 and row[i + 1] < 40 and row[i + 2] < 40)


def main():
    run = QuorvikRun(os.environ["QV_BINARY_DIR"])
    try:
        with open(os.path.join(run.data, "rulesets", "Starter", "scripts", "starter.lua"), "a") as f:
            f.write("\nthis is not a script (\n")
        run.start("-l1")
        assert run.wait_for(run.running_ui, STARTUP), "the host did not start (%s):\n%s\n%s" % (
            run.process.poll(), run.output(), "\n".join(run.trace_lines()))
        assert run.wait_for(lambda: console_window(run), 120), "no Console window"
        window = console_window(run)
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                              timeout=60).stdout.strip()
        assert name.startswith("Console ("), name
        # It opened during start-up, before the main window covered it: raised, it draws itself again.
        subprocess.run(["xdotool", "windowraise", window], check=True, timeout=60)
        assert run.wait_for(lambda: red_pixels(grab(window)[2]) > 20, 120), "no red line in the Console window"
        width, height, rows = grab(window)
        shot = os.environ.get("QV_SCREENSHOT_DIR")
        if shot:
            write_png(os.path.join(shot, "console.png"), width, height, rows)
        log = open(os.path.join(run.data, "console.log"), encoding="latin-1").read()
        assert "Script Error:" in log, log
        # The program goes on: the main window still answers.
        assert run.process.poll() is None
        assert run.window_id()
        assert run.terminate() == 0
    finally:
        run.close()


if __name__ == "__main__":
    main()
    print("ok")
