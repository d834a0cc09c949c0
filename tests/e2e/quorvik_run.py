"""Runs the real Quorvik program in a folder of its own: data and settings, a display, a
campaign on the sample ruleset; reads back what it writes (logs, screenshots). Shared by the
end-to-end tests and the benchmarks."""
import collections
import ctypes
import ctypes.util
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import unittest
import tempfile
import threading
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import virtual_display  # noqa: E402

# The build folder, which holds the program and the sample data (set by the test run).
BINARY_DIR = os.environ.get("QV_BINARY_DIR", "")
# A bound in seconds for a program's start (and a player's download of the ruleset): the
# sanitizers, software OpenGL and a busy two-core machine make it slow.
STARTUP = 300


def _ephemeral_ports():
    """The range the system takes the local ports of outgoing connections (and of bind to 0) from."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(n) for n in f.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


def free_port():
    """A port no socket holds now, for a program to listen on later. It lies outside the range of
    outgoing connections' ports: a port of that range may be taken by any connection on the
    machine meanwhile, and the program could then not listen on it."""
    low, high = _ephemeral_ports()
    ports = max(range(10000, low), range(high + 1, 65536), key=len)
    for _ in range(200):
        port = random.choice(ports)
        with socket.socket() as s:
            try:
                # Where the program listens: every address.
                s.bind(("", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port")


def read_text(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


# The names real player programs joined each host's port under: an honest program never sends
# what its host refuses, so a host that refuses one of them fails the test when it closes.
# Peers written from the frame layout are not listed: their refusals are what tests look for.
_HONEST_PLAYERS = collections.defaultdict(set)


def honest_player(port, name):
    """Records that a real player program joins the host of the port under the name."""
    _HONEST_PLAYERS[port].add(name)


def refusals_of_honest_players(port, console_text):
    """The host's console lines that refuse, drop or disconnect a real player of its port."""
    names = _HONEST_PLAYERS.get(port, ())
    kinds = ("Network Warning", "Network Error", "Database Warning", "Database Error")
    marks = ("Refused", "refused", "dropped", "disconnected")
    return [line for line in console_text.splitlines()
            if any(k in line for k in kinds) and any(m in line for m in marks)
            and any("'%s'" % name in line for name in names)]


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


def _png_header(data):
    """Width, height and channels (1, 3 or 4) of an 8-bit grey, RGB or RGBA PNG."""
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR", "no IHDR chunk"
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert depth == 8 and colour in (0, 2, 6), "not an 8-bit grey, RGB or RGBA PNG"
    return width, height, {0: 1, 2: 3, 6: 4}[colour]


def _unfilter(data, width, height, channels):
    """The rows of the PNG in plain Python: its IDAT chunks inflated, each row's filter undone."""
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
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
    return rows


