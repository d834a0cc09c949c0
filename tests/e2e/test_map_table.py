"""The "Starter" map at a table, with a real host and a real player each on a display of its own:
the host opens the sample map from the desk, sets its grid from the map's menu by dragging a
square, enables the mask and reveals part of it with a polygon, draws a stroke and shares the
map. The player sees the same picture where the mask is revealed and nothing of the map
elsewhere. The player points with a cone, which the host sees in the player's colour; the host
points with an arrow, which the player sees; pointers removed go from both screens. The host
deletes the mask: the player sees the whole map. The host drops a token from the token bag
onto the map, locks its tokens and drops another; the player's drag of one only proposes the
move, which the host accepts: the token then goes there on both screens. The player's first
look into its token bag shows the host's shared pictures, each at a place of its own, and its
layout file keeps no pile of them. A player who plays no character is offered, in the map's
Pointers, one item that says to choose one instead of the shapes. Screenshots read back (copied to QV_SCREENSHOT_DIR when it
is set)."""
import io
import os
import shutil
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (BINARY_DIR, STARTUP, console, host_on_own_display, keep_screenshot,  # noqa: E402
                         player_on_own_display, read_png, refusals_of_honest_players, screenshot, screenshot_when,
                         xdotool_on_window)
from starter_screen import (CHAT_LIST, DESK_IDENTITIES, DESK_NOTES_BUTTON, DESK_STORY_BUTTON, DESK_TOKENS_BUTTON,  # noqa: E402
                            FIELD, MAP_SHARE, MEADOW, NOTES_PAGE, RIVER, SLOT3, SLOT4, click, click_until, drag,
                            drag_until, near, open_sample_map, pixel, put_sample_map, right_click)
from starter_screen import MAP as CONTROL  # noqa: E402
from test_characters import DONE, NEW_NAME  # noqa: E402
from test_hot_key_labels import make_character  # noqa: E402

# Radial menu slots 80 pixels from where the menu (or its sub-menu) opens.
SLOT0 = (0, -80)
SLOT2 = (80, 0)
SLOT6 = (-80, 0)
SLOT7 = (-56, -56)

