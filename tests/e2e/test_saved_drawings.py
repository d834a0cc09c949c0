"""What the real host saves of a player's drawing on a map the game master shared and has not
opened: "/save" says "Campaign saved." once the drawing's file holds the stroke, and a stroke drawn
after it is in the file when the program ends normally. The files are written off the host's main
thread; the chat line and the end of the program wait for them. The end's window goes at once,
before the drawing it still writes is written, and its console says what it writes."""
import os
import struct
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import console, frame, int32, joined, png, texts  # noqa: E402
from quorvik_run import STARTUP, chat_log, pixel, read_png, read_text  # noqa: E402
from starter_screen import say  # noqa: E402
from test_host_sweep import sweep_host  # noqa: E402

PATH = "maps.cave.image"
SIDE = 1024
MAPS = ('\t<maps>\r\n\t\t<cave>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/cave.png</bitmap>\r\n'
        '\t\t\t</image>\r\n\t\t\t<holder name="ann" />\r\n\t\t</cave>\r\n\t</maps>\r\n')
# The same map with a drawing of noise, as large as a map's.
NOISY_SIDE = 4096
NOISY_MAPS = MAPS.replace('</bitmap>\r\n', '</bitmap>\r\n\t\t\t\t<drawing>drawings/cave.png</drawing>\r\n')


def noisy_layer(side):
    """A grey PNG layer file of noise, but for rows 90 to 110 (no ink there)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    pack = zlib.compressobj(1)
    data = b"".join(pack.compress(b"\0" + (bytes(side) if 90 <= y <= 110 else os.urandom(side)))
                    for y in range(side)) + pack.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def stroke(y):
    """ann's program's frames for a line of ink across row y: the lock taken, the stroke, the
    lock given back."""
    points = [(x, y) for x in range(20, 420, 20)]
    coords = b"".join(struct.pack("<hh", x, py) for x, py in points)
    ink = frame(b"IMSTQ", texts(PATH) + int32(0) + int32(1) + int32(0) + int32(len(points)) + coords +
                int32(len(points)) + int32(255) * len(points))
    return frame(b"IMGLQ", texts(PATH) + b"\1") + ink + frame(b"IMGLQ", texts(PATH) + b"\0")


class SavedDrawings(unittest.TestCase):
    def test_a_save_and_the_end_of_the_program_write_the_newest_drawing(self):
        host = sweep_host(self, MAPS)
        os.makedirs(host.campaign_file("images"))
        with open(host.campaign_file("images/cave.png"), "wb") as f:
            f.write(png(SIDE, SIDE))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        ann = joined(self, host.port, "ann")
        ann.send(stroke(100))
        # The host takes the stroke (its answers to the lock requests come after it).
        self.assertTrue(ann.until(b"IMGLR"), console(host))
        self.assertTrue(ann.until(b"IMGLR"), console(host))

        said = chat_log(host).count(b"Campaign saved.")
        say(host, "/save")
        self.assertTrue(host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > said, 120),
                        chat_log(host)[-300:])
        database = read_text(host.campaign_file("db.xml"))
        self.assertIn("<drawing>", database)
        name = database.split("<drawing>")[1].split("</drawing>")[0]
        drawing = host.campaign_file(name)
        # When the line says so, the file is there and holds the stroke.
        self.assertTrue(os.path.isfile(drawing), sorted(host.files("campaigns")))
        width, height, channels, rows = read_png(drawing, 1)
        self.assertEqual((width, height), (SIDE, SIDE))
        self.assertGreater(pixel(rows, channels, 100, 100)[0], 200)
        self.assertEqual(pixel(rows, channels, 100, 300)[0], 0)

        # A stroke after the save, then the end of the program: the file holds both.
        ann.send(stroke(300))
        self.assertTrue(ann.until(b"IMGLR"), console(host))
        self.assertTrue(ann.until(b"IMGLR"), console(host))
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertFalse(os.path.exists(host.campaign_file("db.restore.xml")))
        self.assertEqual(read_text(host.campaign_file("db.xml")).split("<drawing>")[1].split("</drawing>")[0], name)
        width, height, channels, rows = read_png(drawing, 1)
        self.assertGreater(pixel(rows, channels, 100, 100)[0], 200)
        self.assertGreater(pixel(rows, channels, 100, 300)[0], 200)
        self.assertNotIn("could not be saved", console(host))

    def test_the_window_goes_at_once_while_the_end_writes_the_drawing(self):
        host = sweep_host(self, NOISY_MAPS)
        os.makedirs(host.campaign_file("images"))
        os.makedirs(host.campaign_file("drawings"))
        with open(host.campaign_file("images/cave.png"), "wb") as f:
            f.write(png(NOISY_SIDE, NOISY_SIDE))
        drawing = host.campaign_file("drawings/cave.png")
        with open(drawing, "wb") as f:
            f.write(noisy_layer(NOISY_SIDE))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(host.wait_for(host.window_id, 60), host.output())
        ann = joined(self, host.port, "ann")
        ann.send(stroke(100))
        self.assertTrue(ann.until(b"IMGLR"), console(host))
        self.assertTrue(ann.until(b"IMGLR"), console(host))
        before = os.stat(drawing)

        # Ended as a system ends it: the window goes, and the noisy drawing with the stroke is
        # written after that.
        host.process.send_signal(15)
        end = time.time() + 600
        while host.window_id() and time.time() < end:
            time.sleep(0.02)
        gone = os.stat(drawing)
        self.assertIsNone(host.window_id())
        self.assertEqual((gone.st_ino, gone.st_mtime_ns), (before.st_ino, before.st_mtime_ns),
                         "the window stayed until the drawing was written")
        self.assertEqual(host.ended(600), 0, host.output())
        width, height, channels, rows = read_png(drawing, 1)
        self.assertEqual((width, height), (NOISY_SIDE, NOISY_SIDE))
        self.assertGreater(pixel(rows, channels, 100, 100)[0], 200)
        self.assertEqual(pixel(rows, channels, 100, 105)[0], 0)
        self.assertIn("The table is being saved: 1 map layer file is still to be written", console(host))


if __name__ == "__main__":
    unittest.main()
