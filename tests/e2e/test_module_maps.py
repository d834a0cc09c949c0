"""The sample module's map keeps what the table left on it, in the real host: a campaign whose
module state loads "Starter Adventure" and whose "modulemaps.xml" holds an evening on "Old Mill"
(tokens of the module's pictures, a pointer, a drawing, another grid) and a map the module no
longer has. At the start the host puts the evening back on Old Mill and drops the other map
with a notice; "/save" and the end of the program write the evening again, as it is, beside a
db.xml that holds no module data. A host that the game master had load the module in its
modules window, and that is killed after "/save", starts again with the module and its map. A
damaged "modulemaps.xml" is kept aside and never makes a good save look bad."""
import os
import shutil
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, chat_log, console, host_on_own_display, read_text, screenshot  # noqa: E402
from starter_screen import (BARE_PAPER, DESK_SHEET_BUTTON, MAP_NAME, NAME_FIELD, PAPER, TICK_GREEN, click,  # noqa: E402
                            click_until, near, open_sample_map, pixel, say, type_text)
from test_map_table import pixels_near  # noqa: E402
from test_new_user_road import DESK_MODULES, ENTRY, MODULE_LOADED, MODULES_PAPER  # noqa: E402

ARCHIVE = os.path.join(BINARY_DIR, "data", "modules", "StarterAdventure.mod")
STATE = ('<?xml version="1.0" encoding="iso-8859-1"?>\n<modulestate version="2.2">\n'
         '\t<module name="Starter Adventure">\n\t\t<loaded />\n\t\t<allow />\n\t</module>\n</modulestate>\n')
MILL = ("\t\t\t<image type=\"image\">\r\n"
        "\t\t\t\t<bitmap>Old Mill.png</bitmap>\r\n"
        "\t\t\t\t<drawing>drawings/drawing_1.png</drawing>\r\n"
        "\t\t\t\t<gridsize>40</gridsize>\r\n"
        "\t\t\t\t<gridoffset>4,8</gridoffset>\r\n"
        "\t\t\t\t<tokens>\r\n"
        "\t\t\t\t\t<idcounter>2</idcounter>\r\n"
        "\t\t\t\t\t<token>\r\n"
        "\t\t\t\t\t\t<prototype>tokens/foe.png@Starter Adventure</prototype>\r\n"
        "\t\t\t\t\t\t<id>1</id>\r\n"
        "\t\t\t\t\t\t<x>72</x>\r\n"
        "\t\t\t\t\t\t<y>72</y>\r\n"
        "\t\t\t\t\t\t<orientation>0</orientation>\r\n"
        "\t\t\t\t\t</token>\r\n"
        "\t\t\t\t\t<token>\r\n"
        "\t\t\t\t\t\t<prototype>tokens/hero.png@Starter Adventure</prototype>\r\n"
        "\t\t\t\t\t\t<id>2</id>\r\n"
        "\t\t\t\t\t\t<x>120</x>\r\n"
        "\t\t\t\t\t\t<y>72</y>\r\n"
        "\t\t\t\t\t\t<orientation>2</orientation>\r\n"
        "\t\t\t\t\t\t<name>Brannoc</name>\r\n"
        "\t\t\t\t\t</token>\r\n"
        "\t\t\t\t</tokens>\r\n"
        "\t\t\t\t<pointers>\r\n"
        "\t\t\t\t\t<pointer>\r\n"
        "\t\t\t\t\t\t<id>0</id>\r\n"
        "\t\t\t\t\t\t<type>1</type>\r\n"
        "\t\t\t\t\t\t<startx>300</startx>\r\n"
        "\t\t\t\t\t\t<starty>200</starty>\r\n"
        "\t\t\t\t\t\t<endx>150</endx>\r\n"
        "\t\t\t\t\t\t<endy>120</endy>\r\n"
        "\t\t\t\t\t\t<owner></owner>\r\n"
        "\t\t\t\t\t\t<color>2a0070</color>\r\n"
        "\t\t\t\t\t</pointer>\r\n"
        "\t\t\t\t</pointers>\r\n"
        "\t\t\t</image>\r\n")
KEPT = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<modulemaps version="2.2">\r\n'
        '\t<module name="Starter Adventure">\r\n'
        '\t\t<map path="image.gone.image">\r\n\t\t\t<image type="image"><gridsize>12</gridsize></image>\r\n'
        '\t\t</map>\r\n'
        '\t\t<map path="image.oldmill.image">\r\n' + MILL + '\t\t</map>\r\n'
        '\t</module>\r\n</modulemaps>\r\n')
# What the host writes: the evening on Old Mill, the map that is gone left out.
SAVED = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<modulemaps version="2.2">\r\n'
         '\t<module name="Starter Adventure">\r\n'
         '\t\t<map path="image.oldmill.image">\r\n' + MILL + '\t\t</map>\r\n'
         '\t</module>\r\n</modulemaps>\r\n')


