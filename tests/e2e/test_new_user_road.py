"""A new user's road through the launcher, driven with xdotool: the first Quorvik (no switch)
creates a campaign on "Starter" with an extension and hosts it with a password, then hosts it
again with the extension kept; a second joins it by "host:port", types a wrong password, waits
longer than the login's limit in the password dialog and still joins, then opens the campaign
it downloaded in local mode; a third opens local mode on "Starter". In between, an evening on
the campaign made in the launcher: the game master loads the sample module in the modules
window and opens its map, which shows on the player's screen when shared; it whispers to one
player while a third user hears nothing of it and is whispered back; the player starts a
character, edits its sheet, puts a number of it on a hot key and speaks as it, quits, joins
again and takes the character back in one click, its hot key with it; the third is given a
character, takes it and loses it to the game master's deletion. Screenshots of each page go
to QV_SCREENSHOT_DIR when it is set."""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_screen import (ADDRESS, ASKED_PASSWORD, CAMPAIGN_PASSWORD, HEIGHT, NEW_CAMPAIGN,  # noqa: E402
                             PASSWORD_OK, START, USER, WIDTH, LauncherScreen, asks_password, page_shown, rgb)
from launcher_screen import TITLE as LAUNCHER_TITLE  # noqa: E402
from quorvik_run import (BINARY_DIR, STARTUP, QuorvikRun, chat_log, console, honest_player,  # noqa: E402
                         own_display, read_text, screenshot, screenshot_when, xdotool_on_window)
from starter_screen import (BARE_PAPER, CHARACTER_LIST_SPACE, CHAT_LIST, DESK_CHARACTERS,  # noqa: E402
                            DESK_IDENTITIES, DESK_PAPER, DESK_NOTES_BUTTON, DESK_SHEET_BUTTON, FIELD,
                            FIRST_CHARACTER_ROW, HERO_LINK, MAP_LINK, MAP_SHARE, MAP_WINDOW, MIGHT_FIELD, NAME_FIELD,
                            NOTES_PAGE, NOTES_SHARE, PAPER, RIVER, SHEET_PLAYER_FIELD, SLOT4, area,
                            click, click_until, drag, fling, menu_choice, near, on_map, open_maps_list, pixel,
                            plays_first, right_click, say, ticked, type_text)
from xgrab import write_png  # noqa: E402

SHOTS = os.environ.get("QV_SCREENSHOT_DIR")
LOGIN_WAIT_MS = 15000


def windows(name="."):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True,
                         timeout=60)
    return out.stdout.split()


def window(run, name):
    # The windows made since the user started (the program's windows carry no process id here).
    ids = [w for w in windows(name) if w not in run.known]
    return ids[0] if ids else None


def launch(run, *args):
    run.known = set(windows())
    run.launch(*args)


class Launcher(LauncherScreen):
    """The user's launcher, once it shows (the earlier users' main windows may lie over it)."""

    def __init__(self, run):
        super().__init__(lambda: window(run, LAUNCHER_TITLE), None, STARTUP)
        self.run = run

    def shot(self, name):
        rows = self.wait(lambda rows: True)
        assert rows, "no launcher to photograph for " + name
        if SHOTS:
            write_png(os.path.join(SHOTS, name + ".png"), WIDTH, HEIGHT, rows)
        return rows


def wrong_password_notice(rows):
    # The dialog's notice is written in amber below the edit.
    for y in range(250, 264):
        for x in range(216, 484):
            r, g, b = rgb(rows, x, y)
            if r > 220 and 170 < g < 230 and b < 150:
                return True
    return False


def loaded_extensions(run, campaign):
    path = os.path.join(run.data, "campaigns", campaign, "extensionstate.xml")
    return read_text(path) if os.path.exists(path) else ""


def position(window_id):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window_id], capture_output=True, text=True,
                         timeout=60)
    values = dict(line.split("=", 1) for line in out.stdout.split())
    return values.get("X"), values.get("Y")


def moved_aside(run):
    """Moves the program's main window out of the next user's way (no window manager stacks
    them here); True once it lies there."""
    main = window(run, "^Quorvik$")
    if not main:
        return False
    subprocess.run(["xdotool", "windowmove", main, "1200", "900"], capture_output=True, timeout=60)
    return position(main) == ("1200", "900")