class _PngImage(ctypes.Structure):
    # libpng's simplified reading interface (png_image, version 1).
    _fields_ = [("opaque", ctypes.c_void_p), ("version", ctypes.c_uint32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("format", ctypes.c_uint32), ("flags", ctypes.c_uint32),
                ("colormap_entries", ctypes.c_uint32), ("warning_or_error", ctypes.c_uint32),
                ("message", ctypes.c_char * 64)]


def _load_libpng():
    name = ctypes.util.find_library("png16")
    if not name:
        return None
    try:
        lib = ctypes.CDLL(name)
    except OSError:
        return None
    lib.png_image_begin_read_from_memory.argtypes = [ctypes.POINTER(_PngImage), ctypes.c_void_p, ctypes.c_size_t]
    lib.png_image_finish_read.argtypes = [ctypes.POINTER(_PngImage), ctypes.c_void_p, ctypes.c_void_p,
                                          ctypes.c_int32, ctypes.c_void_p]
    lib.png_image_free.argtypes = [ctypes.POINTER(_PngImage)]
    return lib


# Undoing the filters in Python takes seconds per screenshot on a busy machine; libpng, where
# the system has it, takes milliseconds. Both give the same rows.
_LIBPNG = _load_libpng()


def _decode_with_libpng(data, width, height, channels):
    image = _PngImage(version=1)
    if not _LIBPNG.png_image_begin_read_from_memory(ctypes.byref(image), data, len(data)):
        raise AssertionError("libpng cannot read the PNG: %s" % image.message.decode("latin-1"))
    image.format = 3 if channels == 4 else 2  # PNG_FORMAT_RGBA or PNG_FORMAT_RGB
    stride = width * channels
    pixels = ctypes.create_string_buffer(stride * height)
    if not _LIBPNG.png_image_finish_read(ctypes.byref(image), None, pixels, stride, None):
        _LIBPNG.png_image_free(ctypes.byref(image))
        raise AssertionError("libpng cannot read the PNG: %s" % image.message.decode("latin-1"))
    raw = pixels.raw
    return [raw[y * stride:(y + 1) * stride] for y in range(height)]


def decode_png(data, use_libpng=True):
    """Width, height, channels and rows of the bytes of an 8-bit grey, RGB or RGBA PNG; a grey
    one (as the layer files are) comes as RGB."""
    assert data[:8] == PNG_SIGNATURE, "not a PNG"
    width, height, channels = _png_header(data)
    if use_libpng and _LIBPNG:
        rows = _decode_with_libpng(data, width, height, max(channels, 3))
    else:
        rows = _unfilter(data, width, height, channels)
        if channels == 1:
            rows = [bytes(v for grey in row for v in (grey, grey, grey)) for row in rows]
    return width, height, max(channels, 3), rows


# Tests read several pixels of one screenshot: each file is decoded once. A screenshot's name is
# never written again, and the key holds the file's identity besides.
_decoded = collections.OrderedDict()


def read_png(path, seconds=120):
    """Width, height, channels and rows of an 8-bit grey, RGB or RGBA PNG (what the program writes),
    once the file holds the whole picture (an AssertionError when it does not within the bound)."""
    assert wait_for_png(path, seconds), "not a whole PNG: %s" % path
    with open(path, "rb") as f:
        status = os.fstat(f.fileno())
        key = (path, status.st_ino, status.st_size, status.st_mtime_ns)
        if key in _decoded:
            _decoded.move_to_end(key)
            return _decoded[key]
        data = f.read()
    picture = decode_png(data)
    _decoded[key] = picture
    while len(_decoded) > 8:
        _decoded.popitem(last=False)
    return picture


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
        # What the host refused of its honest players in runs before the current one.
        self.refused = []
        # The main window's id as last found: xdotool_on_window looks it up again when it fails.
        self.known_window = None

    def campaign_file(self, name):
        return os.path.join(self.data, "campaigns", self.campaign, name)

    def write_database(self, text):
        """Writes the campaign's db.xml as the program reads it: Latin-1, the line ends as given."""
        with open(self.campaign_file("db.xml"), "w", encoding="latin-1", newline="") as f:
            f.write(text)

    def start(self, *extra):
        """Hosts the campaign on the run's port."""
        self.launch("-h" + self.campaign, "-p%d" % self.port, *extra)

    def launch(self, *args):
        # The program clears its trace when it gets to it; until then a wait for its lines must
        # not find the previous run's.
        try:
            os.remove(os.path.join(self.cwd, "trace.log"))
        except FileNotFoundError:
            pass
        self.known_window = None
        # The program starts a new console log: the last run's refusals are kept first.
        self.refused += refusals_of_honest_players(self.port, console(self))
        self.note_honest_player(args)
        # Output goes to a file: reading it never waits for the program.
        with open(os.path.join(self.root, "output.txt"), "ab") as out:
            self.process = subprocess.Popen([self.binary] + list(args), cwd=self.cwd, env=self.env, stdout=out,
                                            stderr=subprocess.STDOUT)

    def note_honest_player(self, args):
        """A program started to join a host (-c) under a name (-u) is one of its honest players."""
        joins = any(a.startswith("-c") for a in args)
        names = [a[2:].replace("_", " ") for a in args if a.startswith("-u")]
        ports = [int(a[2:]) for a in args if a.startswith("-p") and a[2:].isdigit()]
        self.joined_port = ports[-1] if ports else 1802
        if joins and names:
            honest_player(self.joined_port, names[-1])

    def joins_from_launcher_as(self, name):
        """The name a program started without -c types into the launcher's join page."""
        honest_player(self.joined_port, name)

    def join(self, host, name, *extra):
        """Starts as a player of the host under the name; True once both have seen the login."""
        self.launch("-c127.0.0.1", "-u" + name, "-p%d" % host.port, "-l1", *extra)
        return self.wait_for(self.running_ui, STARTUP) and host.wait_for(
            lambda: "'%s' connected" % name in console(host), 60)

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
        """The program's main window once it is on the screen, or None."""
        # Other tests may share the display: only this process's window counts, and of its
        # windows (a Console opens on an error) only the main one. xdotool matches any condition
        # unless told --all.
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                              "--name", "^Quorvik$"], capture_output=True, text=True, timeout=60, env=self.env)
        ids = out.stdout.split()
        return ids[0] if ids else None

    def key(self, name):
        xdotool_on_window(self, "key", "--window", "{window}", name)

    def terminate(self, seconds=180):
        """SIGTERM, then the exit status (None when it did not end, saving, within the bound)."""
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
        refused = self.refused + refusals_of_honest_players(self.port, console(self))
        shutil.rmtree(self.root, ignore_errors=True)
        if refused:
            raise AssertionError("the host refused its honest players:\n" + "\n".join(refused[:20]))


