"""The "Starter" desktop of the real program in its 1024x768 client area: where its windows and
controls lie (their classes place them so), real input on them with xdotool, and what the
program's screenshots show there."""
import os
import shutil
import sys

from quorvik_run import pixel as row_pixel
from quorvik_run import BINARY_DIR, STARTUP, chat_log, read_png, screenshot, screenshot_when, xdotool_on_window

CLIENT_W, CLIENT_H = 1024, 768
PAPER = (236, 226, 200)  # the sheet frame's middle
FIELD = (252, 248, 236)  # the ground of a text field

# The desk's buttons, 48 pixels apart from its top left corner.
DESK_SHEET_BUTTON = (12 + 16 + 16, 12 + 16 + 16)
DESK_NOTES_BUTTON = (12 + 64 + 16, 12 + 16 + 16)
DESK_CHARACTERS = (12 + 112 + 16, 12 + 16 + 16)
DESK_NOTEBOOK = (12 + 160 + 16, 12 + 16 + 16)
DESK_IDENTITIES = (12 + 208 + 16, 12 + 16 + 16)
DESK_STORY_BUTTON = (12 + 256 + 16, 12 + 16 + 16)
DESK_TOKENS_BUTTON = (12 + 304 + 16, 12 + 16 + 16)
# The desk's paper between its first two buttons: the ruleset's script opened the desk.
DESK_PAPER = (12 + 56, 12 + 32)

# The character sheet and its controls.
SHEET = (332, 114, 332 + 360, 114 + 540)
SHEET_SHARE = (SHEET[2] - 48 + 8, SHEET[1] + 6 + 8)
SHEET_CLOSE = (SHEET[2] - 24 + 8, SHEET[1] + 6 + 8)
BARE_PAPER = (SHEET[0] + 60, SHEET[1] + 254)  # between the sheet's fields
NAME_FIELD = (SHEET[0] + 160, SHEET[1] + 26)
NAME_BOX = (SHEET[0] + 100, SHEET[1] + 16, SHEET[2] - 40, SHEET[1] + 36)
MIGHT_FIELD = (SHEET[0] + 116, SHEET[1] + 112)
MIGHT_BOX = (SHEET[0] + 100, SHEET[1] + 100, SHEET[0] + 132, SHEET[1] + 124)
NOTES_LINK = (SHEET[0] + 306, SHEET[1] + 270)
ALLY_LINK = (SHEET[0] + 280, SHEET[1] + 270)
# Left of the sheet, where the notes board (centred in the client area) reaches past it.
NOTES_EDGE = (SHEET[0] - 20, SHEET[1] + 300)

# The chat window (inside its frame), its list, and a point of it.
CHAT = (13, 338, 311, 754)
# The chat window above its entry box (whose caret blinks), where thrown dice come to rest.
ABOVE_THE_ENTRY = (CHAT[0], CHAT[1], CHAT[2], CHAT[3] - 64)
CHAT_LIST = (22, 346, 22 + 280, 346 + 370)
# The chat entry line at the bottom of the chat window, above the hot key bar.
CHAT_ENTRY = (160, 704)
IN_CHAT = (160, 500)

# The dice tray along the bottom: its d6 and d8, and the box all its dice lie in.
TRAY_D6 = (470, 703)
TRAY_D8 = (520, 703)
TRAY = (390, 670, 710, 730)
EMPTY_DESKTOP = (600, 300)

# The list of characters at 712,90; its list from 16,40 inside; rows 28 high, the link 4,4 in.
CHARACTERS = (712, 90)
HERO_LINK = (CHARACTERS[0] + 16 + 14, CHARACTERS[1] + 40 + 14)
FIRST_CHARACTER_ROW = (CHARACTERS[0] + 16, CHARACTERS[1] + 40, CHARACTERS[0] + 200, CHARACTERS[1] + 40 + 28)
# The list's empty space below its rows, where its menu opens.
CHARACTER_LIST_SPACE = (CHARACTERS[0] + 140, CHARACTERS[1] + 250)
# The sheet's Player field, where the game master gives a character to a player.
SHEET_PLAYER_FIELD = (SHEET[0] + 186, SHEET[1] + 270)

# The notes board (420 x 340) centred in the client area: its share button and a point of its
# page.
NOTES = (302, 214, 302 + 420, 214 + 340)
NOTES_SHARE = (NOTES[2] - 48 + 8, NOTES[1] + 6 + 8)
NOTES_PAGE = (NOTES[0] + 200, NOTES[1] + 140)

# The story window (420 x 460) centred in the client area, and its text field.
STORY = (302, 154, 302 + 420, 154 + 460)
TEXT = (STORY[0] + 16, STORY[1] + 44, STORY[2] - 16, STORY[3] - 16)
STORY_SHARE = (STORY[2] - 48 + 8, STORY[1] + 6 + 8)
STORY_CLOSE = (STORY[2] - 24 + 8, STORY[1] + 6 + 8)
# The story window's paper between its title and its text.
STORY_TITLE_PAPER = (STORY[0] + 200, STORY[1] + 38)

