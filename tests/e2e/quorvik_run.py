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


def read_png(path):
    """Width, height and RGBA rows of an 8-bit RGB or RGBA PNG (what the program writes)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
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
        # Other tests share the display: only this process's window counts.
        out = subprocess.run(["xdotool", "search", "--pid", str(self.process.pid), "--name", "^Quorvik$"],
                             capture_output=True, text=True, timeout=10, env=self.env)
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