ON_GRID_LINE = tuple(c * 192 // 256 for c in MEADOW)

# The part of the map the host reveals (picture coordinates: the map shows at 100 percent from
# its top left corner, so that they are the control's as well).
REVEALED = (20, 180, 300, 380)
# Inside it, at some distance from its edges: the box whose pixels host and player compare.
COMPARED = (30, 190, 290, 370)
# The grid square dragged: 40 pixels from (20, 20), so that lines run at 20 + 40 n.
GRID_FROM, GRID_TO = (20, 20), (60, 60)
# The host's ink across the revealed part.
STROKE = ((40, 200), (280, 200))
# The player's cone, from its apex up, and the host's arrow; the boxes around each.
CONE = ((100, 370), (100, 290))
CONE_BOX = (36, 280, 164, 376)
ARROW = ((190, 360), (285, 260))
ARROW_BOX = (176, 250, 296, 370)
# The colours pointers are drawn in: the host's without a "DiceColor" of its own (0x2A0070,
# red lowest), and black for a player who has set none.
HOST_POINTER = (0x70, 0x00, 0x2A)
BLACK = (0, 0, 0)


# The token bag (at 696,12) with the hero and the foe in its first places (its token area 8,52
# inside its control, which lies 12,12 inside the window); their colours in the middle. Every
# entry is placed: one left to a random place may lie over them.
BAG_LAYOUT = ("ruleset/tokens/hero.png::20:20\nruleset/tokens/foe.png::120:20\n:beasts:220:20\n"
              "tokens/shared/knight.png::10:150\ntokens/shared/archer.png::80:150\n"
              "tokens/shared/goblin.png::150:150\ntokens/shared/troll.png::200:140\n")
# The data folder's sample pictures, which the host's library announces to the player before it
# has them; a colour of each, somewhere in its picture.
SAMPLES = ("knight", "archer", "goblin", "troll")
SAMPLE_COLOURS = ((56, 76, 136), (46, 116, 56), (136, 106, 26), (94, 64, 104))

BAG_AREA = (696 + 12 + 8, 12 + 12 + 52)
BAG_HERO = (BAG_AREA[0] + 44, BAG_AREA[1] + 44)
BAG_FOE = (BAG_AREA[0] + 144, BAG_AREA[1] + 44)
BAG_BOX = (BAG_AREA[0], BAG_AREA[1], BAG_AREA[0] + 280, BAG_AREA[1] + 210)
BAG_BAR = (840, 52)
HERO_BLUE = (60, 110, 170)
FOE_RED = (170, 60, 50)
# Where the tokens are dropped, off the middles of their grid squares, where the map's script
# snaps them to; where the hero is moved to, two squares to the right.
HERO_DROP, HERO_AT = (68, 308), (80, 320)
FOE_DROP, FOE_AT = (253, 293), (240, 280)
HERO_TO = (160, 320)
# Between the hero and its proposed place: the white line of the proposed path; above its end,
# its white label ("2 squares").
PATH_BOX = (108, 314, 134, 326)
LABEL_BOX = (130, 290, 190, 310)
WHITE = (255, 255, 255)


def at(x, y):
    """A point of the map's image control on the screen."""
    return (CONTROL[0] + x, CONTROL[1] + y)


def box_on_screen_at(point, half=12):
    """The screen box around a screen point."""
    return (point[0] - half, point[1] - half, point[0] + half, point[1] + half)


def box_on_screen(box):
    return (CONTROL[0] + box[0], CONTROL[1] + box[1], CONTROL[0] + box[2], CONTROL[1] + box[3])


def offset(point, *slots):
    x, y = point
    for slot in slots:
        x, y = x + slot[0], y + slot[1]
    return (x, y)


def menu_path(run, point, *slots):
    """Opens the radial menu at the point and picks each slot in turn (a sub-menu opens where its
    slot lies)."""
    right_click(run, *point)
    for depth in range(1, len(slots) + 1):
        right_click(run, *offset(point, *slots[:depth]))


def hover(run, point):
    """Moves the mouse onto the point from a few pixels beside it: a pointer is hovered as the
    mouse moves over the map, and the mouse may already stand on the point."""
    xdotool_on_window(run, "windowraise", "{window}", "mousemove", "--window", "{window}", str(point[0] + 6),
                      str(point[1] + 6), "sleep", "0.2", "mousemove", "--window", "{window}", str(point[0]),
                      str(point[1]), "sleep", "0.2")


def trace(run, points, steps=6):
    """Presses on the first point, moves along the others in paced steps and lets go, in one
    command."""
    commands = ["mousemove", "--window", "{window}", str(points[0][0]), str(points[0][1]), "sleep", "0.2",
                "mousedown", "1"]
    for a, b in zip(points, points[1:]):
        for i in range(1, steps + 1):
            commands += ["sleep", "0.08", "mousemove", "--window", "{window}",
                         str(a[0] + (b[0] - a[0]) * i // steps), str(a[1] + (b[1] - a[1]) * i // steps)]
    commands += ["sleep", "0.2", "mouseup", "1"]
    xdotool_on_window(run, "windowraise", "{window}", *commands)


def pixels_near(shot, box, colour, tolerance=40):
    """How many pixels of the screen box are near the colour."""
    _, _, channels, rows = read_png(shot)
    count = 0
    for y in range(box[1], box[3]):
        row = rows[y]
        for x in range(box[0], box[2]):
            if all(abs(row[x * channels + i] - colour[i]) <= tolerance for i in range(3)):
                count += 1
    return count


def differing_pixels(one, other, box, tolerance=24):
    """How many pixels of the screen box differ by more than the tolerance in a channel between
    two screenshots."""
    _, _, c1, rows1 = read_png(one)
    _, _, c2, rows2 = read_png(other)
    count = 0
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            p, q = rows1[y][x * c1:x * c1 + 3], rows2[y][x * c2:x * c2 + 3]
            if any(abs(a - b) > tolerance for a, b in zip(p, q)):
                count += 1
    return count


class MapTable(unittest.TestCase):
    def shows(self, run, name, condition, seconds=180):
        """Waits until a screenshot of the run meets the condition; keeps the last one seen."""
        last = []

        def holds(shot):
            last.append(shot)
            return condition(shot)
        shot = screenshot_when(run, holds, seconds)
        keep_screenshot(shot or (last[-1] if last else screenshot(run)), name)
        self.assertTrue(shot, name)
        return shot

    def play_a_character(self, player, host, name):
        """The player starts a character at the table and speaks as it: its pointers are the
        character's. The characters window then closes."""
        click(player, *DESK_IDENTITIES)
        self.shows(player, "0-characters-window", lambda shot: near(pixel(shot, *NEW_NAME), FIELD))
        make_character(self, player, host, name)
        click(player, *DONE)
        self.shows(player, "0-characters-done", lambda shot: not near(pixel(shot, *NEW_NAME), FIELD))

    def test_the_host_prepares_and_shares_the_map_and_both_point_at_it(self):
        host = host_on_own_display(self)
        layout_file = host.campaign_file("usersettings/tokens_")
        os.makedirs(os.path.dirname(layout_file))
        with open(layout_file, "w") as f:
            f.write(BAG_LAYOUT)
        shared = os.path.join(host.data, "tokens", "shared")
        os.makedirs(shared)
        for name in SAMPLES:
            shutil.copy(os.path.join(BINARY_DIR, "data", "tokens", "shared", name + ".png"), shared)
        put_sample_map(host)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        player = player_on_own_display(self, host, "alice")
        self.assertTrue(player.wait_for(player.window_id, STARTUP), player.output())
        self.play_a_character(player, host, "Ada")

        # The host opens the map from the desk's maps list.
        meadow, river = at(230, 310), at(470, 380)
        self.assertTrue(open_sample_map(host), "the map window did not open")
        keep_screenshot(screenshot(host), "1-host-map")

        # The window gave the map a grid of 48: the menu's Layers (down right) turns it off, and
        # then offers "Set Grid" in the same place; a square dragged from (20, 20) to (60, 60)
        # makes the grid 40 with its lines at 20 + 40 n.
        menu_at = at(250, 120)
        menu_path(host, menu_at, SLOT3, SLOT4)
        menu_path(host, menu_at, SLOT3, SLOT4)
        drag(host, at(*GRID_FROM), at(*GRID_TO))
        lines = [at(220, 330), at(260, 330), at(110, 260)]
        not_lines = [at(240, 330), at(288, 330), at(110, 240)]

        def gridded(shot):
            return (all(near(pixel(shot, *p), ON_GRID_LINE, 16) for p in lines) and
                    all(near(pixel(shot, *p), MEADOW, 16) for p in not_lines))
        self.shows(host, "2-host-grid", gridded)

        # Layers, then "Enable Mask" (down right again): everything is hidden, which the host
        # sees faded into the window's paper; a polygon traced around a part shows it again.
        menu_path(host, menu_at, SLOT3, SLOT3)
        self.shows(host, "3-host-masked", lambda shot: not near(pixel(shot, *meadow), MEADOW, 40))
        left, top, right, bottom = REVEALED
        trace(host, [at(left, top), at(right, top), at(right, bottom), at(left, bottom), at(left, top + 2)])
        revealed = self.shows(host, "4-host-revealed", lambda shot: near(pixel(shot, *meadow), MEADOW, 16))
        self.assertFalse(near(pixel(revealed, *river), RIVER, 40), pixel(revealed, *river))

        # Drawing, then "Enter Drawing Mode" (both straight down): a stroke of ink across the
        # revealed part; then the same menu path leaves drawing mode.
        menu_path(host, menu_at, SLOT4, SLOT4)
        drag(host, at(*STROKE[0]), at(*STROKE[1]))
        inked = at(170, 200)
        self.shows(host, "5-host-drawn", lambda shot: all(c < 60 for c in pixel(shot, *inked)))
        menu_path(host, menu_at, SLOT4, SLOT4)

        # Shared: the player's map window shows the revealed part as the host sees it, and
        # nothing of the hidden river.
        click(host, *MAP_SHARE)
        shared = self.shows(player, "6-player-shared",
                            lambda shot: near(pixel(shot, *meadow), MEADOW, 16) and
                            all(c < 60 for c in pixel(shot, *inked)))
        host_view = screenshot(host)
        keep_screenshot(host_view, "6-host-shared")
        compared = box_on_screen(COMPARED)
        area = (compared[2] - compared[0]) * (compared[3] - compared[1])
        differing = differing_pixels(shared, host_view, compared)
        self.assertLess(differing, area // 100, "%d of %d pixels differ" % (differing, area))
        self.assertFalse(near(pixel(shared, *river), RIVER, 60), pixel(shared, *river))
        self.assertFalse(near(pixel(shared, *river), pixel(host_view, *river), 8), pixel(shared, *river))
        # The player presses the share button of the host's map: the map is not the player's, so
        # its program asks the host nothing (a host that refuses an honest player fails the test).
        click(player, *MAP_SHARE)

        # The player draws a cone from Pointers (up left), "Draw Cone" (left); the host sees it
        # in the player's colour, black for a player who chose none.
        cone_box = box_on_screen(CONE_BOX)
        self.assertLess(pixels_near(host_view, cone_box, BLACK), 10)
        menu_path(player, at(200, 300), SLOT7, SLOT6)
        drag(player, at(*CONE[0]), at(*CONE[1]))
        self.shows(player, "7-player-cone", lambda shot: pixels_near(shot, cone_box, BLACK) > 60)
        self.shows(host, "7-host-cone", lambda shot: pixels_near(shot, cone_box, BLACK) > 60)

        # The host draws an arrow: Pointers, then "Draw Arrow" (straight up); the player sees it
        # in the host's colour.
        arrow_box = box_on_screen(ARROW_BOX)
        self.assertLess(pixels_near(screenshot(player), arrow_box, HOST_POINTER), 10)
        menu_path(host, menu_at, SLOT7, SLOT0)
        drag(host, at(*ARROW[0]), at(*ARROW[1]))
        self.shows(host, "8-host-arrow", lambda shot: pixels_near(shot, arrow_box, HOST_POINTER) > 60)
        self.shows(player, "8-player-arrow", lambda shot: pixels_near(shot, arrow_box, HOST_POINTER) > 60)

        # The host removes its arrow (the menu over it: Pointers, "Remove This" to the right):
        # it goes from both screens, the cone stays.
        middle = at((ARROW[0][0] + ARROW[1][0]) // 2, (ARROW[0][1] + ARROW[1][1]) // 2)
        hover(host, middle)
        menu_path(host, middle, SLOT7, SLOT2)

        def arrow_gone_cone_kept(shot):
            return pixels_near(shot, arrow_box, HOST_POINTER) < 10 and pixels_near(shot, cone_box, BLACK) > 60
        self.shows(host, "9-host-arrow-removed", arrow_gone_cone_kept)
        self.shows(player, "9-player-arrow-removed", arrow_gone_cone_kept)

        # The player removes its cone the same way, from the menu at the middle of its arc: gone
        # from both.
        hover(player, at(*CONE[1]))
        menu_path(player, at(*CONE[1]), SLOT7, SLOT2)
        self.shows(player, "10-player-cone-removed", lambda shot: pixels_near(shot, cone_box, BLACK) < 10)
        self.shows(host, "10-host-cone-removed", lambda shot: pixels_near(shot, cone_box, BLACK) < 10)

        # The host deletes the mask (Layers, then "Delete Mask" where "Enable Mask" was): the
        # player sees the whole map as the host does, the river the mask hid included.
        menu_path(host, menu_at, SLOT3, SLOT3)
        self.shows(host, "10-host-unmasked", lambda shot: near(pixel(shot, *river), RIVER, 40))
        self.shows(player, "10-player-unmasked", lambda shot: near(pixel(shot, *river), RIVER, 40))

        self.move_a_token(host, player)
        self.open_the_players_bag(player)
        # The player opens the story entry and the notes board from its desk before the game
        # master has made them: they are made on the player's screen alone.
        click(player, *DESK_STORY_BUTTON)
        click(player, *DESK_NOTES_BUTTON)
        self.shows(player, "14-player-desk-windows", lambda shot: near(pixel(shot, *NOTES_PAGE), FIELD, 16))
        for run in (host, player):
            self.assertNotIn("Script Error", console(run))
        self.assertEqual(player.terminate(), 0, player.output())
        self.assertEqual(host.terminate(), 0, host.output())
        self.assert_no_pile(player, host, "alice")

    def test_a_player_without_a_character_is_told_to_choose_one_to_point(self):
        """A player who plays no character opens the shared map's Pointers: not the shapes, whose
        drag would draw nothing, but one item that says to choose a character, and picking it
        says so in the chat. Playing a character, he is offered the shapes."""
        host = host_on_own_display(self)
        put_sample_map(host)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        player = player_on_own_display(self, host, "alice")
        self.assertTrue(player.wait_for(player.window_id, STARTUP), player.output())
        self.assertTrue(open_sample_map(host), "the map window did not open")
        click(host, *MAP_SHARE)
        meadow = at(230, 310)
        bare = self.shows(player, "0-player-no-character", lambda shot: near(pixel(shot, *meadow), MEADOW, 16))

        # The Pointers sub-menu opens over its slot (up left); its slots hold the shapes' icons
        # or the map shows through.
        menu_at = at(250, 120)
        hub = offset(menu_at, SLOT7)
        slots = {name: box_on_screen_at(offset(hub, slot)) for name, slot in
                 ((0, SLOT0), (5, (-56, 56)), (6, SLOT6), (7, SLOT7))}

        def icons(shot):
            return {name: differing_pixels(shot, bare, box) > 40 for name, box in slots.items()}
        only_why = {0: True, 5: False, 6: False, 7: False}
        menu_path(player, menu_at, SLOT7)
        self.shows(player, "1-player-pointers-without-character", lambda shot: icons(shot) == only_why)
        # Over the item, the hub says why (its label covers the left slot).
        hover(player, offset(hub, SLOT0))
        self.shows(player, "2-player-why", lambda shot: icons(shot)[0] and not icons(shot)[5] and
                   not icons(shot)[7] and differing_pixels(shot, bare, box_on_screen_at(hub)) > 100)
        chat_before = screenshot(player)
        right_click(player, *offset(hub, SLOT0))
        last_entry = (CHAT_LIST[0], CHAT_LIST[3] - 40, CHAT_LIST[2], CHAT_LIST[3])
        self.shows(player, "3-player-told", lambda shot: differing_pixels(shot, chat_before, last_entry) > 100)

        # With a character, the shapes.
        self.play_a_character(player, host, "Ada")
        menu_path(player, menu_at, SLOT7)
        self.shows(player, "4-player-pointers", lambda shot: all(icons(shot).values()))
        self.assertEqual(refusals_of_honest_players(host.port, console(host)), [])
        self.assertEqual(host.terminate(), 0, host.output())

    def open_the_players_bag(self, player):
        """The player opens its token bag for the first time: the host's shared pictures, which
        it knew only by name, come and each shows at a place of its own."""
        # The bag's bar shows once the window is open; the pictures come after.
        self.assertTrue(click_until(player, DESK_TOKENS_BUTTON,
                                    lambda: near(pixel(screenshot(player), *BAG_BAR), FIELD)))

        # Random places may hide one picture under another; the file below tells each place.
        def samples_shown(shot):
            return sum(pixels_near(shot, BAG_BOX, colour, 8) > 0 for colour in SAMPLE_COLOURS) >= 3
        self.shows(player, "14-player-bag", samples_shown)

    def assert_no_pile(self, player, host, name):
        """The player's layout file, in its session cache, gives each shared picture a place of its
        own: none lies at 0,0, where a picture that came late used to be kept for good."""
        with open(os.path.join(player.data, "cache", host.campaign, "campaign.dat"), "rb") as f:
            packed = f.read()
        with zipfile.ZipFile(io.BytesIO(bytes(255 - b for b in packed[6:]))) as cache:
            layout = cache.read("campaign/usersettings/tokens_" + name).decode()
        places = {}
        for line in layout.splitlines():
            fields = line.split(":")
            if fields[0].startswith("tokens/shared/"):
                places[fields[0]] = tuple(fields[2:4])
        self.assertEqual(sorted(places), sorted("tokens/shared/%s.png" % n for n in SAMPLES), layout)
        self.assertEqual(len(set(places.values())), len(SAMPLES), layout)
        self.assertNotIn(("0", "0"), places.values(), layout)
        self.assertTrue(all(len(place) == 2 for place in places.values()), layout)

    def move_a_token(self, host, player):
        """The host drops the hero from the token bag onto the shared map, locks the map's tokens
        and drops the foe (each stands in the middle of its grid square), the player proposes a
        move of the hero on the locked map, labelled with its length, and the host accepts it."""
        click_until(host, DESK_TOKENS_BUTTON, lambda: near(pixel(screenshot(host), *BAG_HERO), HERO_BLUE))

        def drop(bag, drop, place, colour):
            # The bag keeps what is dragged out of it: a drop that did not arrive can be made again.
            def dropped():
                return near(pixel(screenshot(host), *at(*place)), colour)
            self.assertTrue(drag_until(host, bag, at(*drop), dropped))
        drop(BAG_HERO, HERO_DROP, HERO_AT, HERO_BLUE)
        # The hero's menu: "Lock Tokens" straight down. The host tells its player of the foe after
        # the lock: a player that shows the foe knows that the tokens are locked.
        menu_path(host, at(*HERO_AT), SLOT4)
        drop(BAG_FOE, FOE_DROP, FOE_AT, FOE_RED)

        def both_tokens(shot):
            return near(pixel(shot, *at(*HERO_AT)), HERO_BLUE) and near(pixel(shot, *at(*FOE_AT)), FOE_RED)
        self.shows(host, "11-host-tokens", both_tokens)
        self.shows(player, "11-player-tokens", both_tokens)

        # The player's drag of the hero only proposes the move: the hero stays, its path shows on
        # both screens.
        drag(player, at(*HERO_AT), at(*HERO_TO))

        def proposed(shot):
            return (near(pixel(shot, *at(*HERO_AT)), HERO_BLUE) and not near(pixel(shot, *at(*HERO_TO)), HERO_BLUE)
                    and pixels_near(shot, box_on_screen(PATH_BOX), WHITE) > 10
                    and pixels_near(shot, box_on_screen(LABEL_BOX), WHITE) > 10)
        self.shows(player, "12-player-proposed", proposed)
        self.shows(host, "12-host-proposed", proposed)

        # The hero's menu on the host: "Accept Move" down and right. The hero walks there on both
        # screens.
        menu_path(host, at(*HERO_AT), SLOT3)

        def moved(shot):
            return (near(pixel(shot, *at(*HERO_TO)), HERO_BLUE) and not near(pixel(shot, *at(*HERO_AT)), HERO_BLUE)
                    and pixels_near(shot, box_on_screen(PATH_BOX), WHITE) < 10)
        self.shows(host, "13-host-accepted", moved)
        self.shows(player, "13-player-accepted", moved)


if __name__ == "__main__":
    unittest.main()
