"""A night on the map, as a group plays it: the game master hosts "Friday" on "Starter" from the
launcher, two players join from the join page and download the ruleset and the map's picture.
The game master sets the map's grid, reveals its entrance through the mask and shares it; tokens
come from the bag, the players' moves are proposed and accepted, players draw under the drawing
lock, everybody points, the game master throws dice, a late player gets the whole table, and the
next start finds the map as it was left. Real programs only, each on a display of its own, driven
with xdotool; every step keeps a screenshot in QV_SCREENSHOT_DIR (or a folder of its own)."""
import io
import os
import re
import shutil
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorvik_run import BINARY_DIR, STARTUP, chat_log, read_text, screenshot, xdotool_on_window  # noqa: E402
from starter_screen import (BARE_PAPER, CHARACTERS, CHAT_LIST, DESK_CHARACTERS, DESK_IDENTITIES,  # noqa: E402
                            DESK_MAPS, DESK_TOKENS_BUTTON, FIELD, HERO_LINK, IN_CHAT, MAP_LINK, MAP_SHARE, MAP_WINDOW,
                            MEADOW, PAPER, RIVER, SHEET, SHEET_CLOSE, SLOT3, SLOT4, TRAY_D6, area, click, click_until,
                            drag, drag_until, near, pixel, steady)
from test_characters import DONE, INVERTED, NEW_NAME, cached_names  # noqa: E402
from test_game_night import (CHARACTER_SPACE, Seat, create_friday, join_friday, process_figures,  # noqa: E402
                             start_hosting)
from test_hot_key_labels import make_character  # noqa: E402
from test_map_table import (BAG_FOE, BAG_HERO, BAG_LAYOUT, BLACK, CONE, CONE_BOX, FOE_DROP, FOE_RED,  # noqa: E402
                            GRID_FROM, GRID_TO, HERO_BLUE, HOST_POINTER, REVEALED, SLOT0, SLOT2, SLOT6, SLOT7,
                            WHITE, at, box_on_screen, differing_pixels, hover, menu_path, pixels_near, trace)
from test_map_table import COMPARED, FOE_AT, HERO_AT, HERO_DROP  # noqa: E402

# The host's figures just before it ends: peak memory (kB), processor seconds, when it saved.
HOST_FIGURES = {}

# The characters list's close button; a character sheet's token field.
CHARACTERS_CLOSE = (CHARACTERS[0] + 280 - 24 + 8, CHARACTERS[1] + 6 + 8)
TOKEN_FIELD = (SHEET[0] + 322 + 14, SHEET[1] + 32 + 14)
# Where the game master places each character's token from its sheet, on the part of the map the
# sheet and the token bag leave free (the middles of their grid squares, under the mask).
HERO_PLACED, FOE_PLACED = (440, 240), (440, 320)
# The token bag's close button (the window at 696,12, 320 wide).
BAG_CLOSE = (696 + 320 - 24 + 8, 12 + 6 + 8)
# Picture points (the map shows at 100 percent from the control's top left corner): where the
# menu opens, a point of the meadow in the revealed part and one of the hidden river.
MENU_AT = (250, 120)
MEADOW_AT, RIVER_AT = (230, 310), (470, 380)
# The hero walks three cells of 40 to the right; the line of its proposed path lies between.
HERO_TO = (HERO_AT[0] + 120, HERO_AT[1])
HERO_PATH = (HERO_AT[0] + 30, HERO_AT[1] - 6, HERO_AT[0] + 90, HERO_AT[1] + 6)
# Toren proposes a move of the foe two cells up, which nobody accepts; its path's line.
FOE_TO = (FOE_AT[0], FOE_AT[1] - 80)
FOE_PATH = (FOE_AT[0] - 6, FOE_AT[1] - 60, FOE_AT[0] + 6, FOE_AT[1] - 30)
# Around the hero at its new place: where the target ring shows.
HERO_RING = (HERO_TO[0] - 30, HERO_TO[1] - 30, HERO_TO[0] + 30, HERO_TO[1] + 30)
# Mira's stroke and Toren's, across the revealed part; a point of each.
MIRA_STROKE = ((40, 200), (280, 200))
MIRA_INK = (60, 200)
TOREN_STROKE = ((40, 240), (280, 240))
TOREN_INK = (60, 240)
# The stroke Mira is in the middle of when she quits.
UNFINISHED = ((40, 220), (200, 220))
# Toren's arrow, below the tokens, pointing left; the box around it.
ARROW = ((290, 364), (150, 364))
ARROW_BOX = (140, 348, 298, 379)
# Where the game master pins a shortcut to the map's own record.
SHORTCUT_AT = (420, 80)
# The indicators stand in the control's top right corner, 20 pixels each, right to left:
# availability and shortcuts (the host's only), the drawing lock.
CONTROL_RIGHT = MAP_WINDOW[2] - 14
INDICATOR_TOP = MAP_WINDOW[1] + 34
INDICATOR_INK = (91, 76, 59)  # the fill, over the map


