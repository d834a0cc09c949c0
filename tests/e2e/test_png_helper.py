"""The end-to-end tests' reading of PNG files: a file that is still being written is never read
half-written (the wait ends only once the signature and the IEND chunk are in place), a whole
one is read as soon as it is complete, and both ways of undoing the rows' filters give the
picture that was written (a grey one as RGB). No program runs here."""
import os
import shutil
import struct
import sys
import tempfile
import threading
import time
import types
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorvik_run import PNG_SIGNATURE, decode_png, png_complete, read_png, screenshots, wait_for_png  # noqa: E402


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def picture(width, height, channels):
    """Rows of a picture whose every byte differs from its neighbours'."""
    return [bytes((x * 7 + y * 31 + (x * y) % 13) & 255 for x in range(width * channels)) for y in range(height)]


def encode(rows, width, channels, filters):
    """The PNG of the rows, row y filtered with filters[y % len(filters)] (0 none ... 4 Paeth)."""
    stride = width * channels
    raw, prev = b"", bytes(stride)
    for y, row in enumerate(rows):
        kind = filters[y % len(filters)]
        out = bytearray(stride)
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            predicted = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            out[i] = (row[i] - predicted) & 255
        raw += bytes([kind]) + bytes(out)
        prev = row
    colour = {1: 0, 3: 2, 4: 6}[channels]
    idat = zlib.compress(raw)
    # The picture data in two chunks, as encoders that write in blocks do.
    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", idat[:len(idat) // 2]) + chunk(b"IDAT", idat[len(idat) // 2:]) + chunk(b"IEND", b""))


def pieces(data):
    """The file cut where a writer would stop: the signature, each chunk, and the IEND chunk in
    two parts (its length and name, then its CRC)."""
    cuts, pos = [8], 8
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        pos += 12 + length
        cuts.append(pos)
    cuts.insert(-1, len(data) - 4)
    return [data[start:end] for start, end in zip([0] + cuts, cuts)]


class PngHelper(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qvpng-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "screenshot0001.png")
        self.width, self.height, self.channels = 40, 23, 3
        self.rows = picture(self.width, self.height, self.channels)
        self.data = encode(self.rows, self.width, self.channels, [0, 1, 2, 3, 4])

    def write(self, data):
        with open(self.path, "wb") as f:
            f.write(data)

    def test_a_file_cut_anywhere_before_its_end_is_not_whole(self):
        cases = [("no file", None), ("an empty file", b""), ("the signature", self.data[:8]),
                 ("the signature and the header", self.data[:33]),
                 ("half the picture", self.data[:len(self.data) // 2]),
                 ("all but the IEND chunk", self.data[:-12]), ("all but the last byte", self.data[:-1]),
                 ("another file's signature", b"GIF89a\0\0" + self.data[8:]),
                 ("the IEND chunk alone", self.data[-12:])]
        for what, data in cases:
            with self.subTest(what):
                if os.path.exists(self.path):
                    os.remove(self.path)
                if data is not None:
                    self.write(data)
                self.assertFalse(png_complete(self.path))
                began = time.time()
                self.assertFalse(wait_for_png(self.path, 0.3))
                self.assertGreaterEqual(time.time() - began, 0.3)  # it waited out its bound
                with self.assertRaises(AssertionError):
                    read_png(self.path, 0.3)
        self.write(self.data)
        self.assertTrue(png_complete(self.path))

    def test_a_picture_written_slowly_is_read_only_once_whole(self):
        written = []

        def writer():
            # Each piece is on disk before the next one starts, as a slow program writes it.
            with open(self.path, "wb") as f:
                for piece in pieces(self.data):
                    time.sleep(0.2)
                    written.append(piece)
                    f.write(piece)
                    f.flush()
        thread = threading.Thread(target=writer)
        thread.start()
        self.addCleanup(thread.join)
        self.assertTrue(len(pieces(self.data)) >= 6)
        while not os.path.exists(self.path):
            time.sleep(0.01)
        self.assertFalse(png_complete(self.path))
        width, height, channels, rows = read_png(self.path)
        # It returned only after the last piece, with the whole picture.
        self.assertEqual(b"".join(written), self.data)
        self.assertEqual((width, height, channels), (self.width, self.height, self.channels))
        self.assertEqual(rows, self.rows)
        thread.join()

        # Another slow picture under the same name is read whole too, not from memory.
        self.rows = picture(self.width, self.height, self.channels)[::-1]
        self.data = encode(self.rows, self.width, self.channels, [4, 3])
        os.remove(self.path)
        written.clear()
        thread = threading.Thread(target=writer)
        thread.start()
        while not os.path.exists(self.path):
            time.sleep(0.01)
        self.assertEqual(read_png(self.path)[3], self.rows)
        self.assertEqual(b"".join(written), self.data)
        thread.join()

    def test_both_ways_of_undoing_the_filters_give_the_picture(self):
        for channels in (1, 3, 4):
            for filters in ([0], [1], [2], [3], [4], [4, 0, 3, 1, 2]):
                with self.subTest(channels=channels, filters=filters):
                    rows = picture(17, 9, channels)
                    data = encode(rows, 17, channels, filters)
                    # A grey picture (a layer file) comes as RGB, each grey level three times.
                    expected = rows if channels > 1 else [bytes(v for g in row for v in (g, g, g)) for row in rows]
                    for use_libpng in (True, False):
                        self.assertEqual(decode_png(data, use_libpng), (17, 9, max(channels, 3), expected),
                                         use_libpng)

    def test_only_finished_screenshots_are_listed(self):
        names = ["screenshot0002.png", ".publish.tmpA1b2C3", "screenshot0001.png", "console.log",
                 "screenshot0003.png.tmp"]
        for name in names:
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(self.data)
        run = types.SimpleNamespace(data=self.folder)
        self.assertEqual(screenshots(run), ["screenshot0001.png", "screenshot0002.png"])


if __name__ == "__main__":
    unittest.main()