def main_window(run):
    return run.wait_for(lambda: window(run, "^Quorvik$"), STARTUP) and run.wait_for(lambda: moved_aside(run), STARTUP)


def host_page(launcher, run, *, create):
    """The host page with the campaign "Road" (made on "Starter" with the extension "Lanterns"
    when create is set) chosen, and its password typed."""
    launcher.tab("host")
    if create:
        launcher.fill(USER, "Gamemaster")
        launcher.fill(NEW_CAMPAIGN, "Road")
        launcher.click(420, 255)  # "Starter", the only ruleset
        launcher.click(440, 335)  # Create
        made = os.path.join(run.data, "campaigns", "Road", "campaign.xml")
        assert run.wait_for(lambda: os.path.exists(made), 120), "no campaign made:\n" + run.output()
        launcher.toggle(30, 380)  # the box of "Lanterns", the only extension
    launcher.toggle(370, 373)  # Use password
    launcher.fill(CAMPAIGN_PASSWORD, "secret")


def install_extension(run):
    folder = os.path.join(run.data, "extensions", "Lanterns")
    os.makedirs(folder)
    with open(os.path.join(folder, "extension.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="iso-8859-1"?>\n<root version="2.2">\n<properties>'
                "<name>Lanterns</name><version>1.3</version><author>Road tester</author>"
                "<description>Light for the road</description><ruleset><name>Starter</name></ruleset>"
                "</properties>\n<base />\n</root>\n")


# The evening's places on the "Starter" desktop (1024 x 768): the desk's modules button, the
# modules window's first row's ticks (the window at 620,400, its list 16,48 inside), the chat's
# entry line, the characters window (at 600,60) and the hot key bar's F1.
DESK_MODULES = (12 + 400 + 16, 12 + 16 + 16)
MODULE_LOADED = (620 + 16 + 244 + 12, 400 + 48 + 8 + 12)
MODULE_PLAYERS = (620 + 16 + 304 + 12, 400 + 48 + 8 + 12)
MODULES_PAPER = (620 + 200, 400 + 200)
ENTRY = (160, 705)
NEW_CHARACTER_NAME = (600 + 16 + 88, 60 + 276 + 11)
NEW_CHARACTER = (600 + 200 + 20, 60 + 272 + 15)
CHARACTERS_DONE = (600 + 256 + 22, 60 + 272 + 15)
PLAY_FIRST = (600 + 244 + 28, 60 + 46 + 14)
PLAY_FIRST_EDGE = (600 + 244 + 3, 60 + 46 + 14)
F1 = (42, 748)
# What each user's chat hears, in its console: the whispers that reach it and the others' lines.
HEARD = """
					function onReceiveMessage(messagedata)
						print("heard: " .. tostring(messagedata.text));
					end

					function onInit()"""


def install_module_and_ear(run):
    """The sample module where ./scripts/run puts it, and a chat that says what it hears (the
    players download it with the ruleset)."""
    modules = os.path.join(run.data, "modules")
    os.makedirs(modules, exist_ok=True)
    shutil.copy(os.path.join(BINARY_DIR, "data", "modules", "StarterAdventure.mod"), modules)
    chat = os.path.join(run.data, "rulesets", "Starter", "windows", "chat.xml")
    text = read_text(chat)
    with open(chat, "w", encoding="latin-1") as f:
        f.write(text.replace("function onInit()", HEARD.strip("\n").lstrip(), 1))


def front(run):
    """The program's main window at the top left, over the others (no window manager here)."""
    xdotool_on_window(run, "windowmove", "{window}", "0", "0", "windowraise", "{window}")


def aside(run):
    """The program's main window out of the way of the next launcher."""
    xdotool_on_window(run, "windowmove", "{window}", "1200", "900")


def shot_of(run, name):
    path = screenshot(run)
    if SHOTS:
        shutil.copy(path, os.path.join(SHOTS, name + ".png"))
    return path


def heard(run, text):
    return "heard: " + text in console(run)


def hot_keys(run, character):
    path = os.path.join(run.data, "usersettings", "hotkeys_%s.xml" % character)
    return read_text(path) if os.path.exists(path) else ""


def join_from_launcher(run, name, port):
    """Joins the host from the launcher's join page (the user name typed unless the launcher
    remembers it), with the host's password."""
    launch(run)
    launcher = Launcher(run)
    launcher.tab("join")
    if name:
        honest_player(port, name)
        launcher.fill(USER, name)
    launcher.fill(ADDRESS, "127.0.0.1:%d" % port)
    launcher.key("Return")
    assert launcher.wait(asks_password), "no password dialog:\n" + run.output()
    launcher.fill(ASKED_PASSWORD, "secret")
    launcher.click(*PASSWORD_OK, asks_password)
    assert main_window(run), "the player did not join:\n" + run.output()


def evening(host, mira, runs):
    """The game master loads the module and opens its map, shared to Mira; whispers go between
    it and Mira while Toren hears nothing of them; Toren is given a character and loses it; Mira
    starts a character, plays it, quits and takes it back in one click with its hot key."""
    front(host)
    assert click_until(host, DESK_MODULES, lambda: near(pixel(screenshot(host), *MODULES_PAPER), PAPER)), \
        "no modules window"
    # A tick turns the module's state over: clicked again only when the first click did not show.
    for tick in (MODULE_LOADED, MODULE_PLAYERS):
        assert click_until(host, tick, lambda tick=tick: ticked(screenshot(host), tick)), "no tick at %s" % (tick,)
    shot_of(host, "10-modules")
    # The map the module carries is in the maps list.
    assert open_maps_list(host), "no maps list"
    river = on_map(470, 380)
    assert click_until(host, MAP_LINK, lambda: near(pixel(screenshot(host), *river), RIVER, 40)), \
        "the module's map did not open:\n" + console(host)
    shot_of(host, "11-module-map")
    # Shared, the module's map shows on Mira's screen too: her program fetches its picture from
    # the module at the host. She closes it again.
    click(host, *MAP_SHARE)
    front(mira)
    assert screenshot_when(mira, lambda shot: near(pixel(shot, *river), RIVER, 40)), \
        "the shared module map did not show on the player's screen:\n" + console(mira)
    shot_of(mira, "11-module-map-shared")
    map_close = (MAP_WINDOW[2] - 24 + 8, MAP_WINDOW[1] + 6 + 8)
    assert click_until(mira, map_close, lambda: not near(pixel(screenshot(mira), *river), RIVER, 40)), \
        "the player's map did not close"
    front(host)

    aside(host)
    toren = QuorvikRun(BINARY_DIR)
    runs.append(toren)
    join_from_launcher(toren, "Toren", host.port)
    assert host.wait_for(lambda: "'Toren' connected" in console(host), 120), console(host)

    # A whisper reaches Mira alone; Toren hears the line said after it, not the whisper.
    front(host)
    click(host, *ENTRY)
    say(host, "/whisper Mira Meet me by the mill")
    say(host, "All gather at the mill")
    assert toren.wait_for(lambda: heard(toren, "All gather at the mill"), 120), console(toren)
    assert mira.wait_for(lambda: heard(mira, "Meet me by the mill"), 120), console(mira)
    assert not heard(toren, "Meet me by the mill"), console(toren)
    # Mira whispers back to the game master alone.
    front(mira)
    click(mira, *ENTRY)
    say(mira, "/whisper The lantern is lit")
    say(mira, "On my way")
    assert toren.wait_for(lambda: heard(toren, "On my way"), 120), console(toren)
    assert b"Mira whispers: The lantern is lit" in chat_log_of(host), chat_log_of(host)[-600:]
    assert not heard(toren, "The lantern is lit"), console(toren)
    shot_of(mira, "12-whispers")
    toren_gets_a_character(host, toren)

    # Mira starts a character from the desk's fifth button and plays it: its sheet is hers to
    # edit, a number of it goes onto F1, and she speaks as it.
    click(mira, *DESK_IDENTITIES)
    assert screenshot_when(mira, lambda shot: near(pixel(shot, *NEW_CHARACTER_NAME), FIELD)), "no characters window"
    click(mira, *NEW_CHARACTER_NAME)
    type_text(mira, "Mira Vale")
    click(mira, *NEW_CHARACTER)
    assert mira.wait_for(lambda: plays_first(mira), 120), "the new character is not played:\n" + console(mira)
    click(mira, *CHARACTERS_DONE)
    assert click_until(mira, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(mira), *BARE_PAPER), PAPER)), \
        "no sheet"
    click(mira, *MIGHT_FIELD)
    type_text(mira, "4")
    click(mira, *BARE_PAPER)
    fling(mira, MIGHT_FIELD, F1)
    assert mira.wait_for(lambda: "<number>4</number>" in hot_keys(mira, "Mira Vale"), 60), hot_keys(mira, "Mira Vale")
    shot_of(mira, "13-character")
    click(mira, *ENTRY)
    say(mira, "Mira Vale is here")
    assert host.wait_for(lambda: b"Mira Vale: Mira Vale is here" in chat_log_of(host), 120), chat_log_of(host)[-600:]
    rolled = b"Mira Vale: </font> [4]"
    mira.key("F1")
    assert host.wait_for(lambda: chat_log_of(host).count(rolled) == 1, 120), chat_log_of(host)[-600:]

    # She quits and joins again: the characters window offers her character; one click and
    # she plays it, its hot key back.
    assert mira.terminate() == 0, "the player did not end well:\n" + mira.output()
    assert host.wait_for(lambda: "'Mira' disconnected" in console(host), 120), console(host)
    aside(host)
    aside(toren)
    join_from_launcher(mira, None, host.port)
    front(mira)
    assert screenshot_when(mira, lambda shot: near(pixel(shot, *NEW_CHARACTER_NAME), FIELD)), \
        "no characters window after the join:\n" + console(mira)
    shot_of(mira, "14-characters-again")
    assert not plays_first(mira), "a character is played before the click"
    assert click_until(mira, PLAY_FIRST, lambda: plays_first(mira)), console(mira)
    mira.key("F1")
    assert host.wait_for(lambda: chat_log_of(host).count(rolled) == 2, 120), chat_log_of(host)[-600:]
    shot_of(mira, "15-played-again")
    map_and_notes(host, toren)
    assert "Refused" not in console(host), console(host)
    assert "asked to release" not in console(host), console(host)
    assert toren.terminate() == 0, "the third user did not end well:\n" + toren.output()
    aside(host)
    aside(mira)


