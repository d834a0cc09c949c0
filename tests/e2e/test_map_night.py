"""A night on the map, as a group plays it: the game master hosts "Friday" on "Starter" from the
launcher, two players join from the join page and download the ruleset. The game master loads
the sample module "Starter Adventure" in the modules window and gives it to the players, opens
its map "Old Mill" from the maps list, sets its grid, reveals its entrance through the mask and
shares it; each character's token comes from its sheet and its player moves it, a token from the
bag waits under the mask, the players' moves are proposed and accepted once the tokens are
locked, a player targets, players draw under the drawing lock, everybody points, the game master
throws dice, a player who quit joins again from the launcher's recent games and gets the whole
table, "/save" keeps the evening, "Delete Mask" shows the hidden token to the players at once,
and the next start finds the map as it was left; the host refuses its players nothing. Real
programs only, each on a display of its own, driven with xdotool; every step keeps a screenshot
in QV_SCREENSHOT_DIR (or a folder of its own), and a step that fails names itself and keeps a
picture of the seat as "<step>-failed-<seat>"."""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_screen import ADDRESS, START, USER, page_shown, written  # noqa: E402
from quorvik_run import (BINARY_DIR, STARTUP, chat_log, read_text, refusals_of_honest_players,  # noqa: E402
                         screenshot, xdotool_on_window)
from starter_screen import (BARE_PAPER, CHARACTERS, CHAT_LIST, DESK_CHARACTERS, DESK_IDENTITIES,  # noqa: E402
                            DESK_TOKENS_BUTTON, FIELD, HERO_LINK, IN_CHAT, MAP_LINK, MAP_NAME, MAP_SHARE,
                            MAP_WINDOW, MEADOW, PAPER, RIVER, SHEET, SHEET_CLOSE, SLOT3, SLOT4, TRAY_D6,
                            area, click, click_until, drag, drag_until, near, open_maps_list, pixel, plays_first, say,
                            steady, ticked)
from test_characters import DONE, NEW_NAME, PLAY_FIRST  # noqa: E402
from test_game_night import (CHARACTER_SPACE, Launcher, Seat, create_friday, join_friday,  # noqa: E402
                             process_figures, start_hosting)
from test_hot_key_labels import make_character  # noqa: E402
from test_map_table import (BAG_FOE, BAG_HERO, BAG_LAYOUT, BLACK, CONE, CONE_BOX, FOE_DROP, FOE_RED,  # noqa: E402
                            GRID_FROM, GRID_TO, HERO_BLUE, HOST_POINTER, REVEALED, SLOT0, SLOT2, SLOT6, SLOT7,
                            WHITE, at, box_on_screen, differing_pixels, hover, menu_path, pixels_near, trace)
from test_map_table import COMPARED, FOE_AT, HERO_AT, HERO_DROP  # noqa: E402
from test_new_user_road import DESK_MODULES, ENTRY, MODULE_LOADED, MODULE_PLAYERS, MODULES_PAPER  # noqa: E402

# The host's figures just before it ends: peak memory (kB), processor seconds, when it saved.
HOST_FIGURES = {}

# The characters list's close button; a character sheet's token field.
CHARACTERS_CLOSE = (CHARACTERS[0] + 280 - 24 + 8, CHARACTERS[1] + 6 + 8)
TOKEN_FIELD = (SHEET[0] + 322 + 14, SHEET[1] + 32 + 14)
# Where the game master places each character's token from its sheet, on the part of the map the
# sheet and the token bag leave free (the middles of their grid squares, under the mask).
HERO_PLACED, FOE_PLACED = (440, 240), (440, 320)
# Where the game master puts the hero in the revealed part, for its player to walk it to HERO_AT.
HERO_START = (120, 360)
# A foe from the bag waits under the mask (dropped off the middle of its square, where it snaps).
LURKER_DROP, LURKER_AT = (353, 313), (360, 320)
# The sample module, which the run command installs into the data folder; the bag's places of
# its two tokens, below the ruleset's hero and foe (a picture without a place may land on them).
MODULE_ARCHIVE = os.path.join(BINARY_DIR, "data", "modules", "StarterAdventure.mod")
MODULE_BAG_LAYOUT = "tokens/hero.png@Starter Adventure::20:150\ntokens/foe.png@Starter Adventure::120:150\n"
# The modules window (380 wide at 620,400): its close button.
MODULES_CLOSE = (620 + 380 - 24 + 8, 400 + 6 + 8)
# The launcher's join page: the first of its recent games.
RECENT_GAME = (520, 205)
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
# Toren's second arrow, between his ink and the cone, which he keeps: the box around it.
MARK = ((130, 262), (50, 262))
MARK_BOX = (40, 250, 138, 275)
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


