"""Quorvik as a real host: the "Starter" list of characters shows the hero and its link is dragged
onto the sheet's "Ally" link; the notebook gets three groups from its tabs' radial menu, notes
made in two of them, a note moved by dropping its link on a tab, and a tab dragged to the end;
the list follows each change. Real input under xdotool; screenshots read back."""
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import BINARY_DIR, STARTUP, QuorvikRun, read_png, read_text, screenshot, screenshot_when  # noqa: E402
from starter_screen import (ALLY_LINK, BARE_PAPER, CHARACTERS, DESK_CHARACTERS, DESK_NOTEBOOK,  # noqa: E402
                            DESK_SHEET_BUTTON, HERO_LINK, NAME_FIELD, PAPER, SLOT3, SLOT4, click, click_until, drag,
                            menu_choice, near, pixel, type_text)

# The notebook at 12,90: tabs 40 wide from 28,126; its list from 28,156.
NOTEBOOK = (12, 90)
TAB_Y = NOTEBOOK[1] + 36 + 13


def tab(i):
    return (NOTEBOOK[0] + 16 + 40 * i + 20, TAB_Y)


def note_link(row):
    return (NOTEBOOK[0] + 16 + 14, NOTEBOOK[1] + 66 + 28 * row + 14)


LIST_SPACE = (NOTEBOOK[0] + 150, NOTEBOOK[1] + 280)
RED, GREEN, BLUE = (190, 90, 70), (90, 160, 90), (80, 120, 190)


def difference(a, b, points):
    """How many of the points differ between two screenshots (each read once)."""
    _, _, channels, first = read_png(a)
    _, _, _, second = read_png(b)
    return sum(1 for x, y in points
               if first[y][x * channels:x * channels + 3] != second[y][x * channels:x * channels + 3])


def row_difference(a, b, row):
    """How many pixels of a character row differ between two screenshots."""
    y = CHARACTERS[1] + 40 + 28 * row + 14
    return difference(a, b, [(x, y) for x in range(CHARACTERS[0] + 20, CHARACTERS[0] + 200)])


def colour_of(shot, point):
    """The tab colour at a point of a tab (left of its decal)."""
    return pixel(shot, point[0] - 14, point[1] + 4)


class Lists(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def keep(self, shot, suffix):
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"] + suffix)

    def test_a_character_link_dragged_from_the_list_onto_the_sheet_opens_that_character(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)))
        click(host, *NAME_FIELD)
        type_text(host, "Rowan")
        click(host, *BARE_PAPER)
        self.desk = screenshot(host)
        click(host, *DESK_CHARACTERS)
        one = screenshot_when(host, lambda shot: row_difference(self.desk, shot, 0) > 20)
        self.assertTrue(one, "the hero's row")
        # A second character made by the list; unnamed, it is sorted after "Rowan".
        menu_choice(host, (CHARACTERS[0] + 140, CHARACTERS[1] + 250), SLOT4)
        second = (HERO_LINK[0], HERO_LINK[1] + 28)
        before = screenshot_when(host, lambda shot: row_difference(one, shot, 1) > 20)
        self.assertTrue(before, "a second row")
        drag(host, second, ALLY_LINK)
        click(host, *ALLY_LINK)
        # The second character's sheet opened over the hero's: its name field no longer reads
        # "Rowan".
        strip = [(x, NAME_FIELD[1]) for x in range(NAME_FIELD[0] - 56, NAME_FIELD[0] + 40)]
        shot = screenshot_when(host, lambda shot: difference(before, shot, strip) > 5)
        self.assertTrue(shot, "the second character's sheet did not open")
        self.keep(shot, ".characters.png")
        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        ally = re.search(r'<ally type="windowreference">(.*?)</ally>', saved, re.S)
        self.assertIsNotNone(ally, saved)
        self.assertIn("<class>charsheet</class>", ally.group(1))
        self.assertIn("<recordname>charsheet.id-00001</recordname>", ally.group(1))

    def test_the_notebook_tabs_add_assign_and_reorder_and_the_list_follows(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        # The notebook's paper where its list lies.
        self.assertTrue(click_until(host, DESK_NOTEBOOK, lambda: near(pixel(screenshot(host), *LIST_SPACE), PAPER)))
        for i, colour in enumerate((RED, GREEN, BLUE)):
            menu_choice(host, (tab(4)[0], TAB_Y), SLOT3)  # Add New Group
            shot = screenshot_when(host, lambda shot: near(colour_of(shot, tab(i)), colour, 50))
            self.assertTrue(shot, "group %d: %s" % (i, colour_of(screenshot(host), tab(i))))
        self.assertTrue(near(colour_of(shot, tab(0)), RED, 50), colour_of(shot, tab(0)))
        self.assertTrue(near(colour_of(shot, tab(1)), GREEN, 50), colour_of(shot, tab(1)))

        # One note in the green group, two in the red one.
        click(host, *tab(1))
        menu_choice(host, LIST_SPACE, SLOT4)  # Create Item
        self.assertTrue(screenshot_when(host, lambda shot: not near(pixel(shot, *note_link(0)), PAPER, 40)),
                        "a green note")
        click(host, *tab(0))
        self.assertTrue(screenshot_when(host, lambda shot: near(pixel(shot, *note_link(0)), PAPER, 40)),
                        "the red group is empty")
        menu_choice(host, LIST_SPACE, SLOT4)
        menu_choice(host, LIST_SPACE, SLOT4)
        shot = screenshot_when(host, lambda shot: not near(pixel(shot, *note_link(1)), PAPER, 40))
        self.assertTrue(shot, "two red notes")
        self.keep(shot, ".notebook-made.png")
        self.assertTrue(near(pixel(shot, *note_link(2)), PAPER, 40), "only two")

        # The first red note's link dropped on the blue tab moves it there.
        drag(host, note_link(0), tab(2))
        shot = screenshot_when(host, lambda shot: near(pixel(shot, *note_link(1)), PAPER, 40))
        self.assertTrue(shot, "the moved note is gone from red")
        self.assertFalse(near(pixel(shot, *note_link(0)), PAPER, 40), "one red note left")

        # The red tab dragged onto the blue one goes after it: green, blue, red.
        drag(host, tab(0), tab(2))
        shot = screenshot_when(host, lambda shot: near(colour_of(shot, tab(0)), GREEN, 50))
        self.assertTrue(shot, colour_of(screenshot(host), tab(0)))
        self.keep(shot, "")
        self.assertTrue(near(colour_of(shot, tab(1)), BLUE, 50), colour_of(shot, tab(1)))
        self.assertFalse(near(colour_of(shot, tab(2)), GREEN, 50), colour_of(shot, tab(2)))
        self.assertFalse(near(pixel(shot, *note_link(0)), PAPER, 40), "red still shows its note")

        self.assertEqual(host.terminate(), 0, host.output())
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn("<notes", saved)
        notes = saved[saved.index("<notes"):saved.index("</notes>")]
        groups = re.findall(r'<category name="" mergeid="" baseicon="(\d)" decalicon="0">(.*?)</category>', notes,
                            re.S)
        self.assertEqual([base for base, _ in groups], ["1", "2", "0"], notes)
        counts = [len(re.findall(r"<id-\d+", body)) for _, body in groups]
        self.assertEqual(counts, [1, 1, 1], notes)


if __name__ == "__main__":
    unittest.main()
