"""Quorvik as a real host: the "Starter" token bag opens from the desk with the places of the
campaign's layout file, a double click opens a folder bag, a token dragged inside the bag keeps
its new place in the layout file, and the next start shows it there. The bag files the pictures
of the data folder, the campaign and the sample module into their folders, and its bags do not
go onto the hot key bar. Tokens dragged from the bag and from the sheet's token field stand on the
sample map, snapped to the middle of a grid cell, and the campaign keeps them; a token held over
the map shows its picture under the pointer, of two tokens in one cell the one on top moves, and
a token let go over the chat goes back to its map."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (BINARY_DIR, STARTUP, host_on_own_display, keep_screenshot, read_text, screenshot,  # noqa: E402
                         screenshot_when, xdotool_on_window)
from starter_screen import (BARE_PAPER, DESK_SHEET_BUTTON, DESK_TOKENS_BUTTON, IN_CHAT, PAPER, SHEET,  # noqa: E402
                            click_until, drag, near, on_map, open_sample_map, pixel, put_sample_map)
from xgrab import write_png  # noqa: E402

# The token area's top-left corner: window 696,12, control 12,12 inside it, area 8,52 inside that.
AREA = (696 + 12 + 8, 12 + 12 + 52)
HERO_BLUE = (60, 110, 170)
FOE_RED = (170, 60, 50)
LAYOUT = ("ruleset/tokens/hero.png::20:20\n"
          "ruleset/tokens/foe.png::120:20\n"
          ":beasts:220:20\n"
          "ruleset/tokens/beasts/bear.png:beasts:20:20\n"
          "ruleset/tokens/beasts/wolf.png:beasts:120:20\n")


# Pictures of the data folder's and the campaign's own token folders, in colours of their own.
OGRE_PURPLE = (150, 60, 170)
MILLER_ORANGE = (230, 140, 30)
MODULE = "Starter Adventure"
MODULE_STATE = ('<?xml version="1.0" encoding="iso-8859-1"?>\n<modulestate version="2.2">\n'
                '\t<module name="%s">\n\t\t<loaded />\n\t</module>\n</modulestate>\n' % MODULE)
# Every entry placed, so that none lies at random over another; positions are top-left corners.
FOLDERS_LAYOUT = ("ruleset/tokens/hero.png::10:10\n"
                  "ruleset/tokens/foe.png::80:10\n"
                  ":beasts:150:10\n"
                  ":monsters:220:10\n"
                  ":villagers:10:90\n"
                  "tokens/hero.png@%s::80:90\n"
                  "tokens/foe.png@%s::150:90\n"
                  "ruleset/tokens/beasts/bear.png:beasts:10:10\n"
                  "ruleset/tokens/beasts/wolf.png:beasts:80:10\n"
                  "tokens/shared/monsters/ogre.png:monsters:10:10\n"
                  "campaign/tokens/villagers/miller.png:villagers:10:10\n"
                  "tokens/shared/knight.png::10:150\n"
                  "tokens/shared/archer.png::80:150\n"
                  "tokens/shared/goblin.png::150:150\n"
                  "tokens/shared/troll.png::220:150\n" % (MODULE, MODULE))
# The sample tokens drawn for the data folder: a point of each left of its letter (the picture's
# colour darkens by one step per pixel from its middle).
SAMPLE_TOKENS = (((20, 174), (56, 76, 136)), ((90, 174), (46, 116, 56)), ((156, 170), (136, 106, 26)),
                 ((238, 182), (94, 64, 104)))
# The bar's Top slot (the control at 708,24, its bar 8,8 inside with slots of 40).
BAR_TOP = (708 + 8 + 20, 24 + 8 + 20)
# The function keys F11 and F12 of the hot key bar along the bottom of the 1024-wide screen.
F11 = (895, 748)
F12 = (980, 748)


def solid_picture(path, colour, side=48):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_png(path, side, side, [bytes(colour) * side] * side)


def at(x, y):
    """A point of the token area on the screen."""
    return (AREA[0] + x, AREA[1] + y)


# A dragged token's picture is drawn over what lies under the pointer with this alpha.
DRAG_ALPHA = 0xAF


def hold_drag(run, start, end):
    """Presses on start and moves to end in five paced steps, holding the button."""
    steps = ["mousemove", "--window", "{window}", str(start[0]), str(start[1]), "sleep", "0.2", "mousedown", "1"]
    for i in range(1, 6):
        steps += ["sleep", "0.1", "mousemove", "--window", "{window}", str(start[0] + (end[0] - start[0]) * i // 5),
                  str(start[1] + (end[1] - start[1]) * i // 5)]
    xdotool_on_window(run, "windowraise", "{window}", *steps)


def let_go(run, point):
    """Lets the held button go at the point."""
    xdotool_on_window(run, "mousemove", "--window", "{window}", str(point[0]), str(point[1]), "sleep", "0.2",
                      "mouseup", "1")


def lines(text):
    return sorted(text.splitlines())


class TokenBag(unittest.TestCase):
    def setUp(self):
        # A display of its own: the clicks on the bag's button must reach this program alone.
        self.host = host_on_own_display(self)

    def open_bag(self, hero=(44, 44)):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        # The hero token's centre (48 pixels, at 20,20 by default) turns blue once the bag is open.
        self.assertTrue(click_until(host, DESK_TOKENS_BUTTON,
                                    lambda: near(pixel(screenshot(host), *at(*hero)), HERO_BLUE)))

    def test_the_bag_keeps_its_layout_between_starts(self):
        host = self.host
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(LAYOUT)

        self.open_bag()
        shot = screenshot(host)
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            import shutil
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"])
        self.assertTrue(near(pixel(shot, *at(144, 44)), FOE_RED))

        # The hero token goes 140 pixels down inside the bag.
        drag(host, at(44, 44), at(44, 184))

        def hero_moved():
            shot = screenshot(host)
            return near(pixel(shot, *at(44, 184)), HERO_BLUE) and near(pixel(shot, *at(44, 44)), PAPER)
        self.assertTrue(host.wait_for(hero_moved, 30))

        # A double click on the folder bag shows its tokens; a single one does not.
        xdotool_on_window(host, "windowraise", "{window}", "mousemove", "--window", "{window}",
                          str(at(236, 36)[0]), str(at(236, 36)[1]), "sleep", "0.2", "click", "--repeat", "2",
                          "--delay", "80", "1")
        self.assertTrue(host.wait_for(lambda: not near(pixel(screenshot(host), *at(52, 52)), PAPER), 180))

        self.assertEqual(host.terminate(), 0, host.output())
        moved = LAYOUT.replace("hero.png::20:20", "hero.png::20:160")
        self.assertEqual(lines(read_text(layout_file)), lines(moved))

        # The next start shows the hero where it was left.
        self.open_bag_again(moved)

    def open_bag_again(self, moved):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_TOKENS_BUTTON,
                                    lambda: near(pixel(screenshot(host), *at(44, 184)), HERO_BLUE)))
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertEqual(lines(read_text(host.campaign_file("usersettings/tokens_"))), lines(moved))

    def test_a_token_dragged_from_the_bag_onto_the_sheet_becomes_the_characters_token(self):
        host = self.host
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(LAYOUT.replace("hero.png::20:20", "hero.png::200:120"))
        field = (SHEET[0] + 322 + 14, SHEET[1] + 32 + 14)
        self.open_bag((224, 144))
        # The sheet opens beside the bag.
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON,
                                    lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        drag(host, at(224, 144), field)
        # The field shows the hero (scaled to the field), and the bag still holds it.
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *field), HERO_BLUE, 40), 180))
        self.assertTrue(near(pixel(screenshot(host), *at(224, 144)), HERO_BLUE))
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertIn('<token type="token">ruleset/tokens/hero.png</token>', read_text(host.campaign_file("db.xml")))

    def test_tokens_from_the_bag_and_from_the_sheets_field_stand_on_the_map(self):
        host = self.host
        put_sample_map(host)
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(LAYOUT.replace("hero.png::20:20", "hero.png::200:120"))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        # The map window (340,90, its map from 354,124 with a 48-pixel grid) first, then the bag over it.
        self.assertTrue(open_sample_map(host), "the map window did not open")
        self.assertTrue(click_until(host, DESK_TOKENS_BUTTON,
                                    lambda: near(pixel(screenshot(host), *at(224, 144)), HERO_BLUE)))

        # Held over map point (100, 100), the hero shows under the pointer, see-through; let go
        # there, it stands in the middle of its cell, (120, 120).
        drop_point = on_map(100, 100)
        under = pixel(screenshot(host), *drop_point)
        held = tuple((c * DRAG_ALPHA + u * (255 - DRAG_ALPHA)) // 255 for c, u in zip(HERO_BLUE, under))
        hold_drag(host, at(224, 144), drop_point)
        shot = screenshot_when(host, lambda shot: near(pixel(shot, *drop_point), held), 60)
        keep_screenshot(shot or screenshot(host), "token-held-over-the-map")
        self.assertTrue(shot, (pixel(screenshot(host), *drop_point), held))
        let_go(host, drop_point)
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *on_map(120, 120)), HERO_BLUE), 60))

        # The foe dropped into the same cell stands on top of the hero; a drag there takes the
        # foe, the one seen, two cells to the right (its middle at 216, 120), and leaves the hero.
        drag(host, at(144, 44), on_map(100, 100))
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *on_map(120, 120)), FOE_RED), 60))
        drag(host, on_map(120, 120), on_map(216, 120))
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *on_map(216, 120)), FOE_RED), 60))
        shot = screenshot_when(host, lambda shot: near(pixel(shot, *on_map(120, 120)), HERO_BLUE), 60)
        keep_screenshot(shot or screenshot(host), "token-on-top-moved")
        self.assertTrue(shot)

        # Let go over the chat, which takes no tokens, the foe goes back to its place on the map
        # (it does not float hidden under the chat).
        drag(host, on_map(216, 120), IN_CHAT)
        shot = screenshot_when(host, lambda shot: near(pixel(shot, *on_map(216, 120)), FOE_RED), 60)
        keep_screenshot(shot or screenshot(host), "token-let-go-over-the-chat")
        self.assertTrue(shot)

        # The sheet opens over the map's left side; the hero goes into its token field, and from
        # there onto the map's free corner at (416, 300), whose cell's middle is (408, 312).
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        field = (SHEET[0] + 322 + 14, SHEET[1] + 32 + 14)
        drag(host, at(224, 144), field)
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *field), HERO_BLUE, 40), 60))
        self.assertFalse(near(pixel(screenshot(host), *on_map(408, 312)), HERO_BLUE))
        drag(host, field, on_map(416, 300))
        self.assertTrue(host.wait_for(lambda: near(pixel(screenshot(host), *on_map(408, 312)), HERO_BLUE), 60))
        keep_screenshot(screenshot(host), "token-drops-on-the-map")
        # The field keeps its token.
        self.assertTrue(near(pixel(screenshot(host), *field), HERO_BLUE, 40))

        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        tokens = saved[saved.index("<tokens>"):saved.index("</tokens>")]
        self.assertEqual(tokens.count("ruleset/tokens/hero.png"), 2, tokens)
        self.assertEqual(tokens.count("ruleset/tokens/foe.png"), 1, tokens)

    def double_click(self, point):
        xdotool_on_window(self.host, "windowraise", "{window}", "mousemove", "--window", "{window}",
                          str(point[0]), str(point[1]), "sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1")

    def double_click_until(self, point, done, tries=3, seconds=120):
        """Double-clicks at the point until done() holds within the bound after one (a program
        starved on a busy machine may take the two clicks for two single ones)."""
        for _ in range(tries):
            self.double_click(point)
            if self.host.wait_for(done, seconds):
                return True
        return False

    def test_the_bag_files_the_data_folder_the_campaign_and_the_module_into_their_folders(self):
        host = self.host
        solid_picture(os.path.join(host.data, "tokens", "shared", "monsters", "ogre.png"), OGRE_PURPLE)
        solid_picture(host.campaign_file(os.path.join("tokens", "villagers", "miller.png")), MILLER_ORANGE)
        samples = os.path.join(BINARY_DIR, "data", "tokens", "shared")
        for name in os.listdir(samples):
            shutil.copy(os.path.join(samples, name), os.path.join(host.data, "tokens", "shared"))
        os.makedirs(os.path.join(host.data, "modules"))
        shutil.copy(os.path.join(BINARY_DIR, "data", "modules", "StarterAdventure.mod"),
                    os.path.join(host.data, "modules"))
        with open(host.campaign_file("modulestate.xml"), "w") as f:
            f.write(MODULE_STATE)
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(FOLDERS_LAYOUT)

        self.open_bag((34, 34))
        shot = screenshot(host)
        keep_screenshot(shot, "bag-root")
        # The root holds the ruleset's tokens and the module's (hero and foe of its own), and the
        # folder bags of the ruleset, the data folder and the campaign.
        for point, colour in (((104, 34), FOE_RED), ((104, 114), HERO_BLUE), ((174, 114), FOE_RED)):
            self.assertTrue(near(pixel(shot, *at(*point)), colour), (point, pixel(shot, *at(*point))))
        for bag in ((166, 26), (236, 26), (26, 106)):
            self.assertFalse(near(pixel(shot, *at(*bag)), PAPER), (bag, pixel(shot, *at(*bag))))
        # The data folder's own sample tokens lie in the root too.
        for point, colour in SAMPLE_TOKENS:
            self.assertTrue(near(pixel(shot, *at(*point)), colour), (point, pixel(shot, *at(*point))))

        # The data folder's "monsters" holds its ogre; Top goes back; the campaign's "villagers"
        # holds its miller.
        for bag, colour in (((236, 26), OGRE_PURPLE), ((26, 106), MILLER_ORANGE)):
            opened = self.double_click_until(at(*bag), lambda: near(pixel(screenshot(host), *at(34, 34)), colour))
            self.assertTrue(opened, (bag, pixel(screenshot(host), *at(34, 34))))
            keep_screenshot(screenshot(host), "bag-%d" % bag[0])
            self.assertTrue(click_until(host, BAR_TOP, lambda: near(pixel(screenshot(host), *at(34, 34)), HERO_BLUE)))
        self.assertEqual(host.terminate(), 0, host.output())

    def test_a_bag_dragged_onto_the_hot_key_bar_is_refused_and_a_token_is_taken(self):
        host = self.host
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(LAYOUT)
        hot_keys = os.path.join(host.data, "usersettings", "hotkeys_host.xml")
        self.open_bag()
        drag(host, at(236, 36), F11)
        # The foe onto F12: the bar keeps it in its file, so the file shows what each key took.
        drag(host, at(144, 44), F12)
        self.assertTrue(host.wait_for(lambda: "foe.png" in read_text_or_empty(hot_keys), 60), read_text_or_empty(hot_keys))
        self.assertEqual(host.terminate(), 0, host.output())
        keys = read_text(hot_keys)
        self.assertEqual(keys.count("<key "), 1, keys)
        self.assertIn('<key number="11">', keys)
        # The bag went back to its place in the bag.
        self.assertIn(":beasts:220:20", read_text(layout_file))


def read_text_or_empty(path):
    try:
        return read_text(path)
    except FileNotFoundError:
        return ""


if __name__ == "__main__":
    unittest.main()