# The desk's maps button; the maps list at 40,90, its first row's link; the map window (520 x 440
# at 340,90), its share button, and its map (the image control) from 14,34 inside. Colours of
# the sample map "Old Mill.png".
DESK_MAPS = (12 + 352 + 16, 12 + 16 + 16)
MAP_LINK = (40 + 16 + 14, 90 + 40 + 14)
MAP_NAME = (40 + 16 + 30 + 40, 90 + 40 + 14)
MAPS_PAPER = (40 + 140, 90 + 210)
MAP_WINDOW = (340, 90, 340 + 520, 90 + 440)
MAP_SHARE = (MAP_WINDOW[2] - 48 + 8, MAP_WINDOW[1] + 6 + 8)
MAP = (MAP_WINDOW[0] + 14, MAP_WINDOW[1] + 34)
MEADOW = (114, 154, 84)
RIVER = (70, 110, 150)


def on_map(x, y):
    """A point of the map on the screen: at 100 percent, a point of the picture."""
    return (MAP[0] + x, MAP[1] + y)


def put_sample_map(run):
    """Puts the sample map into the campaign's "images" folder, where the host's scan finds it."""
    images = run.campaign_file("images")
    os.makedirs(images, exist_ok=True)
    shutil.copy(os.path.join(BINARY_DIR, "data", "maps", "Old Mill.png"), images)


def open_maps_list(run):
    """Opens the desk's maps list; whether it shows."""
    return click_until(run, DESK_MAPS, lambda: near(pixel(screenshot(run), *MAPS_PAPER), PAPER))


def open_sample_map(run, at=MAP_LINK):
    """Opens the sample map from the desk's maps list on a running host, with a click on its link
    (or another point of its row); whether its river shows."""
    if not open_maps_list(run):
        return False
    river = on_map(470, 380)
    return click_until(run, at, lambda: near(pixel(screenshot(run), *river), RIVER, 40))


# The green of a tick: a ticked box, the mark of the character a player plays. The characters
# window (at 600,60) marks the character played in its row: the first row's mark; the window's
# paper below its rows.
TICK_GREEN = (40, 130, 50)
PLAYED_FIRST = (600 + 233, 60 + 60)
CHARACTERS_PAPER = (600 + 160, 60 + 220)


# Radial menu slots 80 pixels from the pointer: 3 down-right, 4 straight down.
SLOT3 = (56, 56)
SLOT4 = (0, 80)


def click(run, x, y, button=1):
    # Other tests may share the display and its pointer: raise, move and click in one command.
    xdotool_on_window(run, "windowraise", "{window}", "mousemove", "--window", "{window}", str(x), str(y),
                      "sleep", "0.2", "click", "--window", "{window}", str(button))


def right_click(run, x, y):
    click(run, x, y, button=3)


def click_until(run, point, done, tries=3, seconds=90):
    """Clicks at the point until done() answers within the bound after a click (a click can be
    lost on a shared display); done's answer, or None."""
    answer = [None]

    def answered():
        answer[0] = done()
        return answer[0]
    for _ in range(tries):
        click(run, *point)
        if run.wait_for(answered, seconds):
            return answer[0]
    return None


def menu_choice(run, at, slot):
    """Opens the radial menu with a right click at the point and picks the slot (an offset from
    the point) with another."""
    right_click(run, *at)
    right_click(run, at[0] + slot[0], at[1] + slot[1])


def drag(run, start, end):
    """Presses on start, moves to end in five paced steps and lets go, in one command."""
    steps = ["mousemove", "--window", "{window}", str(start[0]), str(start[1]), "sleep", "0.2", "mousedown", "1"]
    for i in range(1, 6):
        x = start[0] + (end[0] - start[0]) * i // 5
        y = start[1] + (end[1] - start[1]) * i // 5
        steps += ["sleep", "0.1", "mousemove", "--window", "{window}", str(x), str(y)]
    steps += ["sleep", "0.2", "mouseup", "1"]
    xdotool_on_window(run, "windowraise", "{window}", *steps)


def drag_until(run, start, end, done, tries=3, seconds=60):
    """Drags from start to end until done() answers within the bound after a drag (a drop can be
    lost on a busy display); for drags that can be repeated, such as a copy out of the bag.
    done's answer, or None."""
    answer = [None]

    def answered():
        answer[0] = done()
        return answer[0]
    for _ in range(tries):
        drag(run, start, end)
        if run.wait_for(answered, seconds):
            return answer[0]
    return None


