"""A story entry edited by the player who owns it, each program on a display of its own: the
host shares the entry, mira clicks into its empty text, types and leaves edit mode from the
radial menu; the host and bob show her words, and the host saves them. A story longer than the
host takes, pasted into her character's notes, stays on her screen and is told in her chat; the
host keeps no record of it. A paste that cannot be made (a text larger than a paste takes, one
sent too slowly) is told in her chat each time, and her table goes on while the text comes."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from quorvik_run import (STARTUP, SlowClipboardOwner, chat_log, console, host_on_own_display,  # noqa: E402
                         keep_screenshot, player_on_own_display, press_held_keys, put_on_clipboard, read_text,
                         screenshot, screenshot_when, wait_until)
from starter_screen import (BARE_PAPER, CHAT_ENTRY, CHAT_LIST, DESK_SHEET_BUTTON, DESK_STORY_BUTTON, PAPER,  # noqa: E402
                            SHEET, SLOT4, STORY_SHARE, TEXT, click, click_until, dark_pixels, menu_choice, near,
                            pixel, placeholder_shown, saved_with_command, say, type_text)

FIRST_LINE = (TEXT[0], TEXT[1], TEXT[0] + 200, TEXT[1] + 30)
DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
      '\t<story>\r\n\t\t<entry>\r\n\t\t\t<holder name="mira" owner="true" />\r\n'
      '\t\t\t<text type="formattedtext"></text>\r\n\t\t</entry>\r\n\t</story>\r\n</root>\r\n')

# mira's character, without notes yet.
CHARACTER_DB = ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n'
                '\t<charsheet>\r\n\t\t<id-00001>\r\n\t\t\t<holder name="mira" owner="true" />\r\n'
                '\t\t\t<name type="string">Mira</name>\r\n\t\t</id-00001>\r\n\t</charsheet>\r\n</root>\r\n')
# The notes on the sheet's history (a field 150 high whose first 70 pixels show), from 30,30 in
# the history at 96,420 on the sheet.
SHEET_NOTES = (SHEET[0] + 96 + 30, SHEET[1] + 420 + 30, SHEET[2] - 48 - 4, SHEET[1] + 420 + 100)
NOTES_START = (SHEET_NOTES[0] + 10, SHEET_NOTES[1] + 6)
# A story of about 1.1 MB in paragraphs of a hundred characters.
LONG_STORY = "".join("Night %05d: the keeper saw lights below the old inn again and sent for the watch at once.\n" % i
                     for i in range(11600))
TOLD = "stays on your screen but is not in the record"
# 20,971,611 bytes: more than a paste takes.
TOO_LONG_STORY = (LONG_STORY * 20)[:20971611]
TOO_LONG_TOLD = "Nothing was pasted: the clipboard's text is over 16.0 MB"
TOO_SLOW_TOLD = "too slowly to wait for"


def records_of_texts(database):
    """The formatted texts of the campaign file, each as it is written, with the line of every
    element named notes (a record of the character's notes, of any type)."""
    return (re.findall(r'<(\w+) type="formattedtext"[^>]*>.*?</\1>', database, re.S) +
            re.findall(r"<notes\b.*", database))


class StoryPlayers(unittest.TestCase):
    def setUp(self):
        self.host = host_on_own_display(self)
        self.host.write_database(DB)

    def test_the_owner_edits_the_story_and_everyone_reads_it(self):
        host = self.host
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        mira = player_on_own_display(self, host, "mira")
        bob = player_on_own_display(self, host, "bob")
        self.assertTrue(click_until(host, DESK_STORY_BUTTON, lambda: placeholder_shown(screenshot(host))))
        click(host, *STORY_SHARE)
        for run in (mira, bob):
            self.assertTrue(screenshot_when(run, lambda shot: near(pixel(shot, TEXT[0] + 100, TEXT[1] + 100), PAPER)),
                            run.root)

        # A click into the empty text enters edit mode.
        self.assertTrue(click_until(mira, (TEXT[0] + 40, TEXT[1] + 10),
                                    lambda: not placeholder_shown(screenshot(mira))))
        type_text(mira, "Hello from Mira")
        menu_choice(mira, (TEXT[0] + 100, TEXT[1] + 100), SLOT4)  # Exit Edit Mode
        for run in (host, bob):
            shot = screenshot_when(run, lambda shot: dark_pixels(shot, *FIRST_LINE) > 20)
            self.assertTrue(shot, run.root)
            self.assertFalse(placeholder_shown(shot))

        for run in (mira, bob):
            self.assertEqual(run.terminate(), 0, run.output())
        self.assertEqual(host.terminate(), 0, host.output())
        story = re.search(r"<story>.*</story>", read_text(host.campaign_file("db.xml")), re.S).group(0)
        self.assertIn("<p>Hello from Mira", story)

    def mira_at_her_sheet(self):
        """The host started on mira's character, and mira joined with its sheet open."""
        host = self.host
        host.write_database(CHARACTER_DB)
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        mira = player_on_own_display(self, host, "mira")
        self.assertTrue(click_until(mira, DESK_SHEET_BUTTON, lambda: near(pixel(screenshot(mira), *BARE_PAPER), PAPER)))
        return mira

    def test_a_story_longer_than_the_host_takes_stays_on_her_screen_and_out_of_the_record(self):
        host = self.host
        mira = self.mira_at_her_sheet()
        # A click into her empty notes enters edit mode; the story comes from another program.
        notes = NOTES_START
        self.assertGreater(len(LONG_STORY), 1 << 20)
        put_on_clipboard(self, mira, LONG_STORY)
        click(mira, *notes)
        press_held_keys(mira, "ctrl+v")
        shot = screenshot_when(mira, lambda shot: dark_pixels(shot, *SHEET_NOTES) > 200)
        keep_screenshot(shot or screenshot(mira), "long-story-pasted")
        self.assertTrue(shot, "the story does not show")
        chat = dark_pixels(shot, *CHAT_LIST)
        menu_choice(mira, (notes[0] + 40, notes[1] + 20), SLOT4)  # Exit Edit Mode
        self.assertTrue(mira.wait_for(lambda: TOLD in console(mira), STARTUP), console(mira))
        shot = screenshot_when(mira, lambda shot: dark_pixels(shot, *CHAT_LIST) > chat + 100)
        keep_screenshot(shot or screenshot(mira), "long-story-told")
        self.assertTrue(shot, "nothing told in the chat")
        self.assertGreater(dark_pixels(shot, *SHEET_NOTES), 200, "the story left her screen")

        click(host, *CHAT_ENTRY)
        self.assertTrue(saved_with_command(host))
        saved = read_text(host.campaign_file("db.xml"))
        self.assertIn("<id-00001>", saved)
        self.assertEqual(records_of_texts(saved), [], saved)
        self.assertEqual(mira.terminate(), 0, mira.output())
        # Nor at the host's end, nor at its end after a start again.
        for again in (False, True):
            if again:
                host.start("-l1")
                self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
            self.assertEqual(host.terminate(), 0, host.output())
            self.assertEqual(records_of_texts(read_text(host.campaign_file("db.xml"))), [])

    def test_a_paste_that_cannot_be_made_is_told_each_time_and_her_table_goes_on_meanwhile(self):
        host = self.host
        mira = self.mira_at_her_sheet()
        notes = NOTES_START
        # From a program that does not say how much it will send.
        self.assertEqual(len(TOO_LONG_STORY), 20971611)
        put_on_clipboard(self, mira, TOO_LONG_STORY)
        click(mira, *notes)
        # Her empty notes in edit mode: the cursor, and the history's marks.
        empty = dark_pixels(screenshot(mira), *SHEET_NOTES) + 50
        for paste in (1, 2):
            chat = dark_pixels(screenshot(mira), *CHAT_LIST)
            press_held_keys(mira, "ctrl+v")
            self.assertTrue(mira.wait_for(lambda: console(mira).count(TOO_LONG_TOLD) == paste, STARTUP), console(mira))
            shot = screenshot_when(mira, lambda shot: dark_pixels(shot, *CHAT_LIST) > chat + 100)
            keep_screenshot(shot or screenshot(mira), "too-long-told-%d" % paste)
            self.assertTrue(shot, "nothing told in her chat")
            self.assertLess(dark_pixels(shot, *SHEET_NOTES), empty, "something was pasted")

        # 16 MB sent 64 KB every 1.5 s: she chats meanwhile.
        owner = SlowClipboardOwner(self, mira, (LONG_STORY * 16)[:16 << 20], "--piece", "65536", "--every", "1500")
        chat = dark_pixels(screenshot(mira), *CHAT_LIST)
        press_held_keys(mira, "ctrl+v")
        self.assertTrue(wait_until(lambda: owner.pieces() >= 1, 60), owner.lines)
        click(mira, *CHAT_ENTRY)
        say(mira, "Still with you")
        self.assertTrue(host.wait_for(lambda: b"Still with you" in chat_log(host), 60), chat_log(host))
        # Her program was still reading the text when her line reached the table.
        taken = owner.pieces()
        self.assertTrue(wait_until(lambda: owner.pieces() > taken, 60), owner.lines)
        self.assertTrue(mira.wait_for(lambda: TOO_SLOW_TOLD in console(mira), STARTUP), console(mira))
        shot = screenshot_when(mira, lambda shot: dark_pixels(shot, *CHAT_LIST) > chat + 200)
        keep_screenshot(shot or screenshot(mira), "too-slow-told")
        self.assertTrue(shot, "nothing told in her chat")
        self.assertLess(dark_pixels(shot, *SHEET_NOTES), empty, "something was pasted")
        self.assertEqual(mira.terminate(), 0, mira.output())
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
