"""Quorvik as a real host with the "Starter" story window: a story entry that uses every kind
of block is drawn from the campaign's data, text typed into an empty entry is saved when the
window closes while still in edit mode, words apart by tabs in another program's clipboard are
pasted and saved apart, and references no single byte holds and runs of spaces stay through
saves."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from hostile_peer import frame, joined, texts  # noqa: E402
from quorvik_run import (BINARY_DIR, STARTUP, QuorvikRun, console, keep_screenshot,  # noqa: E402
                         press_held_keys, put_on_clipboard, read_png, read_text, screenshot, screenshot_when)
from starter_screen import (CHAT_ENTRY, DESK_STORY_BUTTON, PAPER, STORY, STORY_CLOSE, TEXT, click,  # noqa: E402
                            click_until, dark_pixels, near, pixel, placeholder_shown, saved_with_command,
                            type_text)

# The story window's paper below its text.
STORY_PAPER = (STORY[0] + 24, STORY[3] - 30)
EVERY_BLOCK = (
    '<h>The Lantern Cellar</h>'
    '<p>Lights have been seen in the cellar below the <b>old inn</b>. The keeper pays <i>five silver</i> '
    'to anyone who finds out <u>why</u>.</p>'
    '<frame><frameid>Keeper:</frameid>Mind the third step, it has been loose since the winter.</frame>'
    '<list><li>A broken lantern</li><li indent="2">with a cracked glass</li><li>A trapdoor under the straw</li></list>'
    '<linklist><link class="charsheet" recordname="charsheet.hero">The hero</link>'
    '<link class="notes" recordname="notes.board">The notes board</link></linklist>'
    '<table><tr decoration="underline"><td>Foe</td><td>Strength</td></tr>'
    '<tr><td>Cellar rat</td><td>3</td></tr><tr><td colspan="2">A smuggler, strength 8</td></tr></table>')


# Characters no single byte holds, and the words after each.
WIDE = "<p>Price 5 &#8364; each, the smith&#8217;s own, &#256; rune &#0; end &#x2500; line</p>"


# Runs of spaces as references, in CDATA and around a bold word; and how the host writes each.
SPACES = ("<p>two&#32;&#32;spaces, three&#32;&#32;&#32;spaces</p><p><![CDATA[in  CDATA   too]]></p>"
          "<p>around&#32;&#32;<b>&#32;&#32;bold&#32;&#32;</b>&#32;&#32;word</p>")
SPACES_WRITTEN = ("<p>two &#32;spaces, three &#32;&#32;spaces </p>", "<p>in &#32;CDATA &#32;&#32;too </p>",
                  "<p>around &#32; <b>&#32;&#32;bold &#32; </b>&#32;&#32;word </p>")


def database(entry, more=""):
    return ('<?xml version="1.0" encoding="iso-8859-1"?>\r\n<root version="2.2">\r\n\t<story>\r\n' +
            '\t\t<entry>\r\n\t\t\t<title type="string">The story</title>\r\n'
            '\t\t\t<text type="formattedtext">' + entry + '</text>\r\n\t\t</entry>\r\n\t</story>\r\n' + more +
            '</root>\r\n')


def words_on_line(shot, top, bottom, gap=4):
    """The runs of ink on a line of the story's text, apart where at least gap columns between
    them hold none: the words of the line (letters stand closer than a space). A run of one or
    two columns is the caret, not a word."""
    _, _, channels, rows = read_png(shot)
    inked = [any(sum(rows[y][x * channels:x * channels + 3]) < 300 for y in range(top, bottom))
             for x in range(TEXT[0], TEXT[2])]
    runs, blank = [], gap
    for ink in inked:
        if ink and blank >= gap:
            runs.append(0)
        if ink:
            runs[-1] += 1
        blank = 0 if ink else blank + 1
    return sum(1 for width in runs if width > 2)


class FormattedText(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        self.host = QuorvikRun(BINARY_DIR)
        self.addCleanup(self.host.close)

    def test_the_story_window_draws_every_kind_of_block(self):
        host = self.host
        host.write_database(database(EVERY_BLOCK))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_STORY_BUTTON,
                                    lambda: near(pixel(screenshot(host), *STORY_PAPER), PAPER)))
        # Text in the field: many of its pixels are much darker than the paper.
        shot = screenshot_when(host, lambda shot: dark_pixels(shot, *TEXT) > 500)
        self.assertTrue(shot, "no text in the story")
        if os.environ.get("QV_KEEP_SCREENSHOT"):
            shutil.copy(shot, os.environ["QV_KEEP_SCREENSHOT"])
        self.assertNotIn("Script Error", console(host))
        self.assertEqual(host.terminate(), 0, host.output())


    def test_references_no_single_byte_holds_stay_through_three_saves(self):
        host = self.host
        bobs = '\t<charsheet>\r\n\t\t<bobs>\r\n\t\t\t<holder name="bob" owner="true" />\r\n\t\t</bobs>\r\n\t</charsheet>\r\n'
        host.write_database(database(WIDE, bobs))
        written = "<p>Price 5 &#8364; each, the smith&#8217;s own, &#256; rune &#38;#0; end &#x2500; line </p>"
        for save in range(3):
            host.start("-l1")
            self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
            if save == 0:
                # The same text from a player, for a record of its own, in two pieces.
                bob = joined(self, host.port, "bob")
                for final, piece in ((0, WIDE[:20]), (1, WIDE[20:])):
                    bob.send(frame(b"DATAR", texts("charsheet.bobs.notes") + b"\x04" + texts("bob") +
                                   bytes([final]) + texts(piece)))
                self.assertIsNotNone(bob.chat("sent", STARTUP))
                bob.close()
            self.assertEqual(host.terminate(), 0, host.output())
            saved = read_text(host.campaign_file("db.xml"))
            self.assertEqual(saved.count(written), 2, saved)

    def test_runs_of_spaces_stay_through_three_rounds_of_save_and_exit(self):
        host = self.host
        bobs = '\t<charsheet>\r\n\t\t<bobs>\r\n\t\t\t<holder name="bob" owner="true" />\r\n\t\t</bobs>\r\n\t</charsheet>\r\n'
        host.write_database(database(SPACES, bobs))
        texts_saved = []
        for round in range(3):
            host.start("-l1")
            self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
            if round == 0:
                # The same text from a player, for a record of its own.
                bob = joined(self, host.port, "bob")
                bob.send(frame(b"DATAR", texts("charsheet.bobs.notes") + b"\x04" + texts("bob") + b"\x01" +
                               texts(SPACES)))
                self.assertIsNotNone(bob.chat("sent", STARTUP))
                bob.close()
            self.assertTrue(saved_with_command(host))
            for saved in (read_text(host.campaign_file("db.xml")), None):
                if saved is None:
                    self.assertEqual(host.terminate(), 0, host.output())
                    saved = read_text(host.campaign_file("db.xml"))
                for written in SPACES_WRITTEN:
                    self.assertEqual(saved.count(written), 2, saved)
                texts_saved.append(saved[saved.index("<story>"):])
        self.assertEqual(len(set(texts_saved)), 1)

    def edit_an_empty_entry(self):
        """Starts the host with an empty story entry, opens it and enters edit mode with a click
        into its text."""
        host = self.host
        host.write_database(database(""))
        host.start("-l1")
        self.assertTrue(host.wait_for(host.running_ui, STARTUP), host.output())
        self.assertTrue(click_until(host, DESK_STORY_BUTTON, lambda: placeholder_shown(screenshot(host))))
        self.assertTrue(click_until(host, (TEXT[0] + 40, TEXT[1] + 10), lambda: not placeholder_shown(screenshot(host))))

    def test_text_typed_into_an_empty_entry_is_saved_when_the_window_closes(self):
        host = self.host
        # The window closes while still in edit mode.
        self.edit_an_empty_entry()
        type_text(host, "Hello there")
        click(host, *STORY_CLOSE)
        self.assertTrue(screenshot_when(host, lambda shot: not near(pixel(shot, *STORY_PAPER), PAPER)),
                        "the story did not close")
        self.assertEqual(host.terminate(), 0, host.output())
        self.assertIn('<text type="formattedtext">\n\t\t\t\t<p>Hello there</p>', read_text(host.campaign_file("db.xml")))

    def test_a_pasted_tab_keeps_the_words_apart_on_screen_and_in_the_saved_text(self):
        host = self.host
        self.edit_an_empty_entry()
        put_on_clipboard(self, host, "alpha\tbeta\tgamma")
        press_held_keys(host, "ctrl+v")
        first_line = (TEXT[1], TEXT[1] + 20)
        shot = screenshot_when(host, lambda shot: words_on_line(shot, *first_line) > 0)
        keep_screenshot(shot or screenshot(host), "pasted-tabs")
        self.assertEqual(words_on_line(shot, *first_line), 3)
        click(host, *CHAT_ENTRY)
        self.assertTrue(saved_with_command(host))
        self.assertIn("<p>alpha beta gamma", read_text(host.campaign_file("db.xml")))
        self.assertEqual(host.terminate(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