def xdotool_on_window(run, *command):
    """Runs an xdotool command on the program's window; the loading window that goes away at
    start-up bears the same name, so a window that vanished is looked up again."""
    end = time.time() + 120
    while time.time() < end:
        known = getattr(run, "known_window", None)
        window = known or run.window_id()
        if window:
            args = [part.replace("{window}", window) for part in command]
            if subprocess.run(["xdotool"] + args, capture_output=True, timeout=60, env=run.env).returncode == 0:
                run.known_window = window
                return
            run.known_window = None
            if known:
                continue  # the window known before is gone: look it up at once
        time.sleep(0.5)
    raise AssertionError("no window to send %s to" % (command,))


def screenshots(run):
    """The names of the screenshots in the run's data folder, oldest first (the program writes
    each under a temporary name and links it into place when whole)."""
    return sorted(name for name in os.listdir(run.data) if name.startswith("screenshot") and name.endswith(".png"))


def screenshot(run, seconds=300):
    """Presses Print Screen in the program and returns the path of the new screenshot once it is a
    whole PNG (the key is pressed again when a press is lost on a shared display, but only long
    after: a late picture of an earlier press would show less than was sent since). The program
    handles its input in order, but the picture is the last frame it drew: the input handled
    together with the key may not show in it yet. What input makes show is waited for
    (screenshot_when)."""
    before = len(screenshots(run))
    end = time.time() + seconds
    while time.time() < end:
        xdotool_on_window(run, "windowraise", "{window}", "key", "--window", "{window}", "Print")
        if run.wait_for(lambda: len(screenshots(run)) > before, 120):
            path = os.path.join(run.data, screenshots(run)[-1])
            assert wait_for_png(path, max(1, end - time.time())), "screenshot not whole: %s" % path
            return path
    raise AssertionError("no screenshot within %d s" % seconds)


def screenshot_when(run, condition, seconds=300):
    """Screenshots of the program until condition(path) holds for one: its path, or None when
    none did within the bound. What the program shows follows input after a frame or more; on a
    busy machine a frame of a sanitized program under the software renderer, and the picture of
    it, can take many seconds, so the bound is far above what a step takes."""
    shown = []

    def holds():
        shot = screenshot(run)
        if condition(shot):
            shown.append(shot)
            return True
        return False
    run.wait_for(holds, seconds)
    return shown[-1] if shown else None


def console(run):
    """The program's console log so far ("" before it has one)."""
    path = os.path.join(run.data, "console.log")
    return read_text(path) if os.path.exists(path) else ""


def chat_log(run):
    """The bytes of the campaign's "chatlog.html" so far (b"" before it has one)."""
    path = run.campaign_file("chatlog.html")
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def own_display(test):
    """A virtual display of its own for one program, stopped when the test ends: the programs'
    windows bear one name, and real input must reach the one meant."""
    display, server = virtual_display.start()
    test.addCleanup(virtual_display.stop, server)
    return display