def dark(colour):
    return all(c < 60 for c in colour)


def cone_and_mark(shot):
    """Whether the game master's cone and Toren's arrow that he keeps show."""
    return (pixels_near(shot, box_on_screen(CONE_BOX), HOST_POINTER) > 60 and
            pixels_near(shot, box_on_screen(MARK_BOX), BLACK) > 40)


def arrow_shown(shot):
    """Whether Toren's arrow that he removes later shows."""
    return pixels_near(shot, box_on_screen(ARROW_BOX), BLACK) > 60


# The character each player starts at the table.
CHARACTERS = {"Mira": "Brannoc", "Toren": "Kestrel"}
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

    def step_done(self, seat, step, done, detail=""):
        """Fails the step, keeping a picture of the seat as "<step>-failed", unless done."""
        if done:
            return done
        try:
            seat.shot(step + "-failed")
        except AssertionError as problem:
            detail += "\n(no picture: %s)" % problem
        self.fail("%s: %s %s" % (step, seat.describe(), detail))

    def host_from_launcher(self):
        gm = Seat(self, self.shots, "gm")
        # The module where the run command installs it, in the data folder.
        modules = os.path.join(gm.run.data, "modules")
        os.makedirs(modules)
        shutil.copy(MODULE_ARCHIVE, modules)
        launcher = create_friday(gm)
        gm.run.campaign = "Friday"
        # The game master prepares the bag's places before starting.
        layout = gm.run.campaign_file("usersettings/tokens_Gamemaster")
        os.makedirs(os.path.dirname(layout), exist_ok=True)
        with open(layout, "w") as f:
            f.write(BAG_LAYOUT + MODULE_BAG_LAYOUT)
        start_hosting(self, gm, launcher)
        return gm

    def join_from_launcher(self, gm, name):
        """A new player, without the ruleset or the module, joins from the join page and starts a
        character of its own at the table."""
        seat, _ = join_friday(self, gm, name)
        self.assertTrue(seat.run.wait_for(seat.run.running_ui, STARTUP), seat.run.output())
        self.assertTrue(gm.run.wait_for(lambda: "'%s' connected" % name in gm.console(), 120), gm.console())
        self.assertTrue(seat.wait_window("^Quorvik$", 120), seat.describe())
        self.assertTrue(os.path.exists(os.path.join(seat.run.data, "cache", "Friday", "campaign.dat")))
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
        self.bring_old_mill(gm, mira, toren)
        self.prepare_and_share(gm, mira, toren)
        self.tokens(gm, mira, toren)
        self.draw(gm, mira, toren)
        self.point(gm, toren, mira)
        self.throw_dice(gm, mira, toren)
        self.quit_mid_stroke(gm, mira, toren)
        self.join_again(gm, mira, toren)
        self.remove_pointer(gm, toren, mira)
        self.save(gm)
        self.delete_mask(gm, mira, toren)
        for seat in (gm, toren, mira):
            self.assertNotIn("Script Error", seat.console())
        self.everybody_quits(gm, toren, mira)
        self.next_start(gm)

    def bring_old_mill(self, gm, mira, toren):
        """The game master opens the modules window (the desk's ninth button), ticks "Loaded" and
        "Players" of "Starter Adventure" and closes it: its map "Old Mill" is in the maps list."""
        self.step_done(gm, "2-modules-window", click_until(
            gm.run, DESK_MODULES, lambda: near(pixel(screenshot(gm.run), *MODULES_PAPER), PAPER)))
        # A tick turns the module's state over: clicked again only when the first click did not
        # show within the bound (it was lost).
        for step, tick in (("2-module-loaded", MODULE_LOADED), ("2-module-given", MODULE_PLAYERS)):
            self.step_done(gm, step, click_until(gm.run, tick,
                                                 lambda tick=tick: ticked(screenshot(gm.run), tick)))
            self.see(gm, step, lambda shot, tick=tick: ticked(shot, tick))
        self.step_done(gm, "2-modules-closed", click_until(
            gm.run, MODULES_CLOSE, lambda: not near(pixel(screenshot(gm.run), *MODULES_PAPER), PAPER)))

    def prepare_and_share(self, gm, mira, toren):
        """The game master opens the map from its name in the maps list, sets its grid, reveals
        the entrance, pins a shortcut and shares it: the players see the revealed part as the
        host does and nothing of the rest."""
        meadow, river = at(*MEADOW_AT), at(*RIVER_AT)
        self.step_done(gm, "2-maps-list", open_maps_list(gm.run))
        self.step_done(gm, "2-map-opened", click_until(
            gm.run, MAP_NAME, lambda: near(pixel(screenshot(gm.run), *river), RIVER, 40)), gm.console())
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

        # Shared: the players have the picture from the module they were given; the host's
        # availability indicator shows, right of the shortcuts', once both report it. Each
        # player's view of the revealed part is the host's; the river stays hidden.
        click(gm.run, *MAP_SHARE)
        shared = self.see_all((mira, toren), "2-shared", lambda shot: near(pixel(shot, *meadow), MEADOW, 16))
        host_view = self.see(gm, "2-available", lambda shot: indicator_shown(shot, 1))
        compared = box_on_screen(COMPARED)
        size = (compared[2] - compared[0]) * (compared[3] - compared[1])
        for seat, shot in zip((mira, toren), shared):
            differing = differing_pixels(shot, host_view, compared)
            self.step_done(seat, "2-shared-as-the-host", differing < size // 100,
                           "%d of %d pixels differ" % (differing, size))
            self.step_done(seat, "2-river-hidden", not near(pixel(shot, *river), RIVER, 60), str(pixel(shot, *river)))

    def give_token(self, gm, row, bag_point, colour, placed):
        """The game master opens the character of the row of the characters list, drops the
        token from the bag into its sheet's token field and drags it from there onto the map,
        beside the sheet (placed, a middle of a grid square): that token is the character's, its
        player's to move."""
        step = "3-token-field-%d" % row
        self.step_done(gm, step, click_until(gm.run, DESK_CHARACTERS,
                                             lambda: near(pixel(screenshot(gm.run), *CHARACTER_SPACE), PAPER)))
        link = (HERO_LINK[0], HERO_LINK[1] + 28 * row)
        self.step_done(gm, step, click_until(gm.run, link, lambda: near(pixel(screenshot(gm.run), *BARE_PAPER), PAPER)))
        click(gm.run, *CHARACTERS_CLOSE)
        self.step_done(gm, step, click_until(gm.run, DESK_TOKENS_BUTTON,
                                             lambda: near(pixel(screenshot(gm.run), *bag_point), colour)))
        # The bag keeps what is dragged out of it: a drop that did not arrive can be made again.
        self.step_done(gm, step, drag_until(gm.run, bag_point, TOKEN_FIELD,
                                            lambda: near(pixel(screenshot(gm.run), *TOKEN_FIELD), colour, 40)))
        self.see(gm, step, lambda shot: near(pixel(shot, *TOKEN_FIELD), colour, 40))
        # Under the mask there, the token shows faint on the game master's screen only.
        ground = pixel(screenshot(gm.run), *at(*placed))
        drag(gm.run, TOKEN_FIELD, at(*placed))
        self.see(gm, "3-token-placed-%d" % row, lambda shot: not near(pixel(shot, *at(*placed)), ground, 16))
        click(gm.run, *SHEET_CLOSE)
        self.see(gm, "3-sheet-closed-%d" % row, lambda shot: not near(pixel(shot, *BARE_PAPER), PAPER))

    def tokens(self, gm, mira, toren):
        """The game master gives each player's character its token, puts Mira's hero and Toren's
        foe into the revealed part and a foe from the bag under the mask, which no player sees.
        Mira walks her hero to its place herself. Once the game master locks the map's tokens,
        Mira's drag of the hero three cells is proposed and the game master accepts it; Toren
        cannot move her hero, only propose a move of his foe."""
        # The list is sorted by name: Brannoc (Mira's), then Kestrel (Toren's).
        self.give_token(gm, 0, BAG_HERO, HERO_BLUE, HERO_PLACED)
        self.give_token(gm, 1, BAG_FOE, FOE_RED, FOE_PLACED)
        # The bag is open yet: a foe of nobody's from it, dropped under the mask.
        ground = pixel(screenshot(gm.run), *at(*LURKER_AT))
        self.step_done(gm, "3-lurker", drag_until(gm.run, BAG_FOE, at(*LURKER_DROP),
                                                  lambda: not near(pixel(screenshot(gm.run), *at(*LURKER_AT)),
                                                                   ground, 16)))
        click(gm.run, *BAG_CLOSE)
        drag(gm.run, at(*HERO_PLACED), at(*HERO_START))

        def hero_at(place):
            return lambda shot: near(pixel(shot, *at(*place)), HERO_BLUE)
        self.see_all((gm, mira, toren), "3-hero", hero_at(HERO_START))
        # Mira's own character's token takes her drag: it walks, and stays, on every screen.
        drag(mira.run, at(*HERO_START), at(*HERO_DROP))

        def walked(shot):
            return hero_at(HERO_AT)(shot) and not near(pixel(shot, *at(*HERO_START)), HERO_BLUE)
        for seat in (mira, gm, toren):
            shot = self.see(seat, "3-walked", walked)
            if seat is not gm:
                self.step_done(seat, "3-lurker-hidden", not near(pixel(shot, *at(*LURKER_AT)), FOE_RED, 40),
                               str(pixel(shot, *at(*LURKER_AT))))
        # The hero's menu: "Lock Tokens" straight down. Then the game master brings Toren's foe
        # into the revealed part: the host tells of the lock first, so a player who shows the foe
        # knows that the tokens are locked before it drags.
        menu_path(gm.run, at(*HERO_AT), SLOT4)
        drag(gm.run, at(*FOE_PLACED), at(*FOE_DROP))

        def hero_and_foe(shot):
            return hero_at(HERO_AT)(shot) and near(pixel(shot, *at(*FOE_AT)), FOE_RED)
        self.see_all((gm, mira, toren), "3-tokens", hero_and_foe)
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
        """The game master's cone (Pointers up left, "Draw Cone" left) and Toren's two arrows
        ("Draw Arrow" up) show on every screen in their owners' colours."""
        menu_path(gm.run, at(*MENU_AT), SLOT7, SLOT6)
        drag(gm.run, at(*CONE[0]), at(*CONE[1]))
        for arrow in (ARROW, MARK):
            menu_path(toren.run, at(*MENU_AT), SLOT7, SLOT0)
            drag(toren.run, at(*arrow[0]), at(*arrow[1]))
        self.see_all((gm, toren, mira), "5-pointers", lambda shot: cone_and_mark(shot) and arrow_shown(shot))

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
        self.step_done(gm, "6-dice", gm.run.wait_for(
            lambda: TRAY_D6_RESULT.search(chat_log(gm.run).decode("latin-1")), 180), chat_log(gm.run)[-600:])
        # The box comes to rest at the bottom of every chat: the same on all three screens.
        shots = [steady(seat.run, CHAT_LIST, lambda shot, chat=chat: area(shot, CHAT_LIST) != chat, 180)
                 for seat, chat in zip((mira, toren), chats)]
        shots.append(steady(gm.run, CHAT_LIST, seconds=180))
        for seat, shot in zip((mira, toren, gm), shots):
            self.step_done(seat, "6-dice", shot)
            shutil.copy(shot, os.path.join(self.shots, "6-dice-%s.png" % seat.name))
        for shot in shots[:2]:
            self.assertLess(differing_pixels(shot, shots[2], LAST_CHAT_ENTRY), 100)
        self.assertEqual(len(TRAY_D6_RESULT.findall(chat_log(gm.run).decode("latin-1"))), 1)

    def quit_mid_stroke(self, gm, mira, toren):
        """Mira quits in the middle of a stroke, the button still down (a player's program asks
        for the drawing lock once the stroke is drawn: she holds none, and Toren's lock indicator
        shows none): Toren can draw, and everybody sees his ink."""
        start, end = at(*UNFINISHED[0]), at(*UNFINISHED[1])
        steps = ["mousemove", "--window", "{window}", str(start[0]), str(start[1]), "sleep", "0.2", "mousedown", "1"]
        for i in range(1, 6):
            steps += ["sleep", "0.1", "mousemove", "--window", "{window}",
                      str(start[0] + (end[0] - start[0]) * i // 5), str(start[1])]
        xdotool_on_window(mira.run, "windowraise", "{window}", *steps)
        self.see(toren, "7-drawing", lambda shot: not indicator_shown(shot, 0))
        mira.xdo("windowclose", mira.window("^Quorvik$"))
        self.assertIsNotNone(mira.run.ended(180), "7-quit: " + mira.run.output())
        self.step_done(gm, "7-quit", gm.run.wait_for(lambda: b"&#39;Mira&#39; disconnected" in chat_log(gm.run), 120))
        self.see(toren, "7-unlocked", lambda shot: not indicator_shown(shot, 0))
        menu_path(toren.run, at(*MENU_AT), SLOT4, SLOT4)
        drag(toren.run, at(*TOREN_STROKE[0]), at(*TOREN_STROKE[1]))
        self.see_all((toren, gm), "7-ink", lambda shot: dark(pixel(shot, *at(*TOREN_INK))))
        menu_path(toren.run, at(*MENU_AT), SLOT4, SLOT4)

    def join_again(self, gm, mira, toren):
        """Mira starts her program again and joins from the launcher's recent games; she takes
        her character back in its window, the game master shares the map again (a share goes to
        those at the table), and she gets the whole table: the map, its mask, the drawing, the
        tokens with the proposed move, and every pointer; she sees what Toren sees, and nothing of
        the foe under the mask."""
        self.rejoin(gm, mira, "Mira", "8", 2)
        click(gm.run, *MAP_SHARE)
        ink = [at(*MIRA_INK), at(*TOREN_INK)]

        def whole(shot):
            return (near(pixel(shot, *at(*MEADOW_AT)), MEADOW, 16) and all(dark(pixel(shot, *p)) for p in ink)
                    and near(pixel(shot, *at(*HERO_TO)), HERO_BLUE) and near(pixel(shot, *at(*FOE_AT)), FOE_RED)
                    and pixels_near(shot, box_on_screen(FOE_PATH), WHITE) > 20
                    and cone_and_mark(shot) and arrow_shown(shot))
        again = self.see(mira, "8-whole-table", whole, 300)
        self.step_done(mira, "8-river-hidden", not near(pixel(again, *at(*RIVER_AT)), RIVER, 60))
        self.step_done(mira, "8-lurker-hidden", not near(pixel(again, *at(*LURKER_AT)), FOE_RED, 40))
        toren_view = self.see(toren, "8-whole-table", whole)
        compared = box_on_screen(COMPARED)
        size = (compared[2] - compared[0]) * (compared[3] - compared[1])
        differing = differing_pixels(again, toren_view, compared)
        self.step_done(mira, "8-as-toren-sees-it", differing < size // 100, "%d of %d pixels differ" % (differing, size))
        self.see(gm, "8-whole-table", whole)

    def rejoin(self, gm, seat, name, step, connections):
        """The player starts its program again and joins from the launcher's recent games, and
        takes its character back in its window; the host has then seen it connect that often."""
        seat.run.launch("-p%d" % gm.run.port, "-l1")
        seat.run.joins_from_launcher_as(name)
        launcher = Launcher(seat)
        launcher.tab("join")
        seat.shot(step + "-join-page", Launcher.TITLE)

        # The recent game fills in the name and the address; Start joins, once the page shows them
        # (a launcher that has gone joined already).
        def filled(rows):
            return page_shown(rows) == "join" and written(rows, USER) and written(rows, ADDRESS)
        launcher.click(*RECENT_GAME, lambda rows: page_shown(rows) == "join")
        if launcher.wait(filled) is not None:
            launcher.press(*START, gone_ok=True)
        self.step_done(seat, step + "-joined-again", seat.run.wait_for(seat.run.running_ui, STARTUP))
        self.step_done(gm, step + "-joined-again",
                       gm.run.wait_for(lambda: gm.console().count("'%s' connected" % name) >= connections, 120),
                       gm.console()[-2000:])
        # Its character is offered in its window; it plays it (its row shows the tick) and is done.
        self.see(seat, step + "-characters", lambda shot: near(pixel(shot, *NEW_NAME), FIELD))
        self.step_done(seat, step + "-playing", click_until(seat.run, PLAY_FIRST, lambda: plays_first(seat.run)))
        self.step_done(seat, step + "-characters-done", click_until(
            seat.run, DONE, lambda: not near(pixel(screenshot(seat.run), *NEW_NAME), FIELD)))

    def remove_pointer(self, gm, toren, mira):
        """Toren removes his first arrow (Pointers, "Remove This" to the right, over it): it goes
        from every screen; the game master's cone and Toren's other arrow stay."""
        middle = at((ARROW[0][0] + ARROW[1][0]) // 2, ARROW[0][1])
        hover(toren.run, middle)
        menu_path(toren.run, middle, SLOT7, SLOT2)
        self.see_all((toren, gm, mira), "9-arrow-removed",
                     lambda shot: pixels_near(shot, box_on_screen(ARROW_BOX), BLACK) < 10 and cone_and_mark(shot))

    def kept_map(self, gm, step):
        """What the host keeps of Old Mill in the campaign's modulemaps.xml: the map's element."""
        kept = read_text(gm.run.campaign_file("modulemaps.xml"))
        found = re.search(r'<module name="Starter Adventure">.*?<map path="image\.oldmill\.image">(.*?)</map>',
                          kept, re.S)
        self.assertIsNotNone(found, "%s: %s" % (step, kept))
        image = found.group(1)
        for text in ("<gridsize>40</gridsize>", "<gridoffset>20,20</gridoffset>", "<tokenlock"):
            self.assertIn(text, image, step)
        self.assertEqual(len(re.findall(r"<token[ >]", image)), 3, "%s: %s" % (step, image))
        self.assertEqual(len(re.findall(r"<pointer[ >]", image)), 2, "%s: %s" % (step, image))
        self.assertEqual(len(re.findall(r"<shortcut>", image)), 1, "%s: %s" % (step, image))
        # The drawing (and the mask while there is one) are files of the campaign's own folders.
        folder = gm.run.campaign_file("")
        for layer in ("mask", "drawing"):
            name = re.search(r"<%s>([^<]+)</%s>" % (layer, layer), image)
            if name:
                path = os.path.join(folder, name.group(1).replace("\\", "/"))
                self.assertTrue(os.path.isfile(path), (step, name.group(1), sorted(gm.run.files("campaigns"))))
        self.assertIn("<drawing>", image, step)
        # db.xml, the campaign's own, holds nothing of the module.
        self.assertNotIn("oldmill", read_text(gm.run.campaign_file("db.xml")), step)
        return image

    def save(self, gm):
        """"/save" in the game master's chat keeps the evening on Old Mill: its grid, the three
        tokens and their lock, the cone and Toren's arrow, the shortcut, the mask and the
        drawing."""
        said = chat_log(gm.run).count(b"Campaign saved.")
        click(gm.run, *ENTRY)
        say(gm.run, "/save")
        self.step_done(gm, "10-saved", gm.run.wait_for(lambda: chat_log(gm.run).count(b"Campaign saved.") > said, 120),
                       chat_log(gm.run)[-600:])
        self.assertIn("<mask>", self.kept_map(gm, "10-saved"))

    def delete_mask(self, gm, mira, toren):
        """The game master deletes the mask (Layers, "Delete Mask" where "Enable Mask" was): the
        players see the whole map at once, the foe it hid included."""
        menu_path(gm.run, at(*MENU_AT), SLOT3, SLOT3)

        def unmasked(shot):
            return (near(pixel(shot, *at(*RIVER_AT)), RIVER, 40) and
                    near(pixel(shot, *at(*LURKER_AT)), FOE_RED))
        self.see_all((gm, toren, mira), "11-unmasked", unmasked)

    def everybody_quits(self, gm, toren, mira):
        self.last_view = screenshot(gm.run)
        shutil.copy(self.last_view, os.path.join(self.shots, "12-last-gm.png"))
        self.assertEqual(mira.run.terminate(), 0, mira.run.output())
        self.assertEqual(toren.run.terminate(), 0, toren.run.output())
        HOST_FIGURES.update(process_figures(gm.run.process.pid))
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())
        HOST_FIGURES["saved_at"] = time.time()
        self.assertNotIn("<mask>", self.kept_map(gm, "12-quit"))
        # The host refused its players nothing all evening.
        self.assertEqual(gm.run.refused + refusals_of_honest_players(gm.run.port, gm.console()), [])

    def next_start(self, gm):
        """The next start puts the evening back on Old Mill: the tokens, the cone and Toren's
        arrow, the ink, the grid, as the game master last saw them."""
        gm.run.launch("-hFriday", "-p%d" % gm.run.port, "-l1")
        self.step_done(gm, "13-next-start", gm.run.wait_for(gm.run.running_ui, STARTUP))
        self.step_done(gm, "13-next-start", gm.wait_window("^Quorvik$", 120))
        self.step_done(gm, "13-maps-list", open_maps_list(gm.run))
        ink = [at(*MIRA_INK), at(*TOREN_INK)]
        self.step_done(gm, "13-next-start", click_until(
            gm.run, MAP_NAME, lambda: all(dark(pixel(screenshot(gm.run), *p)) for p in ink)), gm.console()[-2000:])

        def evening(shot):
            return (near(pixel(shot, *at(*MEADOW_AT)), MEADOW, 16) and
                    near(pixel(shot, *at(*HERO_TO)), HERO_BLUE) and near(pixel(shot, *at(*FOE_AT)), FOE_RED) and
                    near(pixel(shot, *at(*LURKER_AT)), FOE_RED) and cone_and_mark(shot))
        shot = self.see(gm, "13-next-start", evening)
        # Besides: a point of a grid line and one between two, above the ink.
        for point in (RIVER_AT, MENU_AT, MIRA_INK, TOREN_INK, MEADOW_AT, HERO_TO, FOE_AT, LURKER_AT, (100, 150),
                      (120, 150), (90, MARK[0][1])):
            self.step_done(gm, "13-as-it-was", near(pixel(shot, *at(*point)), pixel(self.last_view, *at(*point)), 8),
                           str(point))
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())


if __name__ == "__main__":
    unittest.main()
