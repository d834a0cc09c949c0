"""The sample module's own tokens on every screen: the game master hosts "Friday" from the
launcher, loads "Starter Adventure" and gives it to the players, opens "Old Mill", masks it but
for the entrance and shares it. From the token bag it drops the module's foe into the revealed
part and the module's hero under the mask: Mira sees the foe, not the hero; "Delete Mask" shows
her the hero too. Toren joins late and sees both once the map is shared again; after a restart
of the host, Mira joins again and sees both. No player's console tells of a file transfer that
did not complete. Real programs only, each on a display of its own, driven with xdotool; every
step keeps a screenshot in QV_SCREENSHOT_DIR (or a folder of its own)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorvik_run import STARTUP, screenshot  # noqa: E402
from starter_screen import (DESK_TOKENS_BUTTON, MAP_NAME, MAP_SHARE, MEADOW, RIVER, SLOT3, click, click_until,  # noqa: E402
                            drag_until, near, open_maps_list, pixel)
import test_map_night  # noqa: E402
from test_map_night import BAG_CLOSE, LURKER_AT, LURKER_DROP, MEADOW_AT, MENU_AT, RIVER_AT  # noqa: E402
from test_map_table import BAG_AREA, FOE_AT, FOE_DROP, FOE_RED, HERO_BLUE, at, menu_path  # noqa: E402

# The module's pictures in the bag, where the game master's layout files them (20:150, 120:150).
MODULE_HERO = (BAG_AREA[0] + 44, BAG_AREA[1] + 174)
MODULE_FOE = (BAG_AREA[0] + 144, BAG_AREA[1] + 174)
TRANSFER_WARNING = "Could not complete file transfer"


def foe_shown(shot):
    return near(pixel(shot, *at(*FOE_AT)), FOE_RED)


def hero_shown(shot):
    return near(pixel(shot, *at(*LURKER_AT)), HERO_BLUE)


def both_shown(shot):
    return foe_shown(shot) and hero_shown(shot)


class ModuleTokens(test_map_night.MapNight):
    # The night's own steps, without its whole evening.
    test_a_night_on_the_map = None

    def no_transfer_warning(self, seat, step):
        lines = [line for line in seat.console().splitlines() if TRANSFER_WARNING in line]
        self.step_done(seat, step, not lines, "\n".join(lines))

    def place_from_bag(self, gm, step, bag_point, drop, place):
        """The game master drags the module's picture from the bag onto the map, until it shows."""
        ground = pixel(screenshot(gm.run), *at(*place))
        self.step_done(gm, step, drag_until(gm.run, bag_point, at(*drop),
                                            lambda: not near(pixel(screenshot(gm.run), *at(*place)), ground, 16)))
        self.see(gm, step, lambda shot: not near(pixel(shot, *at(*place)), ground, 16))

    def test_the_modules_tokens_reach_every_player(self):
        gm = self.host_from_launcher()
        mira = self.join_from_launcher(gm, "Mira")
        self.bring_old_mill(gm, mira, mira)
        self.prepare_and_share(gm, mira, mira)

        # The module's foe in view, its hero under the mask.
        self.step_done(gm, "3-bag", click_until(gm.run, DESK_TOKENS_BUTTON,
                                                lambda: near(pixel(screenshot(gm.run), *MODULE_FOE), FOE_RED)))
        self.place_from_bag(gm, "3-module-foe", MODULE_FOE, FOE_DROP, FOE_AT)
        self.place_from_bag(gm, "3-module-hero", MODULE_HERO, LURKER_DROP, LURKER_AT)
        click(gm.run, *BAG_CLOSE)
        shot = self.see(mira, "3-foe-in-view", foe_shown)
        self.step_done(mira, "3-hero-hidden", not hero_shown(shot), str(pixel(shot, *at(*LURKER_AT))))

        # "Delete Mask": the hero shows on the player's screen too.
        menu_path(gm.run, at(*MENU_AT), SLOT3, SLOT3)
        self.see_all((gm, mira), "4-unmasked",
                     lambda shot: both_shown(shot) and near(pixel(shot, *at(*RIVER_AT)), RIVER, 40))

        # A late joiner gets both once the map is shared with those at the table.
        toren = self.join_from_launcher(gm, "Toren")
        click(gm.run, *MAP_SHARE)
        self.see(toren, "5-late-joiner", both_shown, 300)
        for seat in (mira, toren):
            self.no_transfer_warning(seat, "5-no-warning")

        # The host ends and starts again; Mira joins again and the map is shared again.
        self.assertEqual(toren.run.terminate(), 0, toren.run.output())
        self.assertEqual(mira.run.terminate(), 0, mira.run.output())
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())
        gm.run.launch("-hFriday", "-p%d" % gm.run.port, "-l1")
        self.step_done(gm, "6-next-start", gm.run.wait_for(gm.run.running_ui, STARTUP))
        self.step_done(gm, "6-next-start", gm.wait_window("^Quorvik$", 120))
        self.step_done(gm, "6-maps-list", open_maps_list(gm.run))
        self.step_done(gm, "6-map-opened", click_until(
            gm.run, MAP_NAME, lambda: both_shown(screenshot(gm.run))), gm.console()[-2000:])
        self.see(gm, "6-map-opened", lambda shot: both_shown(shot) and near(pixel(shot, *at(*MEADOW_AT)), MEADOW, 16))
        open(os.path.join(mira.run.data, "console.log"), "w").close()
        self.rejoin(gm, mira, "Mira", "6", 1)
        click(gm.run, *MAP_SHARE)
        self.see(mira, "6-after-restart", both_shown, 300)
        self.no_transfer_warning(mira, "6-no-warning")
        self.assertEqual(mira.run.terminate(), 0, mira.run.output())
        self.assertEqual(gm.run.terminate(), 0, gm.run.output())


if __name__ == "__main__":
    unittest.main()