def host_on_own_display(test):
    """The host program of a test, on a display of its own (the test skips without a display)."""
    if not os.environ.get("DISPLAY"):
        test.skipTest("no display")
    host = QuorvikRun(BINARY_DIR)
    test.addCleanup(host.close)
    host.env["DISPLAY"] = own_display(test)
    return host


def player_on_own_display(test, host, name):
    """A player on a display of its own, without a ruleset of its own (it downloads the host's
    at login), joined to the host."""
    run = QuorvikRun(BINARY_DIR, campaign="Unused")
    test.addCleanup(run.close)
    run.env["DISPLAY"] = own_display(test)
    shutil.rmtree(os.path.join(run.data, "rulesets", "Starter"))
    test.assertTrue(run.join(host, name), run.output() + console(run))
    return run


def press_keys(run, *keys, delay=150):
    """Presses the keys one after the other on the program's window."""
    xdotool_on_window(run, "windowraise", "{window}", "key", "--window", "{window}", "--delay", str(delay), *keys)
    time.sleep(0.5)


def press_held_keys(run, keys):
    """Real key presses on the focused window, such as "ctrl+v": the modifiers are held as a
    person holds them (a key sent to a window carries none the program reads)."""
    xdotool_on_window(run, "windowraise", "{window}", "windowfocus", "--sync", "{window}", "key", keys)
    time.sleep(0.5)


def put_on_clipboard(test, run, text):
    """Puts the text on the X clipboard of the run's display, as another program there would: an
    xclip serves it until the test ends or another program takes the clipboard."""
    owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=run.env)
    test.addCleanup(owner.wait)
    test.addCleanup(owner.kill)
    owner.stdin.write(text.encode())
    owner.stdin.close()

    # It holds the clipboard once the display gives its text to whoever asks.
    def held():
        asked = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=60,
                               env=run.env)
        return asked.stdout == text.encode()
    test.assertTrue(run.wait_for(held, 60), "xclip does not hold the clipboard")


class SlowClipboardOwner:
    """Another program on the run's display that holds the clipboard and sends its text in pieces
    (INCR), as slowly as its options say (tests/input/owner); its lines ("piece N BYTES" once the
    asker took a piece, "done", "gone") are kept as they come."""

    def __init__(self, test, run, text, *options):
        folder = tempfile.mkdtemp()
        test.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "clipboard.txt")
        with open(path, "wb") as f:
            f.write(text.encode())
        program = os.path.join(BINARY_DIR, "tests", "input", "owner", "qv_clipboardowner")
        self.process = subprocess.Popen([program, path, *options], stdout=subprocess.PIPE, env=run.env, text=True)
        test.addCleanup(self.process.stdout.close)
        test.addCleanup(self.process.wait)
        test.addCleanup(self.process.kill)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()
        test.assertTrue(wait_until(lambda: "held\n" in self.lines, 60), "the owner does not hold the clipboard")

    def _read(self):
        for line in iter(self.process.stdout.readline, ""):
            self.lines.append(line)

    def pieces(self):
        """The pieces its askers took so far."""
        return sum(1 for line in self.lines if line.startswith("piece "))


def wait_until(predicate, seconds, step=0.05):
    """Whether the predicate answers within the bound, asked every step seconds."""
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def hold_key(run, key, seconds):
    """Holds a key down long enough for it to repeat, then lets it go."""
    xdotool_on_window(run, "windowraise", "{window}", "keydown", "--window", "{window}", key, "sleep", str(seconds),
                      "keyup", "--window", "{window}", key)
    time.sleep(0.5)



def keep_screenshot(shot, name):
    """Copies a screenshot to QV_SCREENSHOT_DIR under the name, when that is set."""
    folder = os.environ.get("QV_SCREENSHOT_DIR")
    if folder:
        os.makedirs(folder, exist_ok=True)
        shutil.copy(shot, os.path.join(folder, name + ".png"))


class HostTest(unittest.TestCase):
    """A test of one host program on the test run's display (skipped without a display); keep()
    copies a screenshot to QV_KEEP_SCREENSHOT + suffix when that is set."""

    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def keep(self, shot, suffix=""):
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"] + suffix)