def toren_gets_a_character(host, toren):
    """Toren has no character: his sheet button opens none. The game master makes Brannoc and
    gives him to Toren, who takes him from his characters window in one click and speaks as him;
    the game master deletes Brannoc: he leaves Toren's list, and Toren speaks as himself again."""
    front(toren)
    chat_before = area(screenshot(toren), CHAT_LIST)
    click(toren, *DESK_SHEET_BUTTON)
    told = screenshot_when(toren, lambda shot: area(shot, CHAT_LIST) != chat_before)
    assert told and not near(pixel(told, *BARE_PAPER), PAPER), "a sheet opened for a player without a character"
    shot_of(toren, "12-no-character-yet")

    front(host)
    assert click_until(host, DESK_CHARACTERS, lambda: near(pixel(screenshot(host), *CHARACTER_LIST_SPACE), PAPER)), \
        "no list of characters"
    empty_row = area(screenshot(host), FIRST_CHARACTER_ROW)
    menu_choice(host, CHARACTER_LIST_SPACE, SLOT4)  # Create Item
    assert screenshot_when(host, lambda shot: area(shot, FIRST_CHARACTER_ROW) != empty_row), "no character made"
    assert click_until(host, HERO_LINK, lambda: near(pixel(screenshot(host), *BARE_PAPER), PAPER)), "no sheet"
    click(host, *NAME_FIELD)
    type_text(host, "Brannoc")
    click(host, *SHEET_PLAYER_FIELD)
    type_text(host, "Toren")
    click(host, *BARE_PAPER)
    front(toren)
    assert screenshot_when(toren, lambda shot: near(pixel(shot, *BARE_PAPER), PAPER)), "the given sheet did not come"
    click(toren, *DESK_IDENTITIES)
    assert screenshot_when(toren, lambda shot: near(pixel(shot, *NEW_CHARACTER_NAME), FIELD)), "no characters window"
    assert not plays_first(toren), "a character is played before the click"
    played = click_until(toren, PLAY_FIRST, lambda: plays_first(toren))
    listed = shot_of(toren, "12-given-character-played")
    assert played, console(toren)
    assert not near(pixel(listed, *PLAY_FIRST_EDGE), PAPER), "the characters window shows no row"
    click(toren, *ENTRY)
    say(toren, "Brannoc is here")
    assert host.wait_for(lambda: b"Brannoc: Brannoc is here" in chat_log_of(host), 120), chat_log_of(host)[-600:]

    # The game master deletes him from his sheet's menu: Delete Record, then Confirm Delete.
    front(host)
    right_click(host, *BARE_PAPER)
    right_click(host, BARE_PAPER[0] + 80, BARE_PAPER[1])
    right_click(host, BARE_PAPER[0] + 80, BARE_PAPER[1] - 80)
    front(toren)
    assert screenshot_when(toren, lambda shot: near(pixel(shot, *PLAY_FIRST_EDGE), PAPER)), \
        "the deleted character stays in its player's list"
    shot_of(toren, "12-given-character-deleted")
    click(toren, *ENTRY)
    say(toren, "Brannoc is gone")
    assert host.wait_for(lambda: b"Toren: Brannoc is gone" in chat_log_of(host), 120), chat_log_of(host)[-600:]
    click(toren, *CHARACTERS_DONE)
    aside(toren)
    front(host)


