"""Quorvik as a real process under Xvfb: it hosts a campaign on the sample ruleset, shows its
window with the desktop frame, traces its start-up, runs its timers and shuts down in order;
hostile extension scripts are logged as Script errors and the host goes on."""
import os
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, read_png, read_text, screenshot  # noqa: E402
from wire_peer import frame  # noqa: E402

START_LINES = ["Initializing DirectX", "Initializing Quorvik", "Checking and initializing tablet",
               "Constructing UI", "Initializing dice", "Initializing die color", "Displaying main window",
               "Initialization OK, running UI"]

LEVELS = 16

SCRIPTS = {
    # Closes its chunk early: outside it, it would replace tostring for everyone and loop.
    "BreakOut": "end, (function() tostring = function() return 'hijacked' end while true do end end)(), "
                "function(...)",
    "PatternStack": "function onInit() string.find(string.rep('a', 200000), string.rep('a?', 200000)) end",
    "PatternSlow": "function onInit() ('a'):rep(600):find('.-.-.-.-b') end",
    "LongRepeat": "function onInit() while true do local s = ('x'):rep(2^25) end end",
    "KeptMethod": "function onInit() local n = DB.createNode('hostile.gone') local get = n.getName "
                  "n.delete() get() end",
    "Closer": "function onClose() CampaignRegistry.hostileClosed = 'yes' end",
    "Zafter": "function onInit() print('after the hostile scripts: ' .. tostring(1 + 1)) end",
}


def install_extension(data):
    folder = os.path.join(data, "extensions", "Hostile")
    os.makedirs(folder)
    base = "".join('<script name="%s">%s</script>' % item for item in SCRIPTS.items())
    with open(os.path.join(folder, "extension.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\n<root><properties><name>Hostile</name>'
                '<version>1.0</version></properties><base>%s'
                '<includefile source="d0.xml"/><includefile source="d0.xml"/></base></root>' % base)
    # Each file includes the next one twice: 2^16 parses if every include read its file.
    for i in range(LEVELS):
        with open(os.path.join(folder, "d%d.xml" % i), "w") as f:
            f.write('<root><includefile source="d%d.xml"/><includefile source="d%d.xml"/></root>' % (i + 1, i + 1))
    with open(os.path.join(folder, "d%d.xml" % LEVELS), "w") as f:
        f.write("<root/>")


class HostRun(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.run_ = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.run_.close)

    def test_host_shows_its_desktop_runs_its_timers_and_shuts_down_in_order(self):
        run = self.run_
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        # The start-up steps, in order, after the command line's own lines.
        lines = run.trace_lines()
        steps = [line for line in lines if line in START_LINES]
        self.assertEqual(steps, START_LINES)

        # Print Screen through real input: the program writes its own screenshot.
        width, height, channels, rows = read_png(screenshot(run))
        self.assertGreaterEqual((width, height), (1024, 768))
        # The desktop frame is drawn: the corner and the middle are not the black of an empty
        # back buffer, and they differ (border and inside of the nine-slice frame).
        corner = rows[2][2 * channels:2 * channels + 3]
        middle = rows[height // 2][(width // 2) * channels:(width // 2) * channels + 3]
        self.assertNotEqual(corner, b"\x00\x00\x00")
        self.assertNotEqual(middle, b"\x00\x00\x00")
        self.assertNotEqual(corner, middle)

        # The network pump runs on timer 1: a message before login closes the connection.
        with socket.create_connection(("127.0.0.1", run.port), timeout=60) as peer:
            peer.sendall(frame(b"CHATQ", b"x\x00"))
            peer.settimeout(60)
            self.assertEqual(peer.recv(64), b"", "the host should close a connection that skips the login")

        # SIGTERM: the orderly shutdown saves the campaign and the registries.
        self.assertEqual(run.terminate(), 0, run.output())
        for name in ("db.xml", "CampaignRegistry.lua", "extensionstate.xml"):
            self.assertTrue(os.path.exists(run.campaign_file(name)), name)
        self.assertFalse(os.path.exists(run.campaign_file("db.restore.xml")))
        self.assertTrue(os.path.exists(os.path.join(run.data, "GlobalRegistry.lua")))
        console = read_text(os.path.join(run.data, "console.log"))
        # The ruleset's scripts ran (they keep the node of the characters) and said nothing.
        self.assertNotIn("Script ", console)
        db = read_text(run.campaign_file("db.xml"))
        self.assertIn("<charsheet", db)
        self.assertTrue(db.startswith('<?xml version="1.0" encoding="iso-8859-1"?>'), db[:80])

    def test_a_second_run_finds_the_data_of_the_first(self):
        run = self.run_
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertEqual(run.terminate(), 0)
        first = read_text(run.campaign_file("db.xml"))
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertEqual(run.terminate(), 0)
        self.assertEqual(read_text(run.campaign_file("db.xml")), first)

    def test_a_broken_database_is_reported_and_left_untouched(self):
        run = self.run_
        broken = '<?xml version="1.0" encoding="iso-8859-1"?>\n<root version="2.2">\n\t<notes>\n</root>\n'
        with open(run.campaign_file("db.xml"), "w", encoding="latin-1") as f:
            f.write(broken)
        run.start()
        self.assertTrue(run.wait_for(lambda: run.process.poll() is not None, STARTUP), "the host kept running")
        self.assertEqual(run.process.returncode, 1, run.output())
        self.assertIn("Error loading data", run.output())
        self.assertEqual(read_text(run.campaign_file("db.xml")), broken)
        self.assertFalse(os.path.exists(run.campaign_file("db.restore.xml")))

    def test_a_start_that_fails_exits_non_zero(self):
        run = self.run_
        run.process = None
        # A campaign whose campaign.xml names no ruleset cannot be hosted.
        with open(run.campaign_file("campaign.xml"), "w") as f:
            f.write('<root version="2.02" />')
        # A word of no known switch is ignored with a notice; the start fails for its own reason.
        result = subprocess.run([run.binary, "-x", "-h" + run.campaign, "-p%d" % run.port], cwd=run.cwd,
                                env=run.env, capture_output=True, timeout=STARTUP)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(b'Unknown switch "-x" ignored', result.stdout + result.stderr)
        self.assertIn(b"names no ruleset", result.stdout + result.stderr)

    def test_hostile_extension_scripts_are_logged_and_the_host_goes_on(self):
        # An extension whose scripts try to leave the sandbox, crash the matcher, run past the
        # budget, call a method of a gone object and include one file over and over.
        run = self.run_
        install_extension(run.data)
        with open(run.campaign_file("extensionstate.xml"), "w") as f:
            f.write('<extensionstate version="2.2"><extension name="Hostile"><loaded /></extension>'
                    '</extensionstate>')
        run.start("-l1")
        self.assertTrue(run.wait_for(run.running_ui, STARTUP), run.output())
        self.assertEqual(run.terminate(), 0, run.output())

        console = read_text(os.path.join(run.data, "console.log"))
        errors = [line for line in console.splitlines() if "Script Error: " in line]
        self.assertTrue(any("BreakOut" in line for line in errors), console)
        self.assertTrue(any("pattern too complex" in line for line in errors), console)
        self.assertGreaterEqual(sum("script stopped" in line for line in errors), 2, console)
        self.assertTrue(any("getName: the object of this method no longer exists" in line for line in errors),
                        console)
        self.assertIn("after the hostile scripts: 2", console)
        self.assertNotIn("hijacked", console)
        self.assertIn('["hostileClosed"] = "yes"', read_text(run.campaign_file("CampaignRegistry.lua")))


if __name__ == "__main__":
    unittest.main()