def file_text(path):
    """The file as it is, its line ends included."""
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def grey_png(width, height):
    """A grey picture of that size, as a drawing file is."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes([90]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class ModuleMaps(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)
        os.makedirs(os.path.join(self.host.data, "modules"))
        shutil.copy(ARCHIVE, os.path.join(self.host.data, "modules"))
        with open(self.host.campaign_file("modulestate.xml"), "w") as f:
            f.write(STATE)
        with open(self.host.campaign_file("modulemaps.xml"), "w", newline="") as f:
            f.write(KEPT)
        with open(os.path.join(BINARY_DIR, "data", "maps", "Old Mill.png"), "rb") as f:
            width, height = struct.unpack(">II", f.read(24)[16:24])
        os.makedirs(self.host.campaign_file("drawings"))
        self.drawing = grey_png(width, height)
        with open(self.host.campaign_file("drawings/drawing_1.png"), "wb") as f:
            f.write(self.drawing)

    def test_the_evening_on_old_mill_is_put_back_and_saved_again(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertIn('Database Notice: The map "image.gone.image" is no longer in the module "Starter Adventure"',
                      console(host))

        # "/save" writes what the host put back on Old Mill, and nothing of the map that is gone.
        said = chat_log(host).count(b"Campaign saved.")
        say(host, "/save")
        self.assertTrue(host.wait_for(lambda: chat_log(host).count(b"Campaign saved.") > said, 120),
                        chat_log(host)[-300:])
        self.assertEqual(file_text(host.campaign_file("modulemaps.xml")), SAVED)

        # So does the end of the program; db.xml holds nothing of the module.
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(file_text(host.campaign_file("modulemaps.xml")), SAVED)
        self.assertNotIn("oldmill", read_text(host.campaign_file("db.xml")))
        with open(host.campaign_file("drawings/drawing_1.png"), "rb") as f:
            self.assertEqual(f.read(), self.drawing)


class CrashAfterSave(unittest.TestCase):
    def test_a_host_killed_after_save_comes_back_with_its_module_and_map(self):
        host = host_on_own_display(self)
        os.makedirs(os.path.join(host.data, "modules"))
        shutil.copy(ARCHIVE, os.path.join(host.data, "modules"))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())

        # The game master ticks "Loaded" of the module in the modules window, says "/save" and
        # sees "Campaign saved.".
        self.assertTrue(click_until(host, DESK_MODULES, lambda: near(pixel(screenshot(host), *MODULES_PAPER), PAPER)),
                        "no modules window")
        tick = (MODULE_LOADED[0] - 8, MODULE_LOADED[1] - 8, MODULE_LOADED[0] + 9, MODULE_LOADED[1] + 9)
        self.assertTrue(click_until(host, MODULE_LOADED, lambda: pixels_near(screenshot(host), tick, TICK_GREEN, 30) > 4),
                        "the module was not loaded")
        click(host, *ENTRY)
        say(host, "/save")
        self.assertTrue(host.wait_for(lambda: b"Campaign saved." in chat_log(host), 120), chat_log(host)[-300:])
        self.assertIn('\t<module name="Starter Adventure">\n\t\t<loaded />\n',
                      read_text(host.campaign_file("modulestate.xml")))
        self.assertIn('<extensionstate version="2.2">', read_text(host.campaign_file("extensionstate.xml")))

        # The host crashes; at its next start the module is loaded again, and its map opens from
        # the maps list.
        host.process.kill()
        host.process.wait()
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(open_sample_map(host, at=MAP_NAME), "the module's map is not in the maps list:\n" +
                        console(host))
        self.assertEqual(host.terminate(), 0, host.output())


class DamagedModuleMaps(unittest.TestCase):
    setUp = ModuleMaps.setUp

    def test_a_damaged_file_is_kept_aside_and_the_evening_is_saved(self):
        host = self.host
        damaged = KEPT[:len(KEPT) // 2]
        with open(host.campaign_file("modulemaps.xml"), "w", newline="") as f:
            f.write(damaged)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(host.wait_for(lambda: "is no file of maps of modules and is kept as" in console(host), 60),
                        console(host))
        folder = os.path.dirname(host.campaign_file("modulemaps.xml"))
        kept = [name for name in os.listdir(folder) if name.startswith("modulemaps.kept-")]
        self.assertEqual(len(kept), 1, os.listdir(folder))
        self.assertEqual(file_text(os.path.join(folder, kept[0])), damaged)

        # The evening: the game master names its sheet, says "/save" and is told it was saved.
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        click(host, *NAME_FIELD)
        type_text(host, "Evening")
        click(host, *BARE_PAPER)
        say(host, "/save")
        self.assertTrue(host.wait_for(lambda: b"Campaign saved." in chat_log(host), 120), chat_log(host)[-300:])
        self.assertNotIn(b"could not be saved", chat_log(host))
        self.assertIn("Evening", read_text(host.campaign_file("db.xml")))
        self.assertIn('<modulemaps version="2.2">', file_text(host.campaign_file("modulemaps.xml")))

        # A clean end keeps no restore copy, so the next start shows no box and has the evening.
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertFalse(os.path.exists(os.path.join(folder, "db.restore.xml")), os.listdir(folder))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertFalse(os.path.exists(os.path.join(folder, "db.backup.xml")), os.listdir(folder))
        self.assertNotIn("modulemaps.xml", console(host))  # a new console log each start
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertIn("Evening", read_text(host.campaign_file("db.xml")))
        self.assertEqual([name for name in os.listdir(folder) if name.startswith("modulemaps.kept-")], kept)


if __name__ == "__main__":
    unittest.main()