def map_and_notes(host, toren):
    """A drag on the map window's title moves the window; what the game master types on the
    notes board goes to its page, not the chat, and its share arrow shows it to the players."""
    front(host)
    river = on_map(470, 380)
    drag(host, (MAP_WINDOW[0] + 110, MAP_WINDOW[1] + 17), (MAP_WINDOW[0] + 10, MAP_WINDOW[1] + 67))
    moved = screenshot_when(host, lambda shot: near(pixel(shot, river[0] - 100, river[1] + 50), RIVER, 40))
    assert moved, "the map window did not move by its title"
    shot_of(host, "16-map-moved")
    assert click_until(host, DESK_NOTES_BUTTON, lambda: near(pixel(screenshot(host), *NOTES_PAGE), FIELD)), \
        "no notes board"
    click(host, *NOTES_PAGE)
    type_text(host, "Meet at the mill gate")
    click(host, *NOTES_SHARE)
    front(toren)
    assert screenshot_when(toren, lambda shot: near(pixel(shot, *NOTES_PAGE), FIELD)), "the shared notes did not come"
    shot_of(toren, "17-notes-shared")
    assert b"Meet at the mill gate" not in chat_log_of(host), chat_log_of(host)[-600:]
    aside(toren)


def chat_log_of(run):
    path = os.path.join(run.data, "campaigns", "Road", "chatlog.html")
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


