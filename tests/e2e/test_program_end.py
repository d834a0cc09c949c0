"""How the real program ends, as host and player under Xvfb: a player whose host is gone shows
the box and ends at once; a login the host closes unanswered says the host may be busy, in a box
that fits the screen; signals
end the login wait and the loading, and a start-up error box with the program; a No at the ruleset box, a ruleset that is not installed and
a campaign without campaign.xml end the program without changing a campaign file; a second host
of a hosted campaign is refused, until the first is gone; one address cannot lock players out of
a host."""
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import joined, prepared_host  # noqa: E402
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, console, free_port, own_display, read_text  # noqa: E402
from wire_peer import frame, texts  # noqa: E402
import xgrab  # noqa: E402

LOST_BOX = "[Network error] The connection to the host was lost. Restart to reconnect."
# A campaign database with dice values: only the ruleset's die shapes give them a meaning.
DICE_DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n\t<charsheet>\r\n'
           '\t\t<id-00001>\r\n\t\t\t<dice type="dice">d6,d20,d6</dice>\r\n\t\t</id-00001>\r\n'
           '\t</charsheet>\r\n</root>\r\n').encode("latin-1")


def login(name, password=""):
    return frame(b"CONNQ", b"x" * 20 + name.encode() + b"\0" + password.encode() + b"\0")


def read_frame(sock, seconds):
    """The next frame as (code, payload), or None when the peer closed or the time is up."""
    data, end = b"", time.time() + seconds
    while time.time() < end:
        if len(data) >= 9 and len(data) >= 9 + struct.unpack("<I", data[:4])[0]:
            length = struct.unpack("<I", data[:4])[0]
            return data[4:9], data[9:9 + length]
        ready, _, _ = select.select([sock], [], [], 0.2)
        if ready:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
    return None


def text_piece(path, text, final=False):
    """A DATAR piece of a formatted text at the path, as the host and a player send one."""
    return frame(b"DATAR", texts(path) + b"\x04" + texts("") + (b"\x01" if final else b"\x00") + text + b"\0")


def sanitizer_report(run):
    """What the sanitizers reported on the program's output ("" for nothing)."""
    output = run.output()
    found = [line for line in output.splitlines() if "Sanitizer" in line or "runtime error:" in line]
    return "\n".join(found)


def listening_socket():
    """A socket listening on a free port of 127.0.0.1 that accepts nothing by itself."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    return listener


def is_closed(sock):
    """True when the peer has closed the connection (nothing else arrives on these sockets)."""
    ready, _, _ = select.select([sock], [], [], 0)
    if not ready:
        return False
    try:
        return sock.recv(1) == b""
    except OSError:
        return True


def children(pid):
    """The ids of the live processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                state, parent = f.read().rsplit(")", 1)[1].split()[:2]
        except (OSError, ValueError):
            continue
        if int(parent) == pid and state != "Z":
            found.append(int(entry))
    return found


def alive(pid):
    """Whether the process runs (a zombie only waits to be reaped)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def window_shown(env, name):
    """Whether the run's display shows a window of that name."""
    return subprocess.run(["xwininfo", "-name", name], env=env, capture_output=True, timeout=60).returncode == 0


def keep_window_picture(env, name):
    """The whole screen as a PNG in QV_SCREENSHOT_DIR under the name, when that is set."""
    folder = os.environ.get("QV_SCREENSHOT_DIR")
    if not folder:
        return
    root = subprocess.run(["xwininfo", "-root"], env=env, capture_output=True, text=True, timeout=60).stdout
    window = int(root.split("Window id:")[1].split()[0], 16)
    picture = xgrab.grab(window, env["DISPLAY"])
    if picture:
        os.makedirs(folder, exist_ok=True)
        xgrab.write_png(os.path.join(folder, name + ".png"), *picture)