def indicator_box(place):
    """The screen box of the place-th indicator from the right."""
    right = CONTROL_RIGHT - 20 * place
    return (right - 20, INDICATOR_TOP, right, INDICATOR_TOP + 20)


def indicator_shown(shot, place):
    return pixels_near(shot, indicator_box(place), INDICATOR_INK, 16) > 60


def cached_picture(run):
    """The bytes of the map's picture in the player's session cache of "Friday", or None while it
    is not there (or the program is writing the cache)."""
    try:
        with open(os.path.join(run.data, "cache", "Friday", "campaign.dat"), "rb") as f:
            data = f.read()
        with zipfile.ZipFile(io.BytesIO(data[6:].translate(INVERTED))) as pack:
            names = [name for name in pack.namelist() if name.endswith("Old Mill.png")]
            return pack.read(names[0]) if names else None
    except (OSError, zipfile.BadZipFile, EOFError, ValueError):
        return None


def dark(colour):
    return all(c < 60 for c in colour)


# The character each player starts at the table.
CHARACTERS = {"Mira": "Brannoc", "Toren": "Kestrel", "Pia": "Wren"}
# The bottom of the chat list, where the newest entry shows.
LAST_CHAT_ENTRY = (CHAT_LIST[0], CHAT_LIST[3] - 60, CHAT_LIST[2], CHAT_LIST[3])
TRAY_D6_RESULT = re.compile(r"\[1d6 = ([0-9]+)\]")


