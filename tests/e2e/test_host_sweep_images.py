"""The image attacks of hostile players against the real host while an honest player watches: the
owner of a map the game master shows sends grid numbers at the int limits, six names from one
address draw ink as fast as one name's stroke budget let it before ink was priced by its work, and
a player draws tiny strokes fast on the map another player opens. After each the honest player's chat line comes back (its wait is printed), the host
stays up, and no sanitizer reports."""
import os
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import frame, int32, joined, png, saved_database, texts  # noqa: E402
from quorvik_run import STARTUP  # noqa: E402
from starter_screen import open_sample_map, put_sample_map  # noqa: E402
import test_host_sweep as sweep  # noqa: E402
from test_host_sweep import blank_image, datar, grey_png  # noqa: E402

# The sample map, given by the game master to mallory, and a large map with a mask shared with
# bob and mallory.
MAPS = ('\t<image>\r\n\t\t<mill>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>images/Old Mill.png</bitmap>\r\n'
        '\t\t\t</image>\r\n\t\t\t<name type="string">Attacked Mill</name>\r\n'
        '\t\t\t<holder name="mallory" owner="true" />\r\n\t\t</mill>\r\n\t</image>\r\n'
        '\t<maps>\r\n\t\t<big>\r\n\t\t\t<image type="image">\r\n\t\t\t\t<bitmap>pictures/big.png</bitmap>\r\n'
        '\t\t\t\t<mask>maskedimages/big.png</mask>\r\n\t\t\t</image>\r\n'
        '\t\t\t<holder name="bob" />\r\n\t\t\t<holder name="mallory" />\r\n\t\t</big>\r\n\t</maps>\r\n')
INK_NAMES = 6


def image_numbers(grid, offset_x, offset_y, view_x=0, view_y=0, zoom=100):
    """An image's DATAR value part naming no file, with these numbers."""
    return (texts("") + b"\0" * 20 + texts("") + int32(grid) + int32(offset_x) + int32(offset_y) + int32(view_x) +
            int32(view_y) + int32(zoom) + int32(0) * 2)


def ink(path, points):
    """An IMSTQ of freehand ink at full strength through the points."""
    coords = b"".join(struct.pack("<hh", x, y) for x, y in points)
    return frame(b"IMSTQ", texts(path) + int32(0) + int32(1) + int32(0) + int32(len(points)) + coords +
                 int32(len(points)) + int32(255) * len(points))


def zigzag(width, points=1000):
    """Ink points zigzagging across an image of that width, a row lower each time."""
    return [(0 if i % 2 else width - 1, i % 1000) for i in range(points)]