class _Cleanups:
    """Stands in for a test case where a helper wants one: the clean-ups run at the end."""

    def __init__(self):
        self.steps = []

    def addCleanup(self, step, *args):
        self.steps.append(lambda: step(*args))


def main():
    runs = []
    # The road's three programs, its xdotool and its screen grabs all use a display of their own,
    # as the other tests with several programs do.
    cleanups = _Cleanups()
    os.environ["DISPLAY"] = own_display(cleanups)
    try:
        host = QuorvikRun(BINARY_DIR)
        runs.append(host)
        install_extension(host)
        install_module_and_ear(host)
        # The launcher hosts on the port of the command line: one no other test uses.
        launch(host, "-p%d" % host.port)
        launcher = Launcher(host)
        launcher.shot("1-launcher")
        host_page(launcher, host, create=True)
        launcher.shot("2-host-page")
        launcher.click(*START, lambda rows: page_shown(rows) == "host")
        assert main_window(host), "the host did not start:\n" + host.output()
        assert os.path.exists(os.path.join(host.data, "campaigns", "Road", "campaign.xml"))
        # The campaign's extensions are written when the host closes.
        assert host.terminate() == 0, "the host did not end well:\n" + host.output()
        assert 'name="Lanterns"' in loaded_extensions(host, "Road"), loaded_extensions(host, "Road")

        # Hosted again, the campaign shows its extension ticked and keeps it (checked when
        # this host closes, at the end).
        launch(host, "-p%d" % host.port)
        launcher = Launcher(host)
        host_page(launcher, host, create=False)
        launcher.shot("3-host-page-again")
        launcher.click(*START, lambda rows: page_shown(rows) == "host")
        assert main_window(host), "the host did not start again:\n" + host.output()

        player = QuorvikRun(BINARY_DIR)
        # The login's wait for a silent host, shortened so the road can outlast it in the dialog.
        player.env["QV_LOGIN_WAIT_MS"] = str(LOGIN_WAIT_MS)
        runs.append(player)
        launch(player)
        launcher = Launcher(player)
        launcher.tab("join")
        launcher.fill(USER, "Mira")
        launcher.fill(ADDRESS, "127.0.0.1:%d" % host.port)
        launcher.shot("4-join-page")
        launcher.key("Return")  # Enter in the address joins
        # The host asks for the password: the launcher's password dialog answers it.
        assert launcher.wait(asks_password), "no password dialog:\n" + player.output()
        launcher.shot("5-password-dialog")
        launcher.fill(ASKED_PASSWORD, "wrong")
        launcher.key("Return")
        assert launcher.wait(wrong_password_notice), "a wrong password passes silently"
        launcher.shot("6-wrong-password")
        # Longer in the dialog than the login waits for a silent host.
        time.sleep(LOGIN_WAIT_MS / 1000 + 5)
        launcher.fill(ASKED_PASSWORD, "secret")
        launcher.click(*PASSWORD_OK, asks_password)
        assert main_window(player), "the player did not join:\n" + player.output()
        assert player.process.poll() is None
        assert host.wait_for(lambda: "'Mira' connected" in console(host), 120), console(host)
        # The password travelled only in the login: neither user's settings hold it.
        for run in (host, player):
            for parent, _, names in os.walk(os.path.join(run.root, "config")):
                for name in names:
                    with open(os.path.join(parent, name), "rb") as f:
                        assert b"secret" not in f.read(), name

        evening(host, player, runs)

        assert player.terminate() == 0, "the player did not end well:\n" + player.output()
        assert host.terminate() == 0, "the host did not end well:\n" + host.output()
        assert 'name="Lanterns"' in loaded_extensions(host, "Road"), \
            "hosting again lost the extension: " + loaded_extensions(host, "Road")
        # The evening is kept: the character with its sheet, the module loaded and given.
        saved = read_text(os.path.join(host.data, "campaigns", "Road", "db.xml"))
        assert re.search(r'<name type="string"[^>]*>Mira Vale</name>', saved) and \
            re.search(r'<might type="number"[^>]*>4</might>', saved), saved
        assert "Meet at the mill gate" in saved and "Brannoc" not in saved, saved
        modules = read_text(os.path.join(host.data, "campaigns", "Road", "modulestate.xml"))
        assert "<loaded />" in modules and "<autoload />" in modules, modules

        # The campaign the player downloaded opens in local mode, without the host.
        sessions = os.listdir(os.path.join(player.data, "cache"))
        assert len(sessions) == 1, sessions
        launch(player)
        launcher = Launcher(player)
        launcher.tab("local")
        rows = sorted(["Starter"] + sessions)
        launcher.click(175, 205 + 17 * rows.index(sessions[0]))
        launcher.shot("7-local-page-cached")
        launcher.click(*START, lambda rows: page_shown(rows) == "local")
        assert main_window(player), "the cached session did not open:\n" + player.output()
        # Its ruleset's script runs without the host: it opens the desk.
        assert screenshot_when(player, lambda shot: near(pixel(shot, *DESK_PAPER), PAPER)), player.output()
        assert "Could not load ruleset root file" not in player.output()
        desktop = screenshot(player)
        if SHOTS:
            shutil.copy(desktop, os.path.join(SHOTS, "8-local-cached-desktop.png"))

        local = QuorvikRun(BINARY_DIR)
        runs.append(local)
        launch(local)
        launcher = Launcher(local)
        launcher.tab("local")
        launcher.click(175, 205)  # "Starter"
        launcher.shot("9-local-page")
        launcher.click(*START, lambda rows: page_shown(rows) == "local")
        assert main_window(local), "local mode did not start:\n" + local.output()
    finally:
        for run in runs:
            run.terminate()
            run.close()
        for step in reversed(cleanups.steps):
            step()


if __name__ == "__main__":
    main()
    print("ok")