class MapNight(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.shots = os.environ.get("QV_SCREENSHOT_DIR") or tempfile.mkdtemp(prefix="qvmapnight-")
        os.makedirs(self.shots, exist_ok=True)

    def see(self, seat, step, condition, seconds=180):
        """Screenshots of the seat until one meets the condition; kept as "<step>-<seat>"."""
        shot = seat.shows(step, condition, seconds)
        shutil.copy(shot, os.path.join(self.shots, "%s-%s.png" % (step, seat.name)))
        return shot

    def see_all(self, seats, step, condition, seconds=180):
        return [self.see(seat, step, condition, seconds) for seat in seats]

    def host_from_launcher(self):
        gm = Seat(self, self.shots, "gm")
        launcher = create_friday(gm)
        gm.run.campaign = "Friday"
        self.assertTrue(gm.run.wait_for(lambda: os.path.exists(gm.run.campaign_file("campaign.xml")), 60))
        # The game master prepares the map's picture and the bag's places before starting.
        images = gm.run.campaign_file("images")
        os.makedirs(images, exist_ok=True)
        shutil.copy(os.path.join(BINARY_DIR, "data", "maps", "Old Mill.png"), images)
        layout = gm.run.campaign_file("usersettings/tokens_Gamemaster")
        os.makedirs(os.path.dirname(layout), exist_ok=True)
        with open(layout, "w") as f:
            f.write(BAG_LAYOUT)
        start_hosting(self, gm, launcher)
        return gm

    def join_from_launcher(self, gm, name):
        """A new player, without the ruleset or the map's picture, joins from the join page and
        starts a character of its own at the table."""
        seat, _ = join_friday(self, gm, name)
        self.assertTrue(seat.run.wait_for(seat.run.running_ui, STARTUP), seat.run.output())
        self.assertTrue(gm.run.wait_for(lambda: "'%s' connected" % name in gm.console(), 120), gm.console())
        self.assertTrue(seat.wait_window("^Quorvik$", 120), seat.describe())
        self.assertTrue(os.path.exists(os.path.join(seat.run.data, "cache", "Friday", "campaign.dat")))
        self.assertIsNone(cached_picture(seat.run))
        click(seat.run, *DESK_IDENTITIES)
        self.see(seat, "1-characters", lambda shot: near(pixel(shot, *NEW_NAME), FIELD))
        make_character(self, seat.run, gm.run, CHARACTERS[name])
        click(seat.run, *DONE)
        self.see(seat, "1-joined", lambda shot: not near(pixel(shot, *NEW_NAME), FIELD))
        return seat

    def test_a_night_on_the_map(self):
        gm = self.host_from_launcher()
        mira = self.join_from_launcher(gm, "Mira")
        toren = self.join_from_launcher(gm, "Toren")
        self.prepare_and_share(gm, mira, toren)
        self.tokens(gm, mira, toren)
        self.draw(gm, mira, toren)
        self.point(gm, toren, mira)
        self.throw_dice(gm, mira, toren)
        self.quit_mid_stroke(gm, mira, toren)
        pia = self.late_player(gm, toren)
        self.remove_pointer(gm, toren, pia)
        for seat in (gm, toren, pia):
            self.assertNotIn("Script Error", seat.console())
        self.everybody_quits(gm, toren, pia)
        self.next_start(gm)

    def prepare_and_share(self, gm, mira, toren):
        """The game master opens the map, sets its grid, reveals the entrance, pins a shortcut and
        shares it: the players see the revealed part as the host does and nothing of the rest."""
        meadow, river = at(*MEADOW_AT), at(*RIVER_AT)
        click_until(gm.run, DESK_MAPS, lambda: True)
        self.assertTrue(click_until(gm.run, MAP_LINK, lambda: near(pixel(screenshot(gm.run), *river), RIVER, 40)))
        self.see(gm, "2-map-opened", lambda shot: near(pixel(shot, *meadow), MEADOW, 16))
        # Layers (down right), "Grid Off", then "Set Grid" in its place; a square dragged from
        # (20, 20) to (60, 60) makes the grid 40 with its lines at 20 + 40 n.
        menu_path(gm.run, at(*MENU_AT), SLOT3, SLOT4)
        menu_path(gm.run, at(*MENU_AT), SLOT3, SLOT4)
        drag(gm.run, at(*GRID_FROM), at(*GRID_TO))
        on_line = tuple(c * 192 // 256 for c in MEADOW)
        lines, between = [at(220, 330), at(260, 330)], [at(240, 330), at(288, 330)]
        self.see(gm, "2-grid", lambda shot: all(near(pixel(shot, *p), on_line, 16) for p in lines) and
                 all(near(pixel(shot, *p), MEADOW, 16) for p in between))
        # Layers, "Enable Mask": all hidden; a polygon around the entrance reveals it; Layers,
        # "Exit Mask Mode" (right).
        menu_path(gm.run, at(*MENU_AT), SLOT3, SLOT3)
        self.see(gm, "2-masked", lambda shot: not near(pixel(shot, *meadow), MEADOW, 40))
        left, top, right, bottom = REVEALED
        trace(gm.run, [at(left, top), at(right, top), at(right, bottom), at(left, bottom), at(left, top + 2)])
        self.see(gm, "2-revealed", lambda shot: near(pixel(shot, *meadow), MEADOW, 16))
        menu_path(gm.run, at(*MENU_AT), SLOT3, SLOT2)
        # Layers, "Enable Shortcuts" (down left); the map's own link from the maps list pinned on it.
        menu_path(gm.run, at(*MENU_AT), SLOT3, (-56, 56))
        drag(gm.run, MAP_LINK, at(*SHORTCUT_AT))

        # Shared: the players download the picture; the host's availability indicator shows once
        # both have it. Each player's view of the revealed part is the host's; the river stays hidden.
        # The shortcuts' indicator stands rightmost until the availability's comes right of it.
        self.assertFalse(indicator_shown(screenshot(gm.run), 1))
        click(gm.run, *MAP_SHARE)
        shared = self.see_all((mira, toren), "2-shared", lambda shot: near(pixel(shot, *meadow), MEADOW, 16))
        host_view = self.see(gm, "2-available", lambda shot: indicator_shown(shot, 1))
        compared = box_on_screen(COMPARED)
        size = (compared[2] - compared[0]) * (compared[3] - compared[1])
        for shot in shared:
            differing = differing_pixels(shot, host_view, compared)
            self.assertLess(differing, size // 100, "%d of %d pixels differ" % (differing, size))
            self.assertFalse(near(pixel(shot, *river), RIVER, 60), pixel(shot, *river))
        with open(gm.run.campaign_file("images/Old Mill.png"), "rb") as f:
            picture = f.read()
        for seat in (mira, toren):
            self.assertTrue(seat.run.wait_for(lambda: cached_picture(seat.run) == picture, 120),
                            cached_names(seat.run, gm.run))

    def give_token(self, gm, row, bag_point, colour, placed):
        """The game master opens the character of the row of the characters list, drops the
        token from the bag into its sheet's token field and drags it from there onto the map,
        beside the sheet (placed, a middle of a grid square): that token is the character's, its
        player's to move."""
        self.assertTrue(click_until(gm.run, DESK_CHARACTERS,
                                    lambda: near(pixel(screenshot(gm.run), *CHARACTER_SPACE), PAPER)))
        link = (HERO_LINK[0], HERO_LINK[1] + 28 * row)
        self.assertTrue(click_until(gm.run, link, lambda: near(pixel(screenshot(gm.run), *BARE_PAPER), PAPER)))
        click(gm.run, *CHARACTERS_CLOSE)
        self.assertTrue(click_until(gm.run, DESK_TOKENS_BUTTON,
                                    lambda: near(pixel(screenshot(gm.run), *bag_point), colour)))
        # The bag keeps what is dragged out of it: a drop that did not arrive can be made again.
        self.assertTrue(drag_until(gm.run, bag_point, TOKEN_FIELD,
                                   lambda: near(pixel(screenshot(gm.run), *TOKEN_FIELD), colour, 40)))
        self.see(gm, "3-token-field-%d" % row, lambda shot: near(pixel(shot, *TOKEN_FIELD), colour, 40))
        # Under the mask there, the token shows faint on the game master's screen only.
        ground = pixel(screenshot(gm.run), *at(*placed))
        drag(gm.run, TOKEN_FIELD, at(*placed))
        self.see(gm, "3-token-placed-%d" % row, lambda shot: not near(pixel(shot, *at(*placed)), ground, 16))
        click(gm.run, *SHEET_CLOSE)
        self.see(gm, "3-sheet-closed-%d" % row, lambda shot: not near(pixel(shot, *BARE_PAPER), PAPER))

    def tokens(self, gm, mira, toren):
        """The game master gives each player's character its token, moves both to their places
        and locks the map's tokens. Mira's drag of the hero three cells is proposed, the
        game master accepts it; Toren cannot move her hero, only propose a move of his foe."""
        # The list is sorted by name: Brannoc (Mira's), then Kestrel (Toren's).
        self.give_token(gm, 0, BAG_HERO, HERO_BLUE, HERO_PLACED)
        self.give_token(gm, 1, BAG_FOE, FOE_RED, FOE_PLACED)
        click(gm.run, *BAG_CLOSE)
        drag(gm.run, at(*HERO_PLACED), at(*HERO_DROP))
        drag(gm.run, at(*FOE_PLACED), at(*FOE_DROP))

        def both_tokens(shot):
            return near(pixel(shot, *at(*HERO_AT)), HERO_BLUE) and near(pixel(shot, *at(*FOE_AT)), FOE_RED)
        self.see_all((gm, mira, toren), "3-tokens", both_tokens)
        # The foe's menu: "Lock Tokens" straight down.
        menu_path(gm.run, at(*FOE_AT), SLOT4)
        drag(mira.run, at(*HERO_AT), at(*HERO_TO))

        def proposed(shot):
            return (near(pixel(shot, *at(*HERO_AT)), HERO_BLUE) and not near(pixel(shot, *at(*HERO_TO)), HERO_BLUE)
                    and pixels_near(shot, box_on_screen(HERO_PATH), WHITE) > 20)
        self.see_all((mira, gm, toren), "3-proposed", proposed)
        # The hero's menu on the host: "Accept Move" down and right.
        menu_path(gm.run, at(*HERO_AT), SLOT3)

        def moved(shot):
            return (near(pixel(shot, *at(*HERO_TO)), HERO_BLUE) and not near(pixel(shot, *at(*HERO_AT)), HERO_BLUE)
                    and pixels_near(shot, box_on_screen(HERO_PATH), WHITE) < 10)
        self.see_all((gm, mira, toren), "3-accepted", moved)

        # Toren drags Mira's hero back: the token does not take the drag, so his map window
        # moves instead, hero and all; he drags the window back by its frame.
        drag(toren.run, at(*HERO_TO), at(*HERO_AT))
        shift = HERO_AT[0] - HERO_TO[0]
        self.see(toren, "3-not-his", lambda shot: near(pixel(shot, at(*HERO_TO)[0] + shift, at(*HERO_TO)[1]),
                                                       HERO_BLUE))
        frame = (MAP_WINDOW[0] + 260, MAP_WINDOW[1] + 4)
        drag(toren.run, (frame[0] + shift, frame[1]), frame)
        self.see(toren, "3-window-back", moved)
        # He proposes a move of his own foe two cells up, which the game master leaves waiting:
        # once that shows on the host, a move of the hero would have too.
        drag(toren.run, at(*FOE_AT), at(*FOE_TO))

        def only_the_foe(shot):
            return (pixels_near(shot, box_on_screen(FOE_PATH), WHITE) > 20 and moved(shot)
                    and pixels_near(shot, box_on_screen(HERO_PATH), WHITE) < 10)
        self.see_all((toren, gm, mira), "3-foe-proposed", only_the_foe)

    def draw(self, gm, mira, toren):
        """Mira draws (Drawing, "Enter Drawing Mode", both straight down) under the drawing lock;
        everybody sees her ink."""
        menu_path(mira.run, at(*MENU_AT), SLOT4, SLOT4)
        drag(mira.run, at(*MIRA_STROKE[0]), at(*MIRA_STROKE[1]))
        self.see_all((mira, gm, toren), "4-ink", lambda shot: dark(pixel(shot, *at(*MIRA_INK))))

    def point(self, gm, toren, mira):
        """The game master's cone (Pointers up left, "Draw Cone" left) and Toren's arrow ("Draw
        Arrow" up) show on every screen in their owners' colours."""
        cone_box, arrow_box = box_on_screen(CONE_BOX), box_on_screen(ARROW_BOX)
        menu_path(gm.run, at(*MENU_AT), SLOT7, SLOT6)
        drag(gm.run, at(*CONE[0]), at(*CONE[1]))
        menu_path(toren.run, at(*MENU_AT), SLOT7, SLOT0)
        drag(toren.run, at(*ARROW[0]), at(*ARROW[1]))
        self.see_all((gm, toren, mira), "5-pointers", lambda shot: pixels_near(shot, cone_box, HOST_POINTER) > 60 and
                     pixels_near(shot, arrow_box, BLACK) > 60)

    def throw_dice(self, gm, mira, toren):
        """Toren targets the hero with a click; the game master throws a d6 from the tray onto the
        chat: its result comes to every chat, once."""
        ring = box_on_screen(HERO_RING)
        before = {seat: screenshot(seat.run) for seat in (toren, gm, mira)}
        click(toren.run, *at(*HERO_TO))
        for seat in (toren, gm, mira):
            self.see(seat, "6-targeted", lambda shot: differing_pixels(shot, before[seat], ring) > 40)
        chats = [area(screenshot(seat.run), CHAT_LIST) for seat in (mira, toren)]
        # Control held at the release shows the host's roll to everybody (else it is secret).
        steps = ["mousemove", "--window", "{window}", str(TRAY_D6[0]), str(TRAY_D6[1]), "sleep", "0.3",
                 "mousedown", "1", "sleep", "0.3"]
        for i in range(1, 11):
            steps += ["mousemove", "--window", "{window}", str(TRAY_D6[0] + (IN_CHAT[0] - TRAY_D6[0]) * i // 10),
                      str(TRAY_D6[1] + (IN_CHAT[1] - TRAY_D6[1]) * i // 10), "sleep", "0.05"]
        xdotool_on_window(gm.run, "windowraise", "{window}", "windowfocus", "--sync", "{window}", *steps,
                          "keydown", "ctrl", "sleep", "0.3", "mouseup", "1", "sleep", "0.3", "keyup", "ctrl")
        self.assertTrue(gm.run.wait_for(lambda: TRAY_D6_RESULT.search(chat_log(gm.run).decode("latin-1")), 180),
                        chat_log(gm.run))
        # The box comes to rest at the bottom of every chat: the same on all three screens.
        shots = [steady(seat.run, CHAT_LIST, lambda shot, chat=chat: area(shot, CHAT_LIST) != chat, 180)
                 for seat, chat in zip((mira, toren), chats)]
        shots.append(steady(gm.run, CHAT_LIST, seconds=180))
        for seat, shot in zip((mira, toren, gm), shots):
            self.assertTrue(shot, seat.name)
            shutil.copy(shot, os.path.join(self.shots, "6-dice-%s.png" % seat.name))
        for shot in shots[:2]:
            self.assertLess(differing_pixels(shot, shots[2], LAST_CHAT_ENTRY), 100)
        self.assertEqual(len(TRAY_D6_RESULT.findall(chat_log(gm.run).decode("latin-1"))), 1)

    def quit_mid_stroke(self, gm, mira, toren):
        """Mira quits in the middle of a stroke, the button still down: the drawing lock she held
        is given back, Toren can draw, and everybody sees his ink."""
        start, end = at(*UNFINISHED[0]), at(*UNFINISHED[1])
        steps = ["mousemove", "--window", "{window}", str(start[0]), str(start[1]), "sleep", "0.2", "mousedown", "1"]
        for i in range(1, 6):
            steps += ["sleep", "0.1", "mousemove", "--window", "{window}",
                      str(start[0] + (end[0] - start[0]) * i // 5), str(start[1])]
        xdotool_on_window(mira.run, "windowraise", "{window}", *steps)
        # Toren's lock indicator (his first) shows while she holds it.
        self.see(toren, "7-locked", lambda shot: indicator_shown(shot, 0))
        mira.xdo("windowclose", mira.window("^Quorvik$"))
        self.assertIsNotNone(mira.run.ended(180), mira.run.output())
        self.assertTrue(gm.run.wait_for(lambda: b"&#39;Mira&#39; disconnected" in chat_log(gm.run), 120))
        self.see(toren, "7-unlocked", lambda shot: not indicator_shown(shot, 0))
        menu_path(toren.run, at(*MENU_AT), SLOT4, SLOT4)
        drag(toren.run, at(*TOREN_STROKE[0]), at(*TOREN_STROKE[1]))
        self.see_all((toren, gm), "7-ink", lambda shot: dark(pixel(shot, *at(*TOREN_INK))))
        menu_path(toren.run, at(*MENU_AT), SLOT4, SLOT4)

    def late_player(self, gm, toren):
        """Pia joins late and gets the whole table: the map, its mask, the drawing, the tokens
        with their target and the proposed move, and every pointer; she sees what Toren sees."""
        pia = self.join_from_launcher(gm, "Pia")
        # A share goes to those at the table: the game master shares the map again for her.
        click(gm.run, *MAP_SHARE)
        ink = [at(*MIRA_INK), at(*TOREN_INK)]

        def whole(shot):
            return (near(pixel(shot, *at(*MEADOW_AT)), MEADOW, 16) and all(dark(pixel(shot, *p)) for p in ink)
                    and near(pixel(shot, *at(*HERO_TO)), HERO_BLUE) and near(pixel(shot, *at(*FOE_AT)), FOE_RED)
                    and pixels_near(shot, box_on_screen(FOE_PATH), WHITE) > 20
                    and pixels_near(shot, box_on_screen(CONE_BOX), HOST_POINTER) > 60
                    and pixels_near(shot, box_on_screen(ARROW_BOX), BLACK) > 60)
        late = self.see(pia, "8-late", whole, 300)
        self.assertFalse(near(pixel(late, *at(*RIVER_AT)), RIVER, 60))
        toren_view = self.see(toren, "8-late", whole)
        compared = box_on_screen(COMPARED)
        size = (compared[2] - compared[0]) * (compared[3] - compared[1])
        differing = differing_pixels(late, toren_view, compared)
        self.assertLess(differing, size // 100, "%d of %d pixels differ" % (differing, size))
        self.see(gm, "8-late", whole)
        return pia

    def remove_pointer(self, gm, toren, pia):
        """Toren removes his arrow (Pointers, "Remove This" to the right, over it): it goes from
        every screen; the game master's cone stays."""
        middle = at((ARROW[0][0] + ARROW[1][0]) // 2, ARROW[0][1])
        hover(toren.run, middle)
        menu_path(toren.run, middle, SLOT7, SLOT2)
        self.see_all((toren, gm, pia), "9-arrow-removed",
                     lambda shot: pixels_near(shot, box_on_screen(ARROW_BOX), BLACK) < 10 and
                     pixels_near(shot, box_on_screen(CONE_BOX), HOST_POINTER) > 60)

    def everybody_quits(self, gm, toren, pia):
        self.last_view = screenshot(gm.run)
        shutil.copy(self.last_view, os.path.join(self.shots, "10-last-gm.png"))
        self.assertEqual(pia.run.terminate(), 0, pia.run.output())
        self.assertEqual(toren.run.terminate(), 0, toren.run.output())
        HOST_FIGURES.update(process_figures(gm.run.process.pid))
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())
        HOST_FIGURES["saved_at"] = time.time()
        saved = read_text(gm.run.campaign_file("db.xml"))
        found = re.search(r'<image type="image">(.*?)</image>', saved, re.S)
        self.assertIsNotNone(found, saved)
        image = found.group(1)
        self.assertIn("<gridsize>40</gridsize>", image)
        self.assertIn("<gridoffset>20,20</gridoffset>", image)
        self.assertEqual(len(re.findall(r"<token[ >]", image)), 2, image)
        self.assertIn("<tokenlock", image)
        self.assertEqual(len(re.findall(r"<pointer[ >]", image)), 1, image)
        self.assertEqual(len(re.findall(r"<shortcut>", image)), 1, image)
        # The mask and the drawing are files of the campaign's own folders.
        folder = gm.run.campaign_file("")
        for layer in ("mask", "drawing"):
            name = re.search(r"<%s>([^<]+)</%s>" % (layer, layer), image)
            self.assertIsNotNone(name, image)
            path = os.path.join(folder, name.group(1).replace("\\", "/"))
            self.assertTrue(os.path.isfile(path), (name.group(1), sorted(gm.run.files("campaigns"))))

    def next_start(self, gm):
        """The next start shows the map as it was: the revealed part, the hidden river, the ink."""
        gm.run.launch("-hFriday", "-p%d" % gm.run.port, "-l1")
        self.assertTrue(gm.run.wait_for(gm.run.running_ui, STARTUP), gm.run.output())
        self.assertTrue(gm.wait_window("^Quorvik$", 120), gm.run.output())
        click_until(gm.run, DESK_MAPS, lambda: True)
        ink = [at(*MIRA_INK), at(*TOREN_INK)]
        self.assertTrue(click_until(gm.run, MAP_LINK, lambda: all(dark(pixel(screenshot(gm.run), *p)) for p in ink)))
        shot = self.see(gm, "11-next-start", lambda shot: near(pixel(shot, *at(*MEADOW_AT)), MEADOW, 16))
        for point in (RIVER_AT, MENU_AT, MIRA_INK, TOREN_INK, MEADOW_AT):
            self.assertTrue(near(pixel(shot, *at(*point)), pixel(self.last_view, *at(*point)), 8), point)
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())


if __name__ == "__main__":
    unittest.main()