class HostImageSweep(unittest.TestCase):
    def setUp(self):
        host = sweep.sweep_host(self, MAPS)
        put_sample_map(host)
        # Not in the picture folder the ruleset lists as maps: the game master's list shows the mill alone.
        os.makedirs(host.campaign_file("pictures"))
        with open(host.campaign_file("pictures/big.png"), "wb") as f:
            f.write(png(4096, 4096))
        os.makedirs(host.campaign_file("maskedimages"))
        with open(host.campaign_file("maskedimages/big.png"), "wb") as f:
            f.write(grey_png(4096, 4096, 255))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.host = host
        self.bob = joined(self, host.port, "bob")
        self.waits = {}
        self.seen = []

    # The honest player's chat after an attack, and players logged in (again when let go).
    watched = sweep.HostShares.watched
    attacker = sweep.HostShares.attacker
    again = sweep.HostShares.again
    character = sweep.HostShares.character

    def own_sketch(self, peer, width, height):
        """A character of the player with an image of its own, whose drawing lock it holds."""
        path = "charsheet.%s.sketch" % self.character(peer)
        peer.send(datar(path, 5, blank_image(width, height)) + frame(b"IMGLQ", texts(path) + b"\1"))
        return path

    def test_image_numbers_ink_and_snapshots_leave_the_table_its_pace(self):
        host = self.host
        # The game master shows the sample map; its owner sends grid numbers at the int limits.
        self.assertTrue(open_sample_map(host), "the game master shows the map")
        mallory = self.attacker()
        for numbers in ((0x7FFFFFFF, 5, 7), (40, -0x80000000, 0x7FFFFFFF), (-0x80000000, 5, 7),
                        (0x7FFFFFFF, 5, 7, -0x80000000, 0x7FFFFFFF, 0x7FFFFFFF)):
            mallory.send(datar("image.mill.image", 5, image_numbers(*numbers)))
            self.assertIsNotNone(mallory.chat("grid sent", 60))
            time.sleep(1)  # a frame or more composes the map with them
            self.watched("grid extremes")

        # Six names from one address draw ink across their own images at the rate a name's stroke
        # budget let it; the honest player chats meanwhile.
        names = [self.attacker("ink%d" % n, "127.0.0.7") for n in range(INK_NAMES)]
        sketches = [self.own_sketch(peer, 1024, 1024) for peer in names]
        for peer in names:
            self.assertIsNotNone(peer.chat("locked", 60))
        stop = threading.Event()

        def draw(peer, path):
            # The rate the stroke budget of one name took before ink was priced by its work.
            stroke = ink(path, zigzag(1024))
            while not stop.is_set() and peer.send(stroke):
                time.sleep(1 / 12)
        drawers = [threading.Thread(target=draw, args=pair, daemon=True) for pair in zip(names, sketches)]
        for thread in drawers:
            thread.start()
        end = time.time() + 15
        worst = 0
        while time.time() < end:
            self.watched("ink")
            worst = max(worst, self.waits.pop("ink"))
            # A line now and then, as a player talks: a flood of lines is held to the chat's rate.
            time.sleep(0.5)
        self.waits["ink from %d names of one address" % INK_NAMES] = worst
        stop.set()
        for peer in names:
            peer.close()
        for thread in drawers:
            thread.join(30)

        # Tiny strokes fast on the large map while the honest player opens it: both of its
        # snapshots come while the strokes go on.
        mallory = self.again(mallory)
        mallory.send(frame(b"IMGLQ", texts("maps.big.image") + b"\1"))
        self.assertIsNotNone(mallory.chat("big map locked", 60))
        stop.clear()

        def dots():
            n = 0
            while not stop.is_set() and mallory.send(ink("maps.big.image", [(n % 4000, n // 4000), (n % 4000 + 1,
                                                                             n // 4000)])):
                n += 1
                time.sleep(0.02)
        dotter = threading.Thread(target=dots, daemon=True)
        dotter.start()
        time.sleep(2)
        start = time.time()
        self.bob.send(frame(b"IMSSQ", texts("maps.big.image") + int32(0)) +
                      frame(b"IMSSQ", texts("maps.big.image") + int32(1)))
        answers = 0
        while answers < 2 and time.time() < start + 120:
            code, _ = self.bob.next(max(0.1, start + 120 - time.time()))
            answers += code == b"IMSSR"
        still_drawing = dotter.is_alive() and not mallory.closed
        self.waits["map opened while another draws"] = time.time() - start
        stop.set()
        dotter.join(30)
        self.assertEqual(answers, 2, host.output()[-3000:])
        self.assertTrue(still_drawing, "the strokes went on until the map was open")
        self.watched("tiny strokes")

        print("chat and map waits: %s" % ", ".join("%s %.2f s" % (k, v) for k, v in self.waits.items()),
              file=sys.stderr)
        # The map keeps the grid its owner sent, held to its range.
        db = saved_database(self, host)
        mill = db[db.index("<mill>"):db.index("</mill>")]
        self.assertIn("<gridsize>16384</gridsize>", mill)
        self.assertIn("<gridoffset>5,7</gridoffset>", mill)
        for mark in ("AddressSanitizer", "runtime error:", "LeakSanitizer"):
            self.assertNotIn(mark, host.output())



if __name__ == "__main__":
    unittest.main()