def fling(run, start, end):
    """Presses on start, moves to end in ten quick steps (the motion of a throw) and lets go, in
    one command."""
    steps = ["mousemove", "--window", "{window}", str(start[0]), str(start[1]), "sleep", "0.3", "mousedown", "1",
             "sleep", "0.3"]
    for step in range(1, 11):
        x = start[0] + (end[0] - start[0]) * step // 10
        y = start[1] + (end[1] - start[1]) * step // 10
        steps += ["mousemove", "--window", "{window}", str(x), str(y), "sleep", "0.05"]
    xdotool_on_window(run, "windowraise", "{window}", *steps, "mouseup", "1")


def type_text(run, text):
    xdotool_on_window(run, "windowraise", "{window}", "type", "--window", "{window}", "--delay", "120", text)


def press(run, key):
    xdotool_on_window(run, "windowraise", "{window}", "key", "--window", "{window}", key)


def say(run, text):
    """Types a line into the focused chat entry and sends it."""
    xdotool_on_window(run, "type", "--window", "{window}", "--delay", "20", text)
    xdotool_on_window(run, "key", "--window", "{window}", "Return")


def saved_with_command(run):
    """Types /save into the focused chat entry; whether the chat then says the campaign is saved."""
    said = chat_log(run).count(b"Campaign saved.")
    say(run, "/save")
    return run.wait_for(lambda: chat_log(run).count(b"Campaign saved.") > said, STARTUP)


def pixel(shot, x, y):
    """The RGB colour of one pixel of a screenshot, as a tuple."""
    width, height, channels, rows = read_png(shot)
    return tuple(row_pixel(rows, channels, x, y))


def near(a, b, tolerance=24):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def ticked(shot, point):
    """Whether a tick's green shows around the point (a tooltip may cover half of it)."""
    width, height, channels, rows = read_png(shot)
    return sum(1 for y in range(point[1] - 8, point[1] + 9) for x in range(point[0] - 8, point[0] + 9)
               if near(row_pixel(rows, channels, x, y), TICK_GREEN, 30)) > 4


def plays_first(run):
    """Whether the characters window marks the character of its first row as the one played; the
    pointer leaves the row's Play button first, whose tooltip covers the mark."""
    xdotool_on_window(run, "mousemove", "--window", "{window}", *(str(c) for c in CHARACTERS_PAPER))
    return ticked(screenshot(run), PLAYED_FIRST)


def colour_shows(run, point, colour, tolerance=24, seconds=300):
    """Waits until the point of the program's screen shows the colour (a window opened there,
    say); the screenshot that shows it, or None after the bound."""
    return screenshot_when(run, lambda shot: near(pixel(shot, *point), colour, tolerance), seconds)


def area(shot, box):
    """The pixels of a box of a screenshot, as bytes."""
    width, height, channels, rows = read_png(shot)
    return b"".join(rows[y][box[0] * channels:box[2] * channels] for y in range(box[1], box[3]))


def dark_pixels(shot, left, top, right, bottom, step=2):
    """How many pixels of the area (every step-th in both directions) are much darker than the paper."""
    _, _, channels, rows = read_png(shot)
    return sum(1 for y in range(top, bottom, step) for x in range(left, right, step)
               if sum(rows[y][x * channels:x * channels + 3]) < 300)


def placeholder_shown(shot):
    """The centred placeholder in the first line of an empty story text."""
    return dark_pixels(shot, 430, TEXT[1] + 2, 590, TEXT[1] + 16) > 0


def red_pixels(shot, box):
    """The pixels of the dice's dark red (not the desktop's tan nor the chat's paper) in a box."""
    width, height, channels, rows = read_png(shot)
    red = 0
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            r, g = rows[y][x * channels], rows[y][x * channels + 1]
            red += g < 60 and r > g + 40
    return red


def die_at(shot, point):
    """Whether the tray dice's dark red fills much of a box around the point."""
    return red_pixels(shot, (point[0] - 10, point[1] - 10, point[0] + 10, point[1] + 10)) > 100


def steady(run, box, condition=lambda shot: True, seconds=300):
    """Waits until two screenshots in a row show the same pixels in the box and the later one
    meets the condition (what moves there, such as rolling dice, has come to rest); that
    screenshot's path, or None after the bound (saying what the screenshots showed)."""
    last, stills = [], []

    def still(shot):
        now = area(shot, box)
        same = bool(last) and now == last[-1]
        last.append(now)
        if same:
            stills.append(shot)
        return same and condition(shot)
    shot = screenshot_when(run, still, seconds)
    if not shot:
        sys.stderr.write("steady: %d screenshots in %d s, %d of them still; the last: %s\n" %
                         (len(last), seconds, len(stills), stills[-1] if stills else "none still"))
    return shot


def tray_in_place(run, seconds=300):
    """Waits for the tray dice to lie still at their places (they fall into the tray at the start
    and come back there when arranged); the screenshot that shows it, or None."""
    return steady(run, TRAY, lambda shot: die_at(shot, TRAY_D6) and die_at(shot, TRAY_D8), seconds)

