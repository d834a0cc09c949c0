"""Runs the real Quorvik program in a folder of its own: data and settings, a display, a
campaign on the sample ruleset. Shared by the end-to-end tests and the start-up benchmark."""
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import zipfile
import zlib


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_text(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The last chunk of every PNG: length 0, "IEND", its CRC.
PNG_END = b"\x00\x00\x00\x00IEND\xaeB`\x82"


def png_complete(path):
    """True when the file holds a whole PNG: its signature first and its IEND chunk last."""
    try:
        with open(path, "rb") as f:
            head = f.read(8)
            f.seek(0, os.SEEK_END)
            if f.tell() < len(PNG_SIGNATURE) + len(PNG_END):
                return False
            f.seek(-len(PNG_END), os.SEEK_END)
            return head == PNG_SIGNATURE and f.read() == PNG_END
    except OSError:
        return False


def wait_for_png(path, seconds=120):
    """Waits until the file at path is a whole PNG; True when it is, False after the bound."""
    end = time.time() + seconds
    while time.time() < end:
        if png_complete(path):
            return True
        time.sleep(0.1)
    return png_complete(path)


def read_png(path):
    """Width, height and RGBA rows of an 8-bit RGB or RGBA PNG (what the program writes)."""
    assert wait_for_png(path), "not a whole PNG: %s" % path
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def pixel(rows, channels, x, y):
    """The RGB bytes of one pixel of rows read by read_png."""
    return rows[y][x * channels:x * channels + 3]


class QuorvikRun:
    """One Quorvik process with its own data folder, settings and current folder."""

    def __init__(self, binary_dir, campaign="TestCampaign", ruleset="Starter", asan_leaks=False):
        self.binary = os.path.join(binary_dir, "app", "Quorvik")
        self.root = tempfile.mkdtemp(prefix="qve2e-")
        self.data = os.path.join(self.root, "data", "quorvik")
        self.cwd = os.path.join(self.root, "cwd")
        os.makedirs(os.path.join(self.data, "rulesets"))
        os.makedirs(self.cwd)
        shutil.copytree(os.path.join(binary_dir, "data", "rulesets", ruleset),
                        os.path.join(self.data, "rulesets", ruleset))
        self.campaign = campaign
        folder = os.path.join(self.data, "campaigns", campaign)
        os.makedirs(folder)
        with open(os.path.join(folder, "campaign.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="iso-8859-1"?>\n<root version="2.02">\n'
                    '\t<ruleset name="%s" />\n</root>\n' % ruleset)
        self.env = dict(os.environ)
        self.env.update(XDG_DATA_HOME=os.path.join(self.root, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        QV_MESSAGEBOX="no", LIBGL_ALWAYS_SOFTWARE="1")
        if not asan_leaks:
            # Graphics drivers unloaded at exit leave allocations the leak checker cannot name.
            self.env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.port = free_port()
        self.process = None

    def campaign_file(self, name):
        return os.path.join(self.data, "campaigns", self.campaign, name)

    def start(self, *extra):
        """Hosts the campaign on the run's port."""
        self.launch("-h" + self.campaign, "-p%d" % self.port, *extra)

    def launch(self, *args):
        # Output goes to a file: reading it never waits for the program.
        with open(os.path.join(self.root, "output.txt"), "ab") as out:
            self.process = subprocess.Popen([self.binary] + list(args), cwd=self.cwd, env=self.env, stdout=out,
                                            stderr=subprocess.STDOUT)

    def join(self, host, name, *extra):
        """Starts as a player of the host under the name; True once both have seen the login."""
        self.launch("-c127.0.0.1", "-u" + name, "-p%d" % host.port, "-l1", *extra)
        console = os.path.join(host.data, "console.log")
        return self.wait_for(self.running_ui, 120) and host.wait_for(
            lambda: os.path.exists(console) and "'%s' connected" % name in read_text(console), 30)

    def pack_ruleset(self, ruleset="Starter"):
        """Turns the ruleset folder into "<ruleset>.pak", the form a player reads it in."""
        folder = os.path.join(self.data, "rulesets", ruleset)
        with zipfile.ZipFile(folder + ".pak", "w", zipfile.ZIP_DEFLATED) as pack:
            for parent, _, files in os.walk(folder):
                for name in sorted(files):
                    path = os.path.join(parent, name)
                    pack.write(path, os.path.relpath(path, folder))
        shutil.rmtree(folder)

    def files(self, *folders):
        """Every file below the data folder's sub-folders (all of it without any), by path, as bytes."""
        found = {}
        for top in [os.path.join(self.data, f) for f in folders] or [self.data]:
            for parent, _, names in os.walk(top):
                for name in names:
                    path = os.path.join(parent, name)
                    with open(path, "rb") as f:
                        found[os.path.relpath(path, self.data)] = f.read()
        return found

    def ended(self, seconds):
        """Waits for the process to end; its exit status, or None when it still runs."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def wait_for(self, predicate, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if predicate():
                return True
            if self.process.poll() is not None:
                return predicate()
            time.sleep(0.1)
        return False

    def trace_lines(self):
        try:
            return read_text(os.path.join(self.cwd, "trace.log")).splitlines()
        except OSError:
            return []

    def running_ui(self):
        return "Initialization OK, running UI" in self.trace_lines()

    def window_id(self):
        # Other tests share the display: only this process's window counts, and of its windows
        # (a Console opens on an error) only the main one. xdotool matches any condition unless
        # told --all.
        out = subprocess.run(["xdotool", "search", "--all", "--pid", str(self.process.pid), "--name",
                              "^Quorvik$"], capture_output=True, text=True, timeout=10, env=self.env)
        ids = out.stdout.split()
        return ids[0] if ids else None

    def key(self, name):
        window = self.window_id()
        assert window, "no window named Quorvik"
        subprocess.run(["xdotool", "key", "--window", window, name], check=True, timeout=10, env=self.env)

    def terminate(self, seconds=30):
        """SIGTERM, then the exit status (None when it did not end in time)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        return self.process.returncode

    def output(self):
        try:
            return read_text(os.path.join(self.root, "output.txt"))
        except OSError:
            return ""

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def xdotool_on_window(run, *command):
    """Runs an xdotool command on the program's window; the loading window that goes away at
    start-up bears the same name, so a window that vanished is looked up again."""
    end = time.time() + 60
    while time.time() < end:
        window = run.window_id()
        if window:
            args = [part.replace("{window}", window) for part in command]
            if subprocess.run(["xdotool"] + args, capture_output=True, timeout=30, env=run.env).returncode == 0:
                return
        time.sleep(0.5)
    raise AssertionError("no window to send %s to" % (command,))


def screenshots(run):
    """The names of the screenshots in the run's data folder, oldest first (the program writes
    each under a temporary name and links it into place when whole)."""
    return sorted(name for name in os.listdir(run.data) if name.startswith("screenshot") and name.endswith(".png"))


def screenshot(run, seconds=120):
    """Presses Print Screen in the program and returns the path of the new screenshot once it is a
    whole PNG (the key is pressed again when a press is lost on a shared display)."""
    before = len(screenshots(run))
    time.sleep(1)  # input sent just before reaches the screen
    end = time.time() + seconds
    while time.time() < end:
        xdotool_on_window(run, "windowraise", "{window}", "key", "--window", "{window}", "Print")
        if run.wait_for(lambda: len(screenshots(run)) > before, 20):
            path = os.path.join(run.data, screenshots(run)[-1])
            assert wait_for_png(path, max(1, end - time.time())), "screenshot not whole: %s" % path
            return path
    raise AssertionError("no screenshot within %d s" % seconds)