def window_place(env, name):
    """The window's id, left, top, width and height on the run's display."""
    info = subprocess.run(["xwininfo", "-name", name], env=env, capture_output=True, text=True, timeout=60).stdout
    fields = {key.strip(): value.strip() for key, value in (line.split(":", 1) for line in info.splitlines()
                                                            if ":" in line)}
    window = int(info.split("Window id:")[1].split()[0], 16)
    return (window, int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


def within(seconds, condition):
    end = time.time() + seconds
    while not condition():
        if time.time() > end:
            return False
        time.sleep(0.1)
    return True


class ProgramEnd(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")

    def new_run(self):
        run = QuorvikRun(BINARY_DIR)
        self.addCleanup(run.close)
        return run

    def start_player(self, port, user="Bob"):
        player = self.new_run()
        player.pack_ruleset()
        player.launch("-c127.0.0.1", "-u" + user, "-p%d" % port, "-l1")
        return player

    def dice_campaign(self, run):
        with open(run.campaign_file("db.xml"), "wb") as f:
            f.write(DICE_DB)
        with open(run.campaign_file("CampaignRegistry.lua"), "w") as f:
            f.write('{\n\t["turn"] = 3,\n}\n')
        with open(os.path.join(run.data, "GlobalRegistry.lua"), "w") as f:
            f.write('{\n\t["seen"] = true,\n}\n')

    def test_a_player_whose_host_is_killed_shows_the_box_and_ends_at_once(self):
        host = self.new_run()
        host.pack_ruleset()
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        player = self.start_player(host.port)
        self.assertTrue(player.wait_for(player.running_ui, STARTUP), player.output())

        host.process.kill()
        host.process.wait()
        lost = time.time()
        status = player.ended(120)
        print("player ended %.3f s after the host was killed" % (time.time() - lost), file=sys.stderr)
        self.assertIsNotNone(status, "the player kept running")
        self.assertEqual(status, 255, player.output())
        self.assertIn(LOST_BOX, player.output())
        # At once: no shutdown step ran, so not even the global registry was written.
        self.assertFalse(os.path.exists(os.path.join(player.data, "GlobalRegistry.lua")))

    def player_of_our_host(self):
        """A player logged in to a host spoken from the frame layout: the player's run and the
        host's socket."""
        listener = listening_socket()
        self.addCleanup(listener.close)
        player = self.start_player(listener.getsockname()[1])
        listener.settimeout(STARTUP)
        host, _ = listener.accept()
        self.addCleanup(host.close)
        request = read_frame(host, 60)
        self.assertEqual(request[0], b"CONNQ")
        answer = b"\x02\x02\x00" + b"TestCampaign\0" + b"\0" + b"Starter\0" + b"\0" + b"\0" * 20
        host.sendall(frame(b"CONNR", answer))
        # An empty file list: the player needs nothing more.
        self.assertEqual(read_frame(host, 60)[0], b"CNDBQ")
        host.sendall(frame(b"CNDER", b""))
        self.assertTrue(player.wait_for(player.running_ui, STARTUP), player.output())
        return player, host

    def test_a_host_frame_longer_than_the_buffer_ends_the_player(self):
        player, host = self.player_of_our_host()
        host.sendall(struct.pack("<I", 0x4000) + b"CHATR")
        self.assertEqual(player.ended(120), 255, player.output())
        self.assertIn(LOST_BOX, player.output())
        self.assertIn("The host sent a frame longer than 8192 bytes", read_text(os.path.join(player.data,
                                                                                            "console.log")))

    def test_a_host_ends_cleanly_while_a_players_text_is_unfinished(self):
        host = prepared_host()
        self.addCleanup(host.close)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        bob = joined(self, host.port, "bob")
        # Two pieces of a text for bob's own record, its last never sent; the host handles a
        # player's messages in order, so once the chat line comes back the pieces are in.
        bob.send(text_piece("charsheet.bobs.notes", b"<p>" + b"b" * 3997) * 2)
        self.assertIsNotNone(bob.chat("after the pieces", STARTUP), host.output())
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(sanitizer_report(host), "")

    def test_a_player_ends_cleanly_while_long_texts_arrive(self):
        player, host = self.player_of_our_host()
        # Long texts on their way: the first pieces of two; then a whole text that does not
        # read, which the player says on its console once it took the pieces before it.
        for path in ("story.chapter1", "story.chapter2"):
            host.sendall(text_piece(path, b"<p>" + b"w" * 3997) * 3)
        host.sendall(text_piece("story.note", b"<p>torn", final=True))
        self.assertTrue(within(STARTUP, lambda: '"story.note" from the host cannot be read' in console(player)),
                        player.output())
        self.assertEqual(player.terminate(), 0, player.output())
        self.assertEqual(sanitizer_report(player), "")

    def test_sigterm_ends_the_command_line_login_wait(self):
        # A host that takes the connection and never answers the login.
        silent = listening_socket()
        self.addCleanup(silent.close)
        player = self.start_player(silent.getsockname()[1])
        self.assertTrue(player.wait_for(lambda: "Starting client" in player.trace_lines(), STARTUP),
                        player.output())
        player.process.send_signal(signal.SIGTERM)
        # Given up for the signal, not at the end of the minute the wait would otherwise last.
        status = player.ended(120)
        self.assertIsNotNone(status, "the login wait went on after SIGTERM")
        self.assertNotEqual(status, 0)
        self.assertIn("The login was given up: the program was asked to end.", console(player))
        self.assertNotIn("Could not connect", player.output())
        self.assertNotIn("running UI", player.trace_lines())

    def test_sigterm_at_a_start_up_error_box_leaves_nothing_behind(self):
        # Nobody listens on the port: the join fails at once, and the box says so on the screen.
        player = self.new_run()
        player.env["DISPLAY"] = own_display(self)
        del player.env["QV_MESSAGEBOX"]
        player.launch("-c127.0.0.1", "-uBob", "-p%d" % free_port(), "-l1")
        self.assertTrue(player.wait_for(lambda: window_shown(player.env, "Error"), STARTUP),
                        "no box on the screen (the display needs the X core fonts):\n" + player.output())
        # The box's own process, when the system shows it in one.
        helpers = children(player.process.pid)
        player.process.send_signal(signal.SIGTERM)
        self.assertEqual(player.ended(120), 1, player.output())
        self.assertTrue(within(60, lambda: not any(alive(pid) for pid in helpers)),
                        "left running: %s" % [pid for pid in helpers if alive(pid)])
        self.assertTrue(within(60, lambda: not window_shown(player.env, "Error")), "the box stays on the screen")

    def test_a_login_the_host_closes_unanswered_says_the_host_may_be_busy(self):
        # A host that takes the connection and closes it without answering, as one that paces
        # logins from an address does.
        pacing = listening_socket()
        self.addCleanup(pacing.close)
        player = self.start_player(pacing.getsockname()[1])
        pacing.settimeout(STARTUP)
        host, _ = pacing.accept()
        self.assertEqual(read_frame(host, 60)[0], b"CONNQ")
        host.close()
        self.assertEqual(player.ended(STARTUP), 1, player.output())
        self.assertIn("[Error] The host closed the connection without answering the login: it may be busy. "
                      "Try again in a moment.", player.output())

    def test_the_box_of_a_login_the_host_closes_unanswered_fits_the_screen(self):
        # The host closes the login unanswered, as one does when the player's address is full; the
        # box says so on a 1280x1024 screen, its whole text within it.
        pacing = listening_socket()
        self.addCleanup(pacing.close)
        player = self.new_run()
        player.env["DISPLAY"] = own_display(self)
        del player.env["QV_MESSAGEBOX"]
        player.pack_ruleset()
        player.launch("-c127.0.0.1", "-uBob", "-p%d" % pacing.getsockname()[1], "-l1")
        pacing.settimeout(STARTUP)
        host, _ = pacing.accept()
        self.assertEqual(read_frame(host, 60)[0], b"CONNQ")
        host.close()
        self.assertTrue(player.wait_for(lambda: window_shown(player.env, "Error"), STARTUP),
                        "no box on the screen (the display needs the X core fonts):\n" + player.output())
        info = subprocess.run(["xwininfo", "-name", "Error"], env=player.env, capture_output=True, text=True,
                              timeout=60).stdout
        place = {key.strip(): int(value) for key, value in
                 (line.split(":", 1) for line in info.splitlines()
                  if line.strip().startswith(("Absolute upper-left X", "Width", "Height")))}
        # Behind the box the Console says what happened as the notice it is, every row of it within
        # the window: no red error line, no text at the window's right edge.
        self.assertTrue(player.wait_for(lambda: window_shown(player.env, "Console (Bob)"), 60), player.output())
        keep_window_picture(player.env, "login-closed-box")
        self.assertLessEqual(place["Width"], 1280, info)
        self.assertGreaterEqual(place["Absolute upper-left X"], 0, info)
        self.assertLessEqual(place["Absolute upper-left X"] + place["Width"], 1280, info)
        self.assertIn("Network Notice: The host closed the connection without answering the login", console(player))
        self.assertNotIn("Error", console(player))
        _, box_x, box_y, box_w, box_h = window_place(player.env, "Error")
        window, left, top, width, height = window_place(player.env, "Console (Bob)")
        picture = xgrab.grab(window, player.env["DISPLAY"])
        self.assertIsNotNone(picture)
        _, _, rows = picture
        red, edge, ink = [], [], 0
        for y in range(height):
            for x in range(width):
                if box_x <= left + x < box_x + box_w and box_y <= top + y < box_y + box_h:
                    continue  # under the box
                r, g, b = rows[y][3 * x:3 * x + 3]
                if r > 200 and g < 40 and b < 40:
                    red.append((x, y))
                if max(r, g, b) < 30:
                    ink += 1
                    if x >= width - 12:
                        edge.append((x, y))
        self.assertGreater(ink, 0, "no text in the Console")
        self.assertEqual(red, [], "a red line in the Console")
        self.assertEqual(edge, [], "text at the Console's right edge")
        player.process.send_signal(signal.SIGTERM)
        self.assertEqual(player.ended(120), 1, player.output())

    def test_sigterm_during_loading_ends_the_program(self):
        host = self.new_run()
        # A database big enough that loading takes a while.
        nodes = "".join('\t<n%d type="number">%d</n%d>\r\n' % (i, i, i) for i in range(40000))
        with open(host.campaign_file("db.xml"), "w", encoding="latin-1") as f:
            f.write('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n' + nodes +
                    '</root>\r\n')
        host.start("-l1")
        self.assertTrue(host.wait_for(lambda: "Initializing Quorvik" in host.trace_lines(), STARTUP), host.output())
        host.process.send_signal(signal.SIGTERM)
        self.assertEqual(host.ended(STARTUP), 0, host.output())
        self.assertIn('<n39999 type="number">39999</n39999>', read_text(host.campaign_file("db.xml")))

    def test_no_at_the_ruleset_box_ends_the_program_and_changes_no_campaign_file(self):
        def missing(run):
            os.remove(os.path.join(run.data, "rulesets", "Starter", "base.xml"))

        def write_base(text):
            def breakage(run):
                with open(os.path.join(run.data, "rulesets", "Starter", "base.xml"), "w") as f:
                    f.write(text)
            return breakage

        def corrupt_pack(run):
            run.pack_ruleset()
            with open(os.path.join(run.data, "rulesets", "Starter.pak"), "r+b") as f:
                f.seek(0)
                f.write(b"\0" * 64)
                f.seek(-40, os.SEEK_END)
                f.write(b"\xff" * 40)

        for what, breakage in [("missing base.xml", missing), ("empty base.xml", write_base("")),
                               ("broken base.xml", write_base("<root release=\"1.0\"><font name=\"x\">")),
                               ("corrupt ruleset pack", corrupt_pack)]:
            with self.subTest(what):
                run = self.new_run()
                self.dice_campaign(run)
                breakage(run)
                before = run.files("campaigns")
                before["GlobalRegistry.lua"] = run.files()["GlobalRegistry.lua"]
                run.start()  # the boxes answer No
                status = run.ended(STARTUP)
                self.assertIsNotNone(status, "the host kept running")
                self.assertEqual(status, 255, run.output())
                self.assertIn("[Error loading data]", run.output())
                after = run.files("campaigns")
                after["GlobalRegistry.lua"] = run.files()["GlobalRegistry.lua"]
                self.assertEqual(after, before)

    def test_a_campaign_whose_ruleset_is_not_installed_is_not_loaded(self):
        run = self.new_run()
        self.dice_campaign(run)
        with open(run.campaign_file("campaign.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="iso-8859-1"?>\n<root version="2.02">\n'
                    '\t<ruleset name="Elsewhere" />\n</root>\n')
        before = run.files()
        run.start()
        self.assertEqual(run.ended(STARTUP), 1, run.output())
        self.assertIn('uses the ruleset "Elsewhere", which is not installed', run.output())
        self.assertEqual({k: v for k, v in run.files().items() if k != "console.log"},
                         {k: v for k, v in before.items() if k != "console.log"})

    def test_a_campaign_folder_without_campaign_xml_is_not_adopted(self):
        run = self.new_run()
        self.dice_campaign(run)
        os.remove(run.campaign_file("campaign.xml"))
        before = run.files("campaigns")
        run.start()
        self.assertEqual(run.ended(STARTUP), 1, run.output())
        self.assertIn("holds a db.xml but no campaign.xml", run.output())
        self.assertEqual(run.files("campaigns"), before)

    def test_a_campaign_has_one_host_at_a_time(self):
        first = self.new_run()
        first.start("-l1")
        self.assertTrue(first.wait_for(first.running_ui, STARTUP), first.output())
        before = first.files("campaigns")

        # A second program hosts the same campaign of the same data folder on another port.
        second = self.new_run()
        second.env = dict(first.env)
        second.launch("-h" + first.campaign, "-p%d" % second.port, "-l1")
        self.assertEqual(second.ended(STARTUP), 1, second.output())
        self.assertIn('[Error] The campaign "TestCampaign" is already hosted by another Quorvik on this computer.',
                      second.output())
        self.assertNotIn("Starting host", second.trace_lines())
        self.assertEqual(first.files("campaigns"), before)

        # A host that was killed holds the campaign no longer.
        first.process.kill()
        first.process.wait()
        second.launch("-h" + first.campaign, "-p%d" % second.port, "-l1")
        self.assertTrue(second.wait_for(second.running_ui, STARTUP), second.output())
        self.assertEqual(second.terminate(), 0, second.output())

    def test_one_address_holding_idle_sockets_does_not_lock_players_out(self):
        host = self.new_run()
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        idle = []
        self.addCleanup(lambda: [s.close() for s in idle])
        for _ in range(200):
            s = socket.socket()
            s.settimeout(10)
            try:
                s.connect(("127.0.0.1", host.port))
            except OSError:
                s.close()
                break
            idle.append(s)
        # The host has taken them all in once it refuses some; the rest it keeps waiting.
        self.assertTrue(host.wait_for(lambda: any(is_closed(s) for s in idle), 120))
        kept = [s for s in idle if not is_closed(s)]
        self.assertTrue(kept)

        player = socket.socket()
        self.addCleanup(player.close)
        player.bind(("127.0.0.2", 0))
        player.settimeout(60)
        player.connect(("127.0.0.1", host.port))
        player.sendall(login("Bob"))
        answer = read_frame(player, 120)
        self.assertIsNotNone(answer, "the player was refused")
        self.assertEqual(answer[0], b"CONNR")
        self.assertEqual(answer[1][2], 0)
        # At once: idle sockets are still held, nothing had to time out first (on a loaded
        # machine the oldest may reach their own time-out meanwhile, not all of them).
        self.assertFalse(all(is_closed(s) for s in kept))


if __name__ == "__main__":
    unittest.main()
