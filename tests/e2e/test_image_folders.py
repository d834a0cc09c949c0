"""The image update folders in the real host: a ruleset names the campaign's "images" folder as
the folder of its map records; a picture put into that folder while the host runs becomes an
image record (with its name) when the main window becomes active again, and "/save" writes it
into db.xml. A picture taken away makes its record go at the next activation."""
import os
import struct
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import STARTUP, read_text  # noqa: E402
from test_chat import chat_log, host_on_own_display, say  # noqa: E402
from quorvik_run import xdotool_on_window  # noqa: E402

FOLDER = """	<imageupdatefolder>
		<rootnode>image</rootnode>
		<folder>images</folder>
		<field>image</field>
		<namefield>name</namefield>
	</imageupdatefolder>
</root>"""


def png(width, height):
    """A small grey RGB picture."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes([128, 128, 128]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def put(path, data):
    """Writes a file whole under its name, as a user's file manager leaves it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.rename(path + ".part", path)


class ImageFolders(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)
        base = os.path.join(self.host.data, "rulesets", "Starter", "base.xml")
        text = read_text(base)
        with open(base, "w", encoding="latin-1") as f:
            f.write(text.replace("</root>", FOLDER, 1))

    def activate(self):
        """Takes the focus from the main window and gives it back."""
        # One command: an unmapped window is no longer found by its lookup, which takes only
        # windows on the screen.
        xdotool_on_window(self.host, "windowunmap", "--sync", "{window}", "windowmap", "--sync", "{window}",
                          "windowfocus", "--sync", "{window}")

    def saved(self, seconds=60):
        """db.xml after a "/save" typed into the chat (once the host says it saved)."""
        count = chat_log(self.host).count(b"Campaign saved.")
        say(self.host, "/save")
        self.assertTrue(self.host.wait_for(lambda: chat_log(self.host).count(b"Campaign saved.") > count, seconds),
                        chat_log(self.host)[-300:])
        return read_text(self.host.campaign_file("db.xml"))

    def test_a_picture_put_into_the_folder_becomes_a_record(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        picture = host.campaign_file(os.path.join("images", "maps", "Deep Cave.png"))
        put(picture, png(8, 6))
        put(host.campaign_file(os.path.join("images", "notes.txt")), b"not a picture")

        # Each activation scans; the record is there once the scan has run.
        end = time.time() + 120
        db = ""
        while time.time() < end and "<bitmap>images/maps/Deep Cave.png</bitmap>" not in db:
            self.activate()
            db = self.saved()
        self.assertIn("<bitmap>images/maps/Deep Cave.png</bitmap>", db)
        self.assertIn('<name type="string">Deep Cave</name>', db)
        self.assertNotIn("notes.txt", db)
        self.assertEqual(db.count('type="image"'), 1, db)

        # Taken away, the picture's record goes at the next activation.
        os.remove(picture)
        end = time.time() + 120
        while time.time() < end and "Deep Cave" in db:
            self.activate()
            db = self.saved()
        self.assertNotIn("Deep Cave", db)
        self.assertEqual(host.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
